/*
 * Finds the system's name, the kernel version and the short host name. For the system's name,
 * ReadOsName loads an os-release file, ParseOsRelease turns it into a map of variables, and
 * OsNameFromRelease picks the text to show. The parsing functions work only on what they are
 * given, while the Read functions ask the system and fall back to an empty string or "0.0" on
 * failure.
 */
#include "platform/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

namespace {

// An os-release file is a few hundred bytes; more than this is not one.
constexpr std::size_t kMaxReleaseFile = 64 * 1024;

// Compares ASCII ranges directly, so the result does not depend on the locale.
bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view TrimLine(std::string_view line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

std::optional<std::string> ParseValue(std::string_view raw)
{
    if (raw.empty())
        return std::string();
    const char quote = raw.front();
    if (quote != '"' && quote != '\'')
        return std::string(raw);
    // An opening quote without its partner, a lone quote included, makes the value invalid, and
    // ParseOsRelease then drops the line.
    if (raw.size() < 2 || raw.back() != quote)
        return std::nullopt;
    raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Only double quotes have escapes, and only for these four characters: "a\$b" gives a$b,
        // while "a\nb" keeps its backslash, as does anything in single quotes.
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                value += next;
                ++i;
                continue;
            }
        }
        value += c;
    }
    return value;
}

std::optional<std::string> ReadSmallFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than the limit is requested, so a file that is too long shows up as a count
    // above it. A shorter file ends the read early, and gcount tells how much arrived.
    std::string text(kMaxReleaseFile + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    const auto count = std::size_t(in.gcount());
    if (count > kMaxReleaseFile)
        return std::nullopt;
    text.resize(count);
    return text;
}

} // namespace

std::map<std::string, std::string> ParseOsRelease(std::string_view text)
{
    std::map<std::string, std::string> variables;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimLine(text.substr(0, end));
        // Moves on to the next line before any of the checks below can skip this one; otherwise
        // the loop would never end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == 0 || equals == std::string_view::npos)
            continue;
        // The key is not trimmed on its right, so "NAME =x" has a blank in its key and is skipped.
        const std::string_view key = line.substr(0, equals);
        bool validKey = true;
        for (const char c : key)
            validKey = validKey && IsNameChar(c);
        if (!validKey)
            continue;
        // A later line with the same key replaces the earlier value, unless its own value is
        // invalid.
        if (auto value = ParseValue(line.substr(equals + 1)))
            variables[std::string(key)] = std::move(*value);
    }
    return variables;
}

std::string OsNameFromRelease(const std::map<std::string, std::string>& release)
{
    // A missing variable and an empty one look the same to the choices below.
    const auto find = [&](const char* key) {
        const auto found = release.find(key);
        return found != release.end() ? found->second : std::string();
    };
    if (auto pretty = find("PRETTY_NAME"); !pretty.empty())
        return pretty;
    std::string name = find("NAME");
    if (const auto version = find("VERSION_ID"); !name.empty() && !version.empty())
        name += " " + version;
    return name;
}

std::string ReadOsName()
{
    // The second path is tried only when the first file cannot be read or is too long. A readable
    // file settles the answer, even if it yields an empty name.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
        if (const auto text = ReadSmallFile(path))
            return OsNameFromRelease(ParseOsRelease(*text));
    return {};
}

std::optional<std::string> KernelMajorMinor(std::string_view release)
{
    // Reads digits from `at` and leaves it on the first character not taken; false when there was
    // no digit. Stopping at nine digits keeps the number within a 32-bit long.
    const auto readNumber = [&](std::size_t& at, long& number) {
        const std::size_t start = at;
        number = 0;
        while (at < release.size() && release[at] >= '0' && release[at] <= '9' && at - start < 9)
            number = number * 10 + (release[at++] - '0');
        return at > start;
    };
    std::size_t at = 0;
    long major = 0;
    long minor = 0;
    if (!readNumber(at, major) || at >= release.size() || release[at] != '.')
        return std::nullopt;
    ++at;
    if (!readNumber(at, minor))
        return std::nullopt;
    // "6.8.0-45-generic" gives "6.8"; whatever follows the minor number is ignored.
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string ReadKernelVersion()
{
    utsname names{};
    if (uname(&names) != 0)
        return "0.0";
    return KernelMajorMinor(names.release).value_or("0.0");
}

std::string ReadShortHostName()
{
    // The last byte is never offered to gethostname and stays zero, so the text is terminated even
    // if a long name is cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    std::string text(name);
    // Keeps the part before the first dot: "pc7.local" becomes "pc7".
    if (const auto dot = text.find('.'); dot != std::string::npos)
        text.resize(dot);
    return text;
}
