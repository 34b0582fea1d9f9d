#include <gtest/gtest.h>

#include <iterator>

#include "PlatformTestSupport.h"
#include "platform/Resources.h"
#include "utility/AppUtility.h"

namespace fs = std::filesystem;

TEST(EmailSyntax, Table)
{
    const struct {
        std::string address;
        bool valid;
    } cases[] = {
        {"a@b", true},
        {"ann.smith@example.com", true},
        {"\"a b\"@c", true},
        {"\"a\\\"b\"@c", true},  // escaped quote inside quotes
        {"\"a\".\"b\"@c", true}, // quoted parts joined by a dot
        {"x.\"a b\"@c", true},
        {"a@localhost", true}, // no dot needed
        {"a+b=c!#$%&'*/?^_`{|}~-@d.e", true},
        {"", false},
        {".a@b", false},   // leading dot
        {"a..b@c", false}, // two dots before the at sign
        {"a@b..c", false}, // and after it
        {"a.@b", false},   // dot before the at sign
        {"a@.b", false},   // dot after the at sign
        {"a@b.", false},   // trailing dot
        {"a@", false},     // nothing after the at sign
        {"@b", false},     // empty local part
        {"a b@c", false},  // blank outside quotes
        {"ab", false},     // no at sign
        {"a@b@c", false},  // second at sign
        {"a@b c", false},
        {"a(b)@c", false}, // specials
        {"a@b[c]", false},
        {"a@b,c", false},
        {"a\\b@c", false},
        {"\"a b@c", false},       // ends inside the quotes
        {"\"a b\"", false},       // nothing after the quotes
        {"\"a b\"x@c", false},    // neither "@" nor "." after them
        {"\"a\tb\"@c", false},    // control character inside quotes
        {"\"a\\", false},         // ends after an escape
        {"caf\xC3\xA9@b", false}, // bytes of 128 and more count as controls
        {"a@caf\xC3\xA9", false},
        {"a\x7F@b", false},
        {std::string("a\0b@c", 5), false},
    };
    const auto& utility = CAppUtility::GetInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(utility.IsValidEmail(c.address), c.valid);
    }
}

TEST(FileNames, SanitizeGivesOnePlainName)
{
    const struct {
        std::wstring name, expected;
    } cases[] = {
        {L"a:b?c", L"a-b-c"},
        {L"<>:\"/\\|?*", L"---------"},
        {L"report (final) #2.pdf", L"report (final) #2.pdf"},
        {L"caf\u00E9 \U0001F510.txt", L"caf\u00E9 \U0001F510.txt"},
        {L"../../etc/passwd", L"..-..-etc-passwd"},
        {std::wstring(L"x.exe\0.pdf", 10), L"x.exe-.pdf"}, // a zero would cut the name
        {L"line\nbreak\t\x7F\x85.txt", L"line-break---.txt"},
        // Always one plain name.
        {L"", L"-"},
        {L".", L"-"},
        {L"..", L"--"},
        {L"...", L"---"},
        {L".hidden", L".hidden"},
        {L"../..", L"..-.."},
    };
    const auto& utility = CAppUtility::GetInstance();
    for (const auto& c : cases) {
        std::wstring name = c.name;
        utility.SanitizeFileName(name);
        EXPECT_EQ(name, c.expected);
    }
}

TEST(FileNames, NameAndExtensionAreAppended)
{
    const auto& utility = CAppUtility::GetInstance();
    std::wstring text = L"Attached: ";
    utility.GetFileNameAndExt(L"/home/u/a/b/report.final.pdf", text);
    EXPECT_EQ(text, L"Attached: report.final.pdf");
    text.clear();
    utility.GetFileNameAndExt(L"plain", text);
    EXPECT_EQ(text, L"plain");
    text = L"x";
    utility.GetFileNameAndExt(L"/folder/", text);
    EXPECT_EQ(text, L"x");
}

TEST(DesktopServices, MonthAbbreviations)
{
    const auto& utility = CAppUtility::GetInstance();
    const char* expected[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(utility.GetMonthAbbrev(month), expected[month - 1]);
    EXPECT_EQ(utility.GetMonthAbbrev(0), "");
    EXPECT_EQ(utility.GetMonthAbbrev(13), "");
    EXPECT_EQ(utility.GetMonthAbbrev(-1), "");
}

TEST(DesktopServices, LegacyDataIsTheOldDatabaseFileNotItsFolder)
{
    const auto& utility = CAppUtility::GetInstance();
    const fs::path documents = fs::path(std::getenv("HOME")) / "Documents";
    // Only the old folder: its sibling Tarnwick.8 holds this process's preferences.
    const fs::path root = documents / "Fernhollow" / "Tarnwick";
    fs::remove_all(root);
    EXPECT_FALSE(utility.HasLegacyDataFolder());
    fs::create_directories(root);
    EXPECT_FALSE(utility.HasLegacyDataFolder());
    // Without a recorded user the file lies in the old data folder itself.
    fs::create_directories(root / "TarnwickDatabase.tdb");
    EXPECT_FALSE(utility.HasLegacyDataFolder());
    fs::remove(root / "TarnwickDatabase.tdb");
    WriteTextFile(root / "TarnwickDatabase.tdb", "archive");
    EXPECT_TRUE(utility.HasLegacyDataFolder());

    // The recorded user's folder is where the file must be.
    WriteTextFile(root / "Preferences" / "Preferences.ini", "[Preferences iPhone]\nCurrent User=ann\n");
    EXPECT_FALSE(utility.HasLegacyDataFolder());
    WriteTextFile(root / "ann" / "TarnwickDatabase.tdb", "archive");
    EXPECT_TRUE(utility.HasLegacyDataFolder());
    // A folder of another system is never looked up in the current folder.
    WriteTextFile(root / "Preferences" / "Preferences.ini",
                  "[Preferences iPhone]\nCurrent User=ann\n[User-iPhone-ann-ann]\nUser Directory=C:\\Vault\n");
    EXPECT_FALSE(utility.HasLegacyDataFolder());
    fs::remove_all(root);
}

TEST(DesktopServices, DeviceNotificationIsANoOp)
{
    const auto& utility = CAppUtility::GetInstance();
    std::uintptr_t handle = 42;
    EXPECT_FALSE(utility.RegisterDeviceNotify("{25DBCE51-6C8F-4A72-8A6D-B54C2B4FC835}", 1, handle));
    EXPECT_EQ(handle, 0u);
    EXPECT_TRUE(utility.OnDeviceRemoved(0x8004, 0));
}

TEST(Resources, InstalledTableIsServedByteForByte)
{
    static constexpr char kCsv[] = "keyword,icon\nbank,3\n";
    static constexpr char kBinary[] = {'\x89', 'P', 'N', 'G', '\0', '\x01'};
    static const ResourceEntry kTable[] = {
        {384, "CSV", std::string_view(kCsv, sizeof kCsv - 1)},
        {422, "PNG", std::string_view(kBinary, sizeof kBinary)},
    };
    EXPECT_EQ(LoadResourceData(384, "CSV"), "");
    InstallResources(kTable);
    EXPECT_EQ(LoadResourceData(384, "CSV"), kCsv);
    EXPECT_EQ(LoadResourceData(384, "csv"), kCsv);
    EXPECT_EQ(LoadResourceData(422, "PNG"), std::string(kBinary, sizeof kBinary));
    EXPECT_EQ(LoadResourceData(999, "CSV"), "");
    EXPECT_EQ(LoadResourceData(384, "TWX"), "");

    const auto stream = CAppUtility::GetInstance().LoadResourceStream(422, "PNG");
    ASSERT_NE(stream, nullptr);
    const std::string read((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, std::string(kBinary, sizeof kBinary));
    EXPECT_EQ(CAppUtility::GetInstance().LoadResourceStream(1, "PNG"), nullptr);
    InstallResources({});
}
