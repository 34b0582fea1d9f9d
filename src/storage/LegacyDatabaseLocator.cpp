#include "storage/LegacyDatabaseLocator.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/TextConversion.h"
#include "storage/LegacyArchive.h"

namespace TWKDB7 {

namespace {

constexpr std::size_t kCurrentUserChars = 260;
constexpr std::size_t kUserDirectoryChars = 512;
// Profile files are small; anything bigger is not one.
constexpr std::uintmax_t kMaxProfileFileSize = 16u << 20;

std::wstring ReadProfileText(const std::filesystem::path& file)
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

    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(
                char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return Utf16ToWide(units);
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        return Utf8ToWide(std::string_view(bytes).substr(3));
    return AnsiToWide(bytes);
}

std::wstring_view Trim(std::wstring_view text)
{
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EqualIgnoringAsciiCase(std::wstring_view a, std::wstring_view b)
{
    auto fold = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

std::filesystem::path WideToPath(std::wstring_view text)
{
    return std::filesystem::path(WideToUtf8(text));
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
    const std::wstring text = ReadProfileText(iniFile);
    bool inSection = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring_view line = Trim(std::wstring_view(text).substr(start, end - start));
        start = end + 1;

        if (!line.empty() && line.front() == L'[') {
            const std::size_t close = line.find(L']');
            if (close != std::wstring_view::npos) {
                // Only the first section of that name counts.
                if (inSection)
                    break;
                inSection = EqualIgnoringAsciiCase(Trim(line.substr(1, close - 1)), section);
            }
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring_view::npos || !EqualIgnoringAsciiCase(Trim(line.substr(0, equals)), key))
            continue;
        std::wstring_view value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        const std::size_t limit = bufferChars > 0 ? bufferChars - 1 : 0;
        return std::wstring(value.substr(0, limit));
    }
    return {};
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

} // namespace TWKDB7
