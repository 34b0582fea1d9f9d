#include "storage/LegacyDatabaseLocator.h"

#include <algorithm>
#include <fstream>

#include "platform/IniDocument.h"
#include "platform/PathNames.h"
#include "platform/TextConversion.h"
#include "storage/LegacyArchive.h"

namespace TWKDB7 {

namespace {

constexpr std::size_t kCurrentUserChars = 260;
constexpr std::size_t kUserDirectoryChars = 512;
// Profile files are small; anything bigger is not one.
constexpr std::uintmax_t kMaxProfileFileSize = 16u << 20;

std::string ReadProfileBytes(const std::filesystem::path& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxProfileFileSize)
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

// Profile files written by the Unicode profile functions are UTF-16 with a
// byte-order mark; the INI reader takes UTF-8 or the ANSI code page.
std::string ProfileBytesAsUtf8(std::string bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(
                char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return WideToUtf8(Utf16ToWide(units));
    }
    return bytes;
}

} // namespace

std::filesystem::path LegacyDataRoot(const std::filesystem::path& documents)
{
    return documents / "Fernhollow" / "Tarnwick";
}

std::filesystem::path LegacyPreferencesFile(const std::filesystem::path& documents)
{
    return LegacyDataRoot(documents) / "Preferences" / "Preferences.ini";
}

std::wstring ReadLegacyProfileString(const std::filesystem::path& iniFile, std::wstring_view section,
                                     std::wstring_view key, std::size_t bufferChars)
{
    if (bufferChars == 0)
        return {};
    const CIniDocument document = CIniDocument::Parse(ProfileBytesAsUtf8(ReadProfileBytes(iniFile)));
    return document.GetString(WideToUtf8(section), WideToUtf8(key), L"", bufferChars - 1);
}

std::wstring ReadLegacyCurrentUser(const std::filesystem::path& documents)
{
    return ReadLegacyProfileString(LegacyPreferencesFile(documents), L"Preferences iPhone", L"Current User",
                                   kCurrentUserChars);
}

std::wstring ReadLegacyUserDirectory(const std::filesystem::path& documents)
{
    const std::wstring user = ReadLegacyCurrentUser(documents);
    return ReadLegacyProfileString(LegacyPreferencesFile(documents), L"User-iPhone-" + user + L"-" + user,
                                   L"User Directory", kUserDirectoryChars);
}

std::filesystem::path LegacyFolderToPath(std::wstring_view folder)
{
    std::wstring text(folder);
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return WideToPath(text);
}

std::filesystem::path FindLegacyDatabaseFile(const std::filesystem::path& documents)
{
    // The user's name is appended as text, as the previous generation did, so
    // that a name that looks like an absolute path cannot replace the folder.
    std::filesystem::path folder = LegacyDataRoot(documents);
    folder += "/";
    folder += WideToUtf8(ReadLegacyCurrentUser(documents));
    const std::wstring userDirectory = ReadLegacyUserDirectory(documents);
    if (!userDirectory.empty())
        folder = LegacyFolderToPath(userDirectory);
    return folder / "TarnwickDatabase.tdb";
}

bool LegacyDatabaseExists(const std::filesystem::path& documents)
{
    // A folder of another system (a drive letter) reads as a relative path
    // here; it must not be looked up in the current folder.
    const std::filesystem::path file = FindLegacyDatabaseFile(documents);
    std::error_code error;
    return file.is_absolute() && std::filesystem::is_regular_file(file, error);
}

} // namespace TWKDB7
