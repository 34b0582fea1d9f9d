/*
 * Finds icon files on disk and numbers them by name. ListImageFolder filters a folder through
 * IsPngName, takes ids from ParseImageId and sorts the result; FindBuiltInIconFolder chooses
 * between two places. File system errors are taken as error codes, so they shorten the result
 * instead of throwing.
 */
#include "controls/ImageFolder.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "platform/PathNames.h"

namespace fs = std::filesystem;

int ParseImageId(std::wstring_view path)
{
    std::wstring name = GetFileNamePart(path);
    (void)RemoveExtension(name);
    long long value = 0;
    for (const wchar_t c : name) {
        if (c < L'0' || c > L'9')
            break;
        // Capped at every digit, so the multiplication cannot overflow however long the number is.
        // The name "12_key" gives 12.
        value = std::min<long long>(value * 10 + (c - L'0'), INT_MAX);
    }
    return static_cast<int>(value);
}

namespace {

bool IsPngName(const std::wstring& name)
{
    std::wstring ext = GetFileExtension(name);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; });
    return ext == L"png";
}

} // namespace

std::vector<ImageFile> ListImageFolder(const fs::path& folder)
{
    std::vector<ImageFile> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // When the type cannot be read this is false, and the entry is still judged by its name.
        if (it->is_directory(typeError))
            continue;
        const std::wstring name = PathToWide(it->path().filename());
        if (IsPngName(name))
            files.push_back({ParseImageId(name), it->path()});
    }
    std::sort(files.begin(), files.end(), [](const ImageFile& a, const ImageFile& b) {
        // Ids can repeat, as "7.png" and "07.png" both give 7, so the name settles their order.
        return a.id != b.id ? a.id < b.id : a.path.filename() < b.path.filename();
    });
    return files;
}

fs::path FindBuiltInIconFolder(const fs::path& programFolder)
{
    for (const fs::path& candidate :
         {programFolder / "icons", programFolder / ".." / "share" / "tarnwick-vault" / "icons"}) {
        std::error_code ec;
        if (fs::is_directory(candidate / "48px", ec))
            return candidate.lexically_normal();
    }
    return {};
}
