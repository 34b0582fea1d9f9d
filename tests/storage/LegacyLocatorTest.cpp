/*
 * Checks where the old database file is looked for, given a documents folder and the preferences
 * file that belongs to it. A test writes the preferences as raw bytes, then compares the user
 * name, the user directory and the resulting path. The path comes from the user directory if there
 * is one, else from the old data folder with the user name, else from that folder alone. The last
 * test reads a profile file directly to pin down the rules for sections, keys and encodings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "storage/LegacyDatabaseLocator.h"

// Inside the namespace, so that its item classes do not meet the current ones.
namespace TWKDB7 {

namespace {

class LegacyLocator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name of the running test becomes part of the folder, so preferences written by one
        // test are not found by another.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        documents = std::filesystem::path(std::getenv("HOME")) / info->name() / "Documents";
        std::filesystem::create_directories(documents);
    }

    void WritePreferences(const std::string& bytes) const
    {
        const auto file = LegacyPreferencesFile(documents);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string Found() const { return FindLegacyDatabaseFile(documents).string(); }

    std::filesystem::path documents;
};

} // namespace

TEST_F(LegacyLocator, WithoutPreferencesTheFolderHasNoUserPart)
{
    EXPECT_EQ(ReadLegacyCurrentUser(documents), L"");
    EXPECT_EQ(ReadLegacyUserDirectory(documents), L"");
    EXPECT_EQ(Found(), (documents / "Fernhollow" / "Tarnwick" / "TarnwickDatabase.tdb").string());
}

TEST_F(LegacyLocator, CurrentUserNamesTheFolderAndUserDirectoryWins)
{
    // The name is stored in ANSI: E9 becomes the character U+00E9 and then the two bytes C3 A9 in
    // the path.
    WritePreferences("[Preferences iPhone]\r\nCurrent User=Jos\xE9\r\n");
    EXPECT_EQ(ReadLegacyCurrentUser(documents), L"Jos\u00E9");
    EXPECT_EQ(Found(), (documents / "Fernhollow" / "Tarnwick" / "Jos\xC3\xA9" / "TarnwickDatabase.tdb").string());

    // The section name holds the user name twice, so the current user has to be known before the
    // directory can be looked up.
    WritePreferences("[Preferences iPhone]\r\nCurrent User=bob\r\n"
                     "[User-iPhone-bob-bob]\r\nUser Directory=C:\\Vaults\\Bob's\r\n");
    EXPECT_EQ(ReadLegacyUserDirectory(documents), L"C:\\Vaults\\Bob's");
    EXPECT_EQ(Found(), "C:/Vaults/Bob's/TarnwickDatabase.tdb");

    // A name that looks like a path stays inside the old data folder.
    WritePreferences("[Preferences iPhone]\r\nCurrent User=/etc\r\n");
    // Expected as joined text on purpose: the path operator / would drop everything before an
    // absolute "/etc".
    EXPECT_EQ(Found(), (documents / "Fernhollow" / "Tarnwick").string() + "//etc/TarnwickDatabase.tdb");
}

TEST_F(LegacyLocator, NoCurrentUserReadsTheSectionWithoutNames)
{
    WritePreferences("[User-iPhone--]\nUser Directory=D:\\Shared\n");
    EXPECT_EQ(ReadLegacyUserDirectory(documents), L"D:\\Shared");
}

TEST_F(LegacyLocator, ProfileValuesAreReadAsTheProfileFunctionsRead)
{
    const auto file = std::filesystem::path(std::getenv("HOME")) / "profile.ini";
    auto write = [&](const std::string& bytes) { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; };
    auto read = [&](const wchar_t* section, const wchar_t* key, std::size_t chars = 260) {
        return ReadLegacyProfileString(file, section, key, chars);
    };

    // Two sections match "section" once case and blanks are ignored; the first one wins. Blanks
    // around the key and the value go, and so do the quotes.
    write("; comment\n[other]\nkey=no\n[ Section ]\n  KEY  =  \"quoted value\"  \nempty=\nbare\n"
          "[section]\nkey=second section\n");
    EXPECT_EQ(read(L"section", L"key"), L"quoted value");
    // The size includes the closing zero, so 4 leaves room for three characters.
    EXPECT_EQ(read(L"SECTION", L"Key", 4), L"quo");
    EXPECT_EQ(read(L"section", L"empty"), L"");
    EXPECT_EQ(read(L"section", L"bare"), L"");
    EXPECT_EQ(read(L"section", L"missing"), L"");
    EXPECT_EQ(read(L"missing", L"key"), L"");
    EXPECT_EQ(read(L"other", L"key"), L"no");

    // UTF-16 with its byte-order mark, as the profile functions write Unicode files.
    std::string utf16 = "\xFF\xFE";
    // A zero after each byte makes a little-endian UTF-16 unit, which works because the characters
    // here are below 0x100.
    for (const char c : std::string("[s]\r\nk=v\xE9"))
        utf16 += std::string{c, '\0'};
    write(utf16);
    EXPECT_EQ(read(L"s", L"k"), L"v\u00E9");

    std::filesystem::remove(file);
    EXPECT_EQ(read(L"s", L"k"), L"");
}

} // namespace TWKDB7
