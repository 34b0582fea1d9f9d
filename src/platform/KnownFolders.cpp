/*
 * Finds the user's folders from environment variables, the password database and user-dirs.dirs,
 * and creates the documents folder when it is missing. The home folder is the base of the other
 * lookups, and an empty path stands for one that could not be found. Failures below the logging
 * function travel up as errno values, and an output path is assigned after the last check has
 * passed.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/FileLog.h"
#include "platform/FileOps.h"

namespace fs = std::filesystem;

fs::path GetHomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return fs::path(home);
    // sysconf gives -1 when the system sets no fixed limit; the first try then uses 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // ERANGE means the entry did not fit. The buffer doubles until it holds at least 1 MiB, so
    // 16384 bytes grow six times at most; any other result ends the loop.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // The strings of the entry lie inside the buffer, so the returned path must copy the text
    // before the buffer goes away.
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return {};
}

fs::path GetXdgConfigHome()
{
    // The XDG rules ignore a relative value.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return fs::path(config);
    const auto home = GetHomeFolder();
    return home.empty() ? fs::path() : home / ".config";
}

fs::path GetPlacementStorePath()
{
    const auto config = GetXdgConfigHome();
    return config.empty() ? fs::path() : config / "Fernhollow" / "TarnwickVault.profile";
}

namespace {

// The value between double quotes as the shell reads it; nothing when it uses
// expansions we cannot do.
std::optional<std::string> UnquoteShellValue(std::string_view text)
{
    // The text starts just after the opening quote. Whatever follows the closing quote, such as a
    // shell comment, is ignored.
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            return value;
        // Before any other character the backslash stays in the value, as in the shell: \$ gives
        // $, but \n stays as two characters.
        if (c == '\\' && i + 1 < text.size() && std::strchr("$`\"\\", text[i + 1]) != nullptr) {
            value.push_back(text[++i]);
            continue;
        }
        if (c == '$' || c == '`')
            return std::nullopt;
        value.push_back(c);
    }
    return std::nullopt; // no closing quote
}

} // namespace

std::optional<fs::path> ParseUserDirsEntry(std::string_view content, std::string_view key, const fs::path& home)
{
    std::optional<fs::path> result;
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);

        const auto skipBlanks = [&line] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
        };
        skipBlanks();
        // This compares a prefix only. The test for '=' below rejects longer names: with the key
        // XDG_DOCUMENTS_DIR, a line for XDG_DOCUMENTS_DIR2 stops at the 2.
        if (line.substr(0, key.size()) != key)
            continue;
        line.remove_prefix(key.size());
        skipBlanks();
        if (line.empty() || line.front() != '=')
            continue;
        line.remove_prefix(1);
        skipBlanks();
        if (line.empty() || line.front() != '"')
            continue;
        line.remove_prefix(1);

        fs::path folder;
        // $HOME must end here, at a slash or at the closing quote, so that a variable such as
        // $HOMEPAGE is not taken for it.
        if (line.substr(0, 5) == "$HOME" && (line.size() == 5 || line[5] == '/' || line[5] == '"')) {
            if (home.empty())
                continue;
            const auto rest = UnquoteShellValue(line.substr(5));
            if (!rest)
                continue;
            // With the home folder /home/u, "$HOME/Docs" leaves /Docs and gives /home/u/Docs. The
            // strings are joined directly because the path operator / would drop the home folder
            // before an absolute right side.
            folder = fs::path(home.native() + *rest);
        } else if (line.front() == '/') {
            const auto value = UnquoteShellValue(line);
            if (!value)
                continue;
            folder = fs::path(*value);
        } else {
            continue;
        }
        std::string text = folder.native();
        // The root folder keeps its only slash; "/data//" becomes "/data".
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        // A later line overrides an earlier one, as when the shell reads it.
        result = fs::path(text);
    }
    return result;
}

namespace {

constexpr std::size_t kMaxUserDirsSize = 64 * 1024;

int FindDocumentsFolder(fs::path& folder)
{
    const auto home = GetHomeFolder();
    // A home folder is required even if the entry would turn out to be an absolute path.
    if (home.empty())
        return ENOENT;
    const auto config = GetXdgConfigHome();
    std::string content;
    // A file that is too large or unreadable, or has no usable entry, is no error: the lookup
    // falls through to the default below.
    if (!config.empty() && GetFileSizeOf(config / "user-dirs.dirs") <= kMaxUserDirsSize &&
        ReadFileToBuffer(config / "user-dirs.dirs", content) == 0) {
        if (auto entry = ParseUserDirsEntry(content, "XDG_DOCUMENTS_DIR", home)) {
            folder = std::move(*entry);
            return 0;
        }
    }
    folder = home / "Documents";
    return 0;
}

} // namespace

int LookUpSpecialFolder(ShellFolder which, fs::path& path)
{
    fs::path folder;
    // This value stays when the switch matches no case, so an unknown folder value fails instead
    // of giving an empty path.
    int error = ENOENT;
    switch (which) {
    case ShellFolder::Documents:
        error = FindDocumentsFolder(folder);
        break;
    }
    // Each step runs only while the error is 0, so the first failure is the one returned and info
    // is read only after stat has filled it.
    if (error == 0)
        error = CreateDirectoryPath(folder);
    struct stat info;
    if (error == 0 && stat(folder.c_str(), &info) != 0)
        error = errno;
    if (error == 0 && !S_ISDIR(info.st_mode))
        error = ENOTDIR;
    // The caller's path is touched only here, after the folder has proved to be a directory.
    if (error == 0)
        path = std::move(folder);
    return error;
}

bool GetSpecialFolderPath(ShellFolder folder, fs::path& path)
{
    const int error = LookUpSpecialFolder(folder, path);
    if (error == 0)
        return true;
    CFileLog::Write("!!!!!!!!---------ERROR----------!!!!!!!!!");
    char text[256];
    std::snprintf(text, sizeof text, "%ld ---> %s", static_cast<long>(error), std::strerror(error));
    CFileLog::Write(text);
    return false;
}

bool GetDocumentsFolder(fs::path& path)
{
    return GetSpecialFolderPath(ShellFolder::Documents, path);
}
