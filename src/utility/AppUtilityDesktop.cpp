/*
 * Answers the desktop side of the utility object: paths and file names, autostart, legacy data,
 * resources, month names and e-mail syntax. Many methods only forward to a platform function. The
 * file-name clean-up and the e-mail check do their work here, the latter with the small byte tests
 * defined just above it. No state is kept between calls.
 */
#include <algorithm>
#include <sstream>

#include "platform/Autostart.h"
#include "platform/FileOps.h"
#include "platform/KnownFolders.h"
#include "platform/PathNames.h"
#include "platform/Resources.h"
#include "utility/AppUtility.h"
#include "storage/LegacyDatabaseLocator.h"

std::filesystem::path CAppUtility::GetModulePath() const
{
    return GetProgramFilePath();
}

bool CAppUtility::FileExists(const std::filesystem::path& path) const
{
    return ::FileExists(path);
}

void CAppUtility::GetFileNameAndExt(std::wstring_view path, std::wstring& text) const
{
    text += GetFileNamePart(path);
}

std::uint64_t CAppUtility::GetFileSize(const std::filesystem::path& path) const
{
    return GetFileSizeOf(path);
}

// Each bad character is replaced one for one, so "a/b?.txt" becomes "a-b-.txt". The last step
// catches both dots-only and empty names, as neither has a character other than a dot: ".."
// becomes "--" and "" becomes "-".
void CAppUtility::SanitizeFileName(std::wstring& name) const
{
    static constexpr std::wstring_view kReserved{L"<>:\"/\\|?*", 9};
    for (auto& c : name) {
        // Controls (a line end in a name breaks what lists it) and the
        // reserved characters, "/" among them.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || kReserved.find(c) != std::wstring_view::npos)
            c = L'-';
    }
    // Always one plain name: never empty, never "." or "..".
    if (name.find_first_not_of(L'.') == std::wstring::npos)
        name.replace(0, name.size(), std::max<std::size_t>(name.size(), 1), L'-');
}

void CAppUtility::SetRunAtStartup(bool on) const
{
    // Both results are dropped; IsRunAtStartup tells whether the entry is there.
    if (on)
        (void)WriteAutostartEntry(GetModulePath());
    else
        (void)RemoveAutostartEntry();
}

bool CAppUtility::IsRunAtStartup() const
{
    return AutostartEntryRuns(GetModulePath());
}

bool CAppUtility::HasLegacyDataFolder() const
{
    // Filled by the first call below; && keeps the locator from searching when there is no
    // Documents folder.
    std::filesystem::path documents;
    // The old database file decides: an old folder without it (or a folder
    // made by something else) holds nothing to convert.
    return GetDocumentsFolder(documents) && TWKDB7::LegacyDatabaseExists(documents);
}

bool CAppUtility::RegisterDeviceNotify(std::string_view, UIWindowId, std::uintptr_t& handle) const
{
    // Set even though the call reports failure, so the caller is not left with an old handle.
    handle = 0;
    return false;
}

bool CAppUtility::OnDeviceRemoved(std::uint32_t, std::uintptr_t) const
{
    return true;
}

std::unique_ptr<std::istream> CAppUtility::LoadResourceStream(int id, std::string_view type) const
{
    std::string bytes = LoadResourceData(id, type);
    // No bytes means no resource, so a resource of zero length gives null as well.
    if (bytes.empty())
        return nullptr;
    return std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary);
}

std::string CAppUtility::GetMonthAbbrev(int month) const
{
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kMonths[month - 1] : "";
}

namespace {

// The dot is not in this set, because IsValidEmail judges dots by their position.
bool IsSpecial(char c)
{
    static constexpr std::string_view kSpecials = "()<>@,;:\\\"[]";
    return kSpecials.find(c) != std::string_view::npos;
}

// Bytes of 128 and above compare as negative, so they count as controls.
bool IsControlOrBlank(char c)
{
    const auto code = static_cast<signed char>(c);
    return code <= 32 || code >= 127;
}

// Accepts the blank (32), unlike the test above, so a quoted local part may contain spaces. Bytes
// of 128 and above are negative here and fail.
bool IsPrintable(char c)
{
    const auto code = static_cast<signed char>(c);
    return code >= 32 && code <= 126;
}

} // namespace

bool CAppUtility::IsValidEmail(std::string_view address) const
{
    const std::size_t n = address.size();
    if (n == 0 || address[0] == '.')
        return false;

    // Local part.
    std::size_t at = std::string_view::npos;
    // Finds the "@" that ends the local part. In "a b"@x.org, quotes included, the inner loop
    // stops at the closing quote, index 4, and the "@" at index 5 ends the scan. A quote in the
    // middle of an unquoted part fails as a special character.
    for (std::size_t i = 0; i < n; ++i) {
        const char c = address[i];
        if (c == '"' && (i == 0 || address[i - 1] == '.' || address[i - 1] == '"')) {
            for (++i; i < n && address[i] != '"'; ++i) {
                // A backslash takes the next byte with it, so an escaped quote does not close the
                // quoted part; that byte must still be printable.
                if (address[i] == '\\' && ++i == n)
                    return false;
                if (!IsPrintable(address[i]))
                    return false;
            }
            if (i + 1 >= n)
                return false; // ends inside the quotes, or right after them
            if (address[i + 1] == '@') {
                at = i + 1;
                break;
            }
            if (address[i + 1] != '.')
                return false;
            ++i; // the dot; the scan goes on after it
            continue;
        }
        if (c == '@') {
            at = i;
            break;
        }
        if (IsControlOrBlank(c) || IsSpecial(c) || (c == '.' && i > 0 && address[i - 1] == '.'))
            return false;
    }
    if (at == std::string_view::npos || at == 0 || address[at - 1] == '.' || at + 1 >= n)
        return false;

    // Domain.
    for (std::size_t i = at + 1; i < n; ++i) {
        // The domain needs no dot, so "a@localhost" passes. A second "@" fails as a special
        // character, and a dot may not come first or follow another dot.
        const char c = address[i];
        if (c == '.' && (i == at + 1 || address[i - 1] == '.'))
            return false;
        if (IsControlOrBlank(c) || IsSpecial(c))
            return false;
    }
    return address[n - 1] != '.';
}
