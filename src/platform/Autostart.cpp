/*
 * Keeps the desktop entry that starts the program at log-on: writes it, removes it and tells
 * whether it runs a given program file. Writing passes the path through QuoteDesktopExecArgument;
 * checking picks the keys out of the file with ReadEntryKeys and undoes the quoting with
 * ParseDesktopExecProgram. These two must stay exact inverses, or an entry just written would not
 * be recognised as the program's own. Nothing is cached, so each call works on the file as it is
 * at that moment.
 */
#include "platform/Autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileOps.h"
#include "platform/IniDocument.h"
#include "platform/KnownFolders.h"

namespace fs = std::filesystem;

namespace {

// Bounds what AutostartEntryRuns loads into memory; a larger file counts as not running the
// program.
constexpr std::size_t kMaxEntrySize = 64 * 1024;

// Undoes the escapes of a string value: \s \n \t \r \\.
std::string UnescapeStringValue(std::string_view value)
{
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text.push_back(value[i]);
            continue;
        }
        // The increment consumes the escaped character, so it is not read again as the start of
        // another escape: \\n in the file gives a backslash and an n, not a line break.
        switch (value[++i]) {
        case 's':
            text.push_back(' ');
            break;
        case 'n':
            text.push_back('\n');
            break;
        case 't':
            text.push_back('\t');
            break;
        case 'r':
            text.push_back('\r');
            break;
        case '\\':
            text.push_back('\\');
            break;
        default: // not an escape: keep both characters
            text.push_back('\\');
            text.push_back(value[i]);
            break;
        }
    }
    return text;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The '\r' is dropped at the end only, which lets files with CRLF line ends parse the same.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The keys of the "Desktop Entry" group, later lines winning.
struct EntryKeys {
    // Still in its escaped form; empty when the group has no Exec line, which differs from an Exec
    // line without a value.
    std::optional<std::string> exec;
    bool hidden = false;
    bool disabled = false;
};

EntryKeys ReadEntryKeys(std::string_view content)
{
    EntryKeys keys;
    bool inGroup = false;
    while (!content.empty()) {
        const auto end = content.find('\n');
        const std::string_view line = Trim(content.substr(0, end));
        // The last line needs its own case: npos + 1 wraps to 0, which would yield the same
        // content again and loop forever.
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Any other group header switches reading off, so an Exec line of a later action group
            // does not replace the main one.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        const auto key = Trim(line.substr(0, equals));
        const auto value = Trim(line.substr(equals + 1));
        if (key == "Exec")
            keys.exec = std::string(value);
        else if (key == "Hidden")
            keys.hidden = value == "true";
        else if (key == "X-GNOME-Autostart-enabled")
            keys.disabled = value == "false";
    }
    return keys;
}

} // namespace

// Works in two passes, whose order matters: the second must also double the backslashes that the
// first one added. For the path /opt/a$b%c the first pass gives "/opt/a\$b%%c" and the second
// "/opt/a\\$b%%c", both with their double quotes.
std::string QuoteDesktopExecArgument(std::string_view argument)
{
    // Quoting level: inside double quotes, " ` $ and \ take a backslash; a
    // literal % is %% at any place.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        if (c == '%')
            quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // String level, applied to the quoted text.
    std::string escaped;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

// Undoes the levels in reverse: string escapes first, then the quotes, then the doubled percent
// signs. From "/opt/a\\$b%%c" -x it returns /opt/a$b%c; what follows the first argument is
// ignored.
std::optional<std::string> ParseDesktopExecProgram(std::string_view value)
{
    const std::string text = UnescapeStringValue(value);
    std::string program;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '"') {
        for (++i;; ++i) {
            if (i == text.size())
                return std::nullopt; // unterminated
            if (text[i] == '"')
                break;
            // Only these four characters lose their backslash; before any other one it stays part
            // of the program.
            if (text[i] == '\\' && i + 1 < text.size() && std::strchr("\"`$\\", text[i + 1]) != nullptr)
                ++i;
            program.push_back(text[i]);
        }
        ++i;
        // The closing quote must end the argument, so "/opt/a"b is refused rather than read as
        // /opt/a.
        if (i < text.size() && text[i] != ' ' && text[i] != '\t')
            return std::nullopt;
    } else {
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            program.push_back(text[i++]);
    }
    // "%%" stands for "%".
    std::string unescaped;
    // Each pair gives one sign and a single % stays as it is.
    for (std::size_t k = 0; k < program.size(); ++k) {
        unescaped.push_back(program[k]);
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%')
            ++k;
    }
    if (unescaped.empty())
        return std::nullopt;
    return unescaped;
}

fs::path GetAutostartEntryPath()
{
    const auto config = GetXdgConfigHome();
    return config.empty() ? fs::path() : config / "autostart" / "tarnwick-vault.desktop";
}

bool WriteAutostartEntry(const fs::path& program)
{
    const auto path = GetAutostartEntryPath();
    // An empty path means that no configuration folder is known. A relative program path is
    // refused, because its meaning would depend on the folder it is started from.
    if (path.empty() || !program.is_absolute() || !IsValidUtf8(program.native()))
        return false;
    if (CreateDirectoryPath(path.parent_path()) != 0)
        return false;
    std::string content = "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tarnwick Vault\n"
                          "Exec=";
    content += QuoteDesktopExecArgument(program.native());
    content += "\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n";
    return WriteFileAtomically(path, content, 0644) == 0;
}

bool RemoveAutostartEntry()
{
    const auto path = GetAutostartEntryPath();
    if (path.empty())
        return false;
    // A file that was not there already counts as success, since the result asked for is that no
    // entry is left.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool AutostartEntryRuns(const fs::path& program)
{
    const auto path = GetAutostartEntryPath();
    if (path.empty() || program.empty() || GetFileSizeOf(path) > kMaxEntrySize)
        return false;
    std::string content;
    if (ReadFileToBuffer(path, content) != 0)
        return false;
    const auto keys = ReadEntryKeys(content);
    if (!keys.exec || keys.hidden || keys.disabled)
        return false;
    const auto entryProgram = ParseDesktopExecProgram(*keys.exec);
    // Compares the text byte for byte without resolving anything, so /opt/./a and /opt/a differ,
    // as do a link and its target.
    return entryProgram && *entryProgram == program.native();
}
