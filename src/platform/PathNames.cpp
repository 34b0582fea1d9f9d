/*
 * Cuts and joins path texts at the last separator, and crosses between wide texts and file-system
 * paths by way of UTF-8. The text helpers work on the characters alone, while the program's folder
 * is worked out from the /proc/self/exe link on each call, with nothing cached.
 */
#include "platform/PathNames.h"

#include <unistd.h>

#include <vector>

#include "platform/TextConversion.h"

void AppendPathComponent(std::wstring& path, std::wstring_view name)
{
    if (!path.empty() && path.back() != kPathSeparator && !name.empty() && name.front() != kPathSeparator)
        path.push_back(kPathSeparator);
    path.append(name);
}

std::wstring CombinePath(std::wstring_view folder, std::wstring_view name)
{
    std::wstring path(folder);
    AppendPathComponent(path, name);
    return path;
}

void SplitPath(std::wstring& path, std::wstring& folder)
{
    const auto last = path.rfind(kPathSeparator);
    if (last == std::wstring::npos) {
        folder.clear();
        return;
    }
    // The folder must be copied before the erase destroys it. "/a" gives folder "" and path "a",
    // the same result as for "a", so the root is not kept.
    folder = path.substr(0, last);
    path.erase(0, last + 1);
}

std::wstring GetFileNamePart(std::wstring_view path)
{
    const auto last = path.rfind(kPathSeparator);
    return std::wstring(last == std::wstring_view::npos ? path : path.substr(last + 1));
}

std::wstring GetFolderPart(std::wstring_view path)
{
    const auto last = path.rfind(kPathSeparator);
    return last == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, last));
}

namespace {

// Position of the extension dot, or npos.
std::size_t FindExtensionDot(std::wstring_view path)
{
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == kPathSeparator)
            return std::wstring_view::npos;
        // Index 0 alone counts as a leading dot: in "dir/.profile" the dot is at index 4, so the
        // extension is "profile".
        if (path[i] == L'.')
            return i == 0 ? std::wstring_view::npos : i;
    }
    return std::wstring_view::npos;
}

} // namespace

std::wstring GetFileExtension(std::wstring_view path)
{
    const auto dot = FindExtensionDot(path);
    return dot == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(dot + 1));
}

bool RemoveExtension(std::wstring& path)
{
    if (path.empty())
        return true;
    const auto dot = FindExtensionDot(path);
    if (dot == std::wstring::npos)
        return false;
    path.erase(dot);
    return true;
}

std::filesystem::path WideToPath(std::wstring_view text)
{
    return std::filesystem::path(WideToUtf8(text));
}

std::wstring PathToWide(const std::filesystem::path& path)
{
    return Utf8ToWide(path.native());
}

std::filesystem::path GetProgramFilePath()
{
    // The link's length is not known beforehand; grow until it fits.
    std::vector<char> buffer(512);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink cuts a long target silently and adds no terminator, so a result that fills the
        // buffer may be incomplete. Only a shorter one is accepted, and the buffer doubles from
        // 512 up to 65536 bytes before giving up.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
        if (buffer.size() >= 65536)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

void GetProgramFolder(std::filesystem::path& folder)
{
    const auto program = GetProgramFilePath();
    folder = program.empty() ? std::filesystem::path() : program.parent_path();
}
