/*
 * Checks how each preference is kept in the "Preferences" section of an INI file: its default,
 * what its setter writes and what its getter makes of odd content. One table describes the plain
 * keys as pairs of functions with expected texts, and a single test runs it alone and all
 * together. Keys with rules of their own, such as the attempt counter, the font record and the
 * device key, have separate tests that look at the stored text as well as the value read back. A
 * short test of the HTML tag check stands at the end and uses no preferences file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/PrefsTestSupport.h"
#include "platform/HtmlTagCheck.h"
#include "platform/TextConversion.h"
#include "prefs/INIAppPrefs.h"

namespace fs = std::filesystem;

namespace {

class INIAppPrefsTest : public PrefsTestBase {
protected:
    fs::path Path() const { return m_folder / "Preferences.ini"; }
    // A file holding the given lines in section "Preferences".
    void WriteKeys(std::string_view lines) { WriteFile(Path(), "[Preferences]\n" + std::string(lines)); }
    // Parses the file afresh instead of asking the accessor, so a test sees what was really
    // written. A key that is absent reads as "<missing>" and cannot be mistaken for an empty
    // value.
    std::wstring Stored(std::string_view key)
    {
        return CIniDocument::Parse(ReadFile(Path())).GetString("Preferences", key, L"<missing>", 5000);
    }
};

// These overloads turn the result of any getter into text, so that one table can hold keys of
// every type. The type of the getter picks the overload: a flag reads as "true" and an integer
// setting as "1", so the expected texts also pin the return type.
std::wstring Text(int value)
{
    return std::to_wstring(value);
}

// Needed for times beyond 32 bits. key61 is tried with 5000000000, which would come back changed
// if it passed through an int.
std::wstring Text(std::int64_t value)
{
    return std::to_wstring(value);
}

std::wstring Text(bool value)
{
    return value ? L"true" : L"false";
}

std::wstring Text(const UID& uid)
{
    return UidToHex(uid);
}

std::wstring Text(const std::wstring& text)
{
    return text;
}

// One row for each key. stored and readBack differ where the file holds another form than the
// getter gives: key09 is written as "0" and read as "false".
struct KeyCase {
    const char* key; // as the file spells it
    std::function<std::wstring(const CINIAppPrefs&)> get;
    std::wstring defaultValue;
    // Null for a key without a setter, as with key14. The loops must test for this, because
    // calling an empty std::function throws.
    std::function<void(CINIAppPrefs&)> set;
    // An empty text here means that the stored form is not compared, as for the font, which has a
    // test of its own.
    std::wstring stored; // what the setter writes
    std::wstring readBack;
};

// The expression is pasted behind the object, so a row can give a call with its arguments. Both
// macros are undefined again after the table.
#define GETTER(expr) [](const CINIAppPrefs& p) { return Text(p.expr); }
#define SETTER(expr) [](CINIAppPrefs& p) { p.expr; }

// The getter hands out all three widths at once. which picks one: 0 is key67, 1 is key68 and 2 is
// key08.
int Pane(const CINIAppPrefs& prefs, int which)
{
    int widths[3] = {};
    prefs.GetPaneWidths(widths[0], widths[1], widths[2]);
    return widths[which];
}

const std::wstring kLongText(5000, L'y');

// Every value set here differs from its default, otherwise a setter that writes nothing would
// pass. A new row has to keep to this. key73 is not in the table because reading the device key
// already writes it, which would break the check that reading creates no file.
std::vector<KeyCase> AllKeys()
{
    // Identifiers are written as 16 hexadecimal digits: the number 53 is 0x35 and is stored as
    // "0000000000000035".
    const UID uid = MakeUidFromNumber(0x1234);
    return {
        {"Key02", GETTER(GetTypeFilter()), L"000000000000FFFF", SETTER(SetTypeFilter(MakeUidFromNumber(0x1234))),
         L"0000000000001234", Text(uid)},
        {"key03", GETTER(GetCategoryFilter()), L"000000000000FFFF", SETTER(SetCategoryFilter(MakeUidFromNumber(53))),
         L"0000000000000035", L"0000000000000035"},
        {"key05", GETTER(GetSortField()), L"0", SETTER(SetSortField(4)), L"4", L"4"},
        {"key06", GETTER(GetSetupComplete()), L"false", SETTER(SetSetupComplete()), L"1", L"true"},
        {"key07", GETTER(GetAccountUuid()), L"", SETTER(SetAccountUuid(L"a-uuid")), L"a-uuid", L"a-uuid"},
        {"key08", [](const CINIAppPrefs& p) { return Text(Pane(p, 2)); }, L"500", SETTER(SetPaneWidths(11, 22, 33)),
         L"33", L"33"},
        {"key09", GETTER(GetAutoLockEnabled()), L"true", SETTER(SetAutoLockEnabled(false)), L"0", L"false"},
        {"key10", GETTER(GetAutoLockMinutes()), L"10", SETTER(SetAutoLockMinutes(25)), L"25", L"25"},
        {"key13",
         [](const CINIAppPrefs& p) {
             LogFont font;
             return p.GetFont(font) ? font.GetFaceName() : L"<none>";
         },
         L"<none>",
         [](CINIAppPrefs& p) {
             LogFont font;
             font.SetFaceName(L"Open Sans");
             p.SetFont(font);
         },
         L"", L"Open Sans"},
        {"key14", GETTER(GetAutoLockLimit()), L"999", nullptr, L"", L""},
        {"key15", GETTER(GetSyncMode(false)), L"2", SETTER(SetSyncMode(false, 0)), L"0", L"0"},
        {"key16", GETTER(GetSyncMode(true)), L"2", SETTER(SetSyncMode(true, 1)), L"1", L"1"},
        {"key17", GETTER(GetAccountEmail()), L"", SETTER(SetAccountEmail(L"me@example.com")), L"me@example.com",
         L"me@example.com"},
        {"key20", GETTER(GetDatabaseFolderSetting()), L"", SETTER(SetDatabaseFolderSetting(L"/data/vault")),
         L"/data/vault", L"/data/vault"},
        {"key21", GETTER(GetBackupFolderSetting()), L"", SETTER(SetBackupFolderSetting(L"/data/backup")),
         L"/data/backup", L"/data/backup"},
        {"key24", GETTER(GetAutoSubmitWebLogins()), L"false", SETTER(SetAutoSubmitWebLogins(true)), L"1", L"true"},
        {"key26", GETTER(GetPlayLockSound()), L"true", SETTER(SetPlayLockSound(false)), L"0", L"false"},
        {"key27", GETTER(GetClearFiltersOnExit()), L"true", SETTER(SetClearFiltersOnExit(false)), L"0", L"false"},
        {"key29", GETTER(GetClearClipboardOnExit()), L"false", SETTER(SetClearClipboardOnExit(true)), L"1", L"true"},
        {"key31", GETTER(GetAutoFillWebLogins()), L"false", SETTER(SetAutoFillWebLogins(true)), L"1", L"true"},
        {"key33", GETTER(GetFailedAttempts()), L"0", SETTER(SetFailedAttempts(3)), L"3", L"3"},
        {"key37", GETTER(GetUnlockMode()), L"0", SETTER(SetUnlockMode(1)), L"1", L"1"},
        {"key38", GETTER(GetPasswordTime(true)), L"0", SETTER(SetPasswordTime(true, 1700000000)), L"1700000000",
         L"1700000000"},
        {"key39", GETTER(GetKey39()), L"0", SETTER(SetKey39(1)), L"1", L"1"},
        {"key40", GETTER(GetAuthStatus()), L"-10", SETTER(SetAuthStatus(13)), L"13", L"13"},
        {"key42", GETTER(GetSyncMethod()), L"0", SETTER(SetSyncMethod(3)), L"3", L"3"},
        {"key45", GETTER(GetTwoFactorUid()), L"0", SETTER(SetTwoFactorUid(77)), L"77", L"77"},
        {"key46", GETTER(GetTwoFactorEnabled()), L"0", SETTER(SetTwoFactorEnabled(1)), L"1", L"1"},
        {"key47", GETTER(GetTwoFactorVerified()), L"0", SETTER(SetTwoFactorVerified(1)), L"1", L"1"},
        {"key51", GETTER(GetReceivedRecordsTime()), L"0", SETTER(SetReceivedRecordsTime(1600000000)), L"1600000000",
         L"1600000000"},
        {"key53", GETTER(GetGeneratorCharClasses()), L"15", SETTER(SetGeneratorCharClasses(35)), L"35", L"35"},
        {"key54", GETTER(GetPasswordTime(false)), L"0", SETTER(SetPasswordTime(false, 1500000000)), L"1500000000",
         L"1500000000"},
        {"key55", GETTER(GetFullSyncPending()), L"0", SETTER(SetFullSyncPending(1)), L"1", L"1"},
        {"key56", GETTER(GetGeneratorLength()), L"8", SETTER(SetGeneratorLength(24)), L"24", L"24"},
        {"key61", GETTER(GetLastBackupFileTime()), L"0", SETTER(SetLastBackupFileTime(5000000000)), L"5000000000",
         L"5000000000"},
        {"key62", GETTER(GetBackupIntervalDays()), L"1", SETTER(SetBackupIntervalDays(7)), L"7", L"7"},
        {"key63", GETTER(GetLastBackupTime()), L"0", SETTER(SetLastBackupTime(1700000001)), L"1700000001",
         L"1700000001"},
        {"key64", GETTER(GetAutoLocalBackup()), L"1", SETTER(SetAutoLocalBackup(0)), L"0", L"0"},
        {"key65", GETTER(GetKey65()), L"0", SETTER(SetKey65(5)), L"5", L"5"},
        {"key66", GETTER(GetSortDescending()), L"0", SETTER(SetSortDescending(1)), L"1", L"1"},
        {"key67", [](const CINIAppPrefs& p) { return Text(Pane(p, 0)); }, L"180", SETTER(SetPaneWidths(11, 22, 33)),
         L"11", L"11"},
        {"key68", [](const CINIAppPrefs& p) { return Text(Pane(p, 1)); }, L"320", SETTER(SetPaneWidths(11, 22, 33)),
         L"22", L"22"},
        {"key69", GETTER(GetCompactView()), L"0", SETTER(SetCompactView(1)), L"1", L"1"},
        {"key72", GETTER(GetOfflineMode()), L"0", SETTER(SetOfflineMode(1)), L"1", L"1"},
        {"key74", GETTER(GetKey74()), L"0", SETTER(SetKey74(1)), L"1", L"1"},
        {"key76", GETTER(GetKey76()), L"", SETTER(SetKey76(L"  bank ")), L"  bank ", L"  bank "},
        {"key77", GETTER(GetKey77()), L"0", SETTER(SetKey77(1)), L"1", L"1"},
        {"key78", GETTER(GetBackupSaveFolder()), L"", SETTER(SetBackupSaveFolder(L"/home/me/Downloads")),
         L"/home/me/Downloads", L"/home/me/Downloads"},
        {"key79", GETTER(GetKey79()), L"0", SETTER(SetKey79(1)), L"1", L"1"},
        {"key80", GETTER(GetMaxBackups()), L"30", SETTER(SetMaxBackups(9)), L"9", L"9"},
        {"key81", GETTER(GetKey81()), L"0", SETTER(SetKey81(1)), L"1", L"1"},
        {"key82", GETTER(GetKey82()), L"0", SETTER(SetKey82(1)), L"1", L"1"},
        {"key83", GETTER(GetClearDataOnBlock()), L"true", SETTER(SetClearDataOnBlock(false)), L"0", L"false"},
    };
}

#undef GETTER
#undef SETTER

} // namespace

TEST_F(INIAppPrefsTest, EveryKeyHasItsDefaultAndRoundTrips)
{
    CINIAppPrefs prefs(Path());
    const auto keys = AllKeys();
    for (const auto& k : keys)
        EXPECT_EQ(k.get(prefs), k.defaultValue) << k.key << " without a file";
    // Asking for every default must not create the file.
    EXPECT_FALSE(fs::exists(Path()));

    for (const auto& k : keys) {
        if (!k.set)
            continue;
        // Each key on a fresh file: the setter touches its own key only.
        fs::remove(Path());
        // The file was just removed, so this setter also has to create it.
        k.set(prefs);
        EXPECT_EQ(k.get(prefs), k.readBack) << k.key;
        if (!k.stored.empty()) {
            EXPECT_EQ(Stored(k.key), k.stored) << k.key;
        }
        // The pane widths are set together.
        const auto isPane = [](std::string_view key) { return key == "key08" || key == "key67" || key == "key68"; };
        // Compares every other key with its default, which catches a setter that writes under a
        // wrong name.
        for (const auto& other : keys) {
            // Both references point into the same vector, so comparing addresses tells whether
            // they are the same row. Setting one pane width changes all three, so the other two
            // pane rows are left out.
            if (&other != &k && !(isPane(k.key) && isPane(other.key))) {
                EXPECT_EQ(other.get(prefs), other.defaultValue) << other.key << " after setting " << k.key;
            }
        }
    }

    // All at once, and the names are written exactly as the table spells them.
    fs::remove(Path());
    for (const auto& k : keys) {
        if (k.set)
            k.set(prefs);
    }
    // The three pane rows all write 11, 22 and 33, so setting them one after another does no harm.
    // key14 has no setter and stays at 999, so it does not override key09 or key10 here.
    for (const auto& k : keys) {
        if (k.set) {
            EXPECT_EQ(k.get(prefs), k.readBack) << k.key;
        }
    }
    const std::string content = ReadFile(Path());
    for (const auto& k : keys) {
        if (k.set) {
            // The line break in front and the equals sign behind make sure that a whole name is
            // found and not a part of another.
            EXPECT_NE(content.find("\n" + std::string(k.key) + "="), std::string::npos) << k.key;
        }
    }
    // The search minds case: this key is spelled "Key02" in the file.
    EXPECT_EQ(content.find("key02"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so the section header
    // must come first.
    EXPECT_EQ(content.rfind("[Preferences]\n", 0), 0u);
    EXPECT_TRUE(Failures().empty());
}

TEST_F(INIAppPrefsTest, SpecialRulesOfStoredValues)
{
    // The raw lines also hold values that no setter above would write. The smaller of key14 and
    // key10 counts: 15 and 30 give 15, 15 and 5 give 5. With key14 at its default 999, key09
    // decides alone. An empty number falls back to the default, but text without leading digits is
    // 0: "key62=" gives 1 and "key62=days" gives 0.
    const struct {
        const char* file;
        std::function<std::wstring(const CINIAppPrefs&)> get;
        std::wstring expected;
    } cases[] = {
        // The limit holds the minutes and forces auto-lock on.
        {"key14=15\nkey10=30\n", [](const CINIAppPrefs& p) { return Text(p.GetAutoLockMinutes()); }, L"15"},
        {"key14=15\nkey10=5\n", [](const CINIAppPrefs& p) { return Text(p.GetAutoLockMinutes()); }, L"5"},
        {"key14=15\nkey09=0\n", [](const CINIAppPrefs& p) { return Text(p.GetAutoLockEnabled()); }, L"true"},
        {"key14=999\nkey09=0\n", [](const CINIAppPrefs& p) { return Text(p.GetAutoLockEnabled()); }, L"false"},
        {"key09=7\n", [](const CINIAppPrefs& p) { return Text(p.GetAutoLockEnabled()); }, L"false"},
        {"key10=0\n", [](const CINIAppPrefs& p) { return Text(p.GetAutoLockMinutes()); }, L"0"},
        // Failed attempts never read below 0.
        {"key33=-3\n", [](const CINIAppPrefs& p) { return Text(p.GetFailedAttempts()); }, L"0"},
        {"key33=10\n", [](const CINIAppPrefs& p) { return Text(p.GetFailedAttempts()); }, L"10"},
        // Phone-sync modes.
        {"key16=-1\n", [](const CINIAppPrefs& p) { return Text(p.GetSyncMode(true)); }, L"2"},
        {"key16=7\n", [](const CINIAppPrefs& p) { return Text(p.GetSyncMode(true)); }, L"7"},
        {"key15=-1\n", [](const CINIAppPrefs& p) { return Text(p.GetSyncMode(false)); }, L"2"},
        // Numbers kept as text.
        {"key62=\n", [](const CINIAppPrefs& p) { return Text(p.GetBackupIntervalDays()); }, L"1"},
        {"key63=\n", [](const CINIAppPrefs& p) { return Text(p.GetLastBackupTime()); }, L"0"},
        {"key80=\n", [](const CINIAppPrefs& p) { return Text(p.GetMaxBackups()); }, L"30"},
        {"key62=days\n", [](const CINIAppPrefs& p) { return Text(p.GetBackupIntervalDays()); }, L"0"},
        {"key62=14days\n", [](const CINIAppPrefs& p) { return Text(p.GetBackupIntervalDays()); }, L"14"},
        {"key61=\n", [](const CINIAppPrefs& p) { return Text(p.GetLastBackupFileTime()); }, L"0"},
        {"key61=-12\n", [](const CINIAppPrefs& p) { return Text(p.GetLastBackupFileTime()); }, L"-12"},
        // Flags: key06 is on for anything but 0, the others only for 1.
        {"key06=7\n", [](const CINIAppPrefs& p) { return Text(p.GetSetupComplete()); }, L"true"},
        {"key06=0\n", [](const CINIAppPrefs& p) { return Text(p.GetSetupComplete()); }, L"false"},
        {"key26=7\n", [](const CINIAppPrefs& p) { return Text(p.GetPlayLockSound()); }, L"false"},
        {"key83=0\n", [](const CINIAppPrefs& p) { return Text(p.GetClearDataOnBlock()); }, L"false"},
        // Integers by their leading digits; an empty value gives the default.
        {"key40=abc\n", [](const CINIAppPrefs& p) { return Text(p.GetAuthStatus()); }, L"0"},
        {"key40=\n", [](const CINIAppPrefs& p) { return Text(p.GetAuthStatus()); }, L"-10"},
        {"key56=12chars\n", [](const CINIAppPrefs& p) { return Text(p.GetGeneratorLength()); }, L"12"},
        // Identifiers: any case of the name; short or odd texts by the identifier rules.
        {"key02=0000000000000035\n", [](const CINIAppPrefs& p) { return Text(p.GetTypeFilter()); },
         L"0000000000000035"},
        {"KEY03=00000000000000\n", [](const CINIAppPrefs& p) { return Text(p.GetCategoryFilter()); },
         L"0000000000000000"},
        {"Key02=\n", [](const CINIAppPrefs& p) { return Text(p.GetTypeFilter()); }, L"000000000000FFFF"},
        // Texts keep their case and are cut at their limit.
        {"key17=Me@Example.com\n", [](const CINIAppPrefs& p) { return p.GetAccountEmail(); }, L"Me@Example.com"},
        {"key13=00\n",
         [](const CINIAppPrefs& p) {
             // "00" stands for a single byte, which is too short for a font record and its
             // checksum, so GetFont must refuse it.
             LogFont font;
             return Text(p.GetFont(font));
         },
         L"false"},
    };
    for (const auto& c : cases) {
        // The file is written before the accessor is built, and both are new for each case, so no
        // case sees the values of the one before.
        WriteKeys(c.file);
        CINIAppPrefs prefs(Path());
        EXPECT_EQ(c.get(prefs), c.expected) << c.file;
    }
}

TEST_F(INIAppPrefsTest, FailedAttemptsAboveTenAreNotWritten)
{
    WriteKeys("key33=10\n");
    CINIAppPrefs prefs(Path());
    // 11 is above the limit, so the stored 10 must stay as it is.
    prefs.SetFailedAttempts(11);
    EXPECT_EQ(Stored("key33"), L"10");
    prefs.SetFailedAttempts(0);
    EXPECT_EQ(Stored("key33"), L"0");
    prefs.SetFailedAttempts(-4);
    // The setter has no lower limit. It is the getter that turns the stored -4 into 0.
    EXPECT_EQ(Stored("key33"), L"-4");
    EXPECT_EQ(prefs.GetFailedAttempts(), 0);
}

TEST_F(INIAppPrefsTest, NoFilterIdentifierIsWrittenInFull)
{
    CINIAppPrefs prefs(Path());
    prefs.SetTypeFilter(kNoFilterUid);
    // The file has to be looked at here: this identifier is also the default, so the getter would
    // give the same result if the setter had written nothing or removed the key.
    EXPECT_EQ(Stored("Key02"), L"000000000000FFFF");
    EXPECT_EQ(prefs.GetTypeFilter(), kNoFilterUid);
    // An all-zero identifier is a value of its own and must not turn into the default.
    prefs.SetCategoryFilter(UID{});
    EXPECT_EQ(prefs.GetCategoryFilter(), UID{});
}

TEST_F(INIAppPrefsTest, FontRecordWithChecksum)
{
    CINIAppPrefs prefs(Path());
    LogFont font;
    font.height = -15;
    font.weight = 700;
    font.italic = 1;
    font.charSet = 0xEE;
    font.pitchAndFamily = 0x22;
    // The accented letter and the emoji make sure that the name in the record is not limited to
    // ASCII.
    font.SetFaceName(L"Caf\u00E9 Sans \U0001F600");
    prefs.SetFont(font);

    const std::wstring stored = Stored("key13");
    // Two hexadecimal digits for each byte of the record, and two more for the checksum. Fatal on
    // failure, since the code below cuts this text and changes its digits.
    ASSERT_EQ(stored.size(), 2 * LogFont::kRecordSize + 2);
    // Height -15 as a little-endian 32-bit integer first.
    EXPECT_EQ(stored.substr(0, 8), L"F1FFFFFF");
    LogFont read;
    ASSERT_TRUE(prefs.GetFont(read));
    EXPECT_EQ(read, font);
    EXPECT_EQ(read.GetFaceName(), L"Caf\u00E9 Sans \U0001F600");

    // A wrong sum or a wrong length is no font.
    std::wstring broken = stored;
    // Changes one digit of the height, F1 to E1, and leaves the checksum alone. The length stays
    // right, so just the sum can give it away.
    broken[0] = broken[0] == L'F' ? L'E' : L'F';
    WriteKeys("key13=" + WideToUtf8(broken) + "\n");
    EXPECT_FALSE(prefs.GetFont(read));
    // Dropping two digits removes exactly one byte. What remains is still whole bytes, so it is
    // refused for its length or its sum and not for a stray half byte.
    WriteKeys("key13=" + WideToUtf8(stored.substr(2)) + "\n");
    EXPECT_FALSE(prefs.GetFont(read));

    // Face names are cut to leave room for the terminating zero.
    LogFont longName;
    // 40 letters are cut to 31, because the name has room for 32 characters with the closing zero.
    longName.SetFaceName(std::wstring(40, L'n'));
    EXPECT_EQ(longName.GetFaceName().size(), 31u);
}

TEST_F(INIAppPrefsTest, DeviceKeyIsMadeOnceAndKept)
{
    // 65535 is the largest number the source can return, so a conversion through a signed 16-bit
    // type would show up as -1.
    SetMachineIdSource([] { return std::uint16_t(65535); });
    CINIAppPrefs prefs(Path());
    EXPECT_EQ(prefs.GetDeviceKey(), "65535");
    EXPECT_EQ(Stored("key73"), L"65535");
    // A different source from here on. The old answer proves that the code comes from the file and
    // is not made again.
    SetMachineIdSource([] { return std::uint16_t(7); });
    EXPECT_EQ(prefs.GetDeviceKey(), "65535");

    // Threads asking at once on a new file all get the one stored code.
    fs::remove(Path());
    // The source gives a new number on each call, so threads that each made their own code would
    // end up with different ones.
    int next = 100;
    std::mutex mutex;
    // The source may be called from several threads at once, so the counter is guarded. The
    // function refers to local variables of this test and has to be taken out again before the
    // test returns.
    SetMachineIdSource([&] {
        std::lock_guard lock(mutex);
        return std::uint16_t(next++);
    });
    // Sized before the threads start: each one writes to its own element, and the vector must not
    // grow while they hold references into it.
    std::vector<std::string> seen(6);
    std::vector<std::thread> threads;
    for (auto& result : seen)
        threads.emplace_back([&prefs, &result] { result = prefs.GetDeviceKey(); });
    // All threads have to be finished before their results and the file are read.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : seen)
        EXPECT_EQ(result, WideToUtf8(Stored("key73")));

    // Without a source installed: the machine's own number.
    SetMachineIdSource(nullptr);
    // Without this the code stored by the threads would be returned, and the machine's number
    // would not be asked for.
    fs::remove(Path());
    const std::string code = prefs.GetDeviceKey();
    // Fatal on failure, because std::stoi throws on an empty text.
    ASSERT_FALSE(code.empty());
    EXPECT_LE(std::stoi(code), 65535);
}

TEST_F(INIAppPrefsTest, WritesIntoAMissingFolderAreReported)
{
    // The folder "gone" is never made, so the file cannot be created.
    CINIAppPrefs prefs(m_folder / "gone" / "Preferences.ini");
    prefs.SetAccountEmail(L"secret@example.com");
    // The address that could not be written is not remembered in memory, so the getter gives the
    // default.
    EXPECT_EQ(prefs.GetAccountEmail(), L"");
    // Exactly one: the failed write is recorded, and the read after it adds nothing. Fatal on
    // failure, because the next line takes the first element.
    ASSERT_EQ(Failures().size(), 1u);
    // The report must not repeat the value, since it may be private.
    EXPECT_EQ(Failures()[0].find("secret"), std::string::npos);
}

// The check looks for the opening of a listed tag, written with "<" or with "&lt;" and in any
// case. The tag need not be closed: "<param" is refused as it stands. "<b>" passes although
// "<bgsound" does not, so a shared first letter is not enough. A space after the bracket, as in "3
// < 4" or "&lt; p", makes it plain text.
TEST(HtmlTags, OpeningsOfListedTagsAreRefused)
{
    const struct {
        const wchar_t* text;
        bool expected;
    } cases[] = {
        {L"", true},
        {L"a <b>bold</b> word", true},
        {L"3 < 4", true},
        {L"<p>paragraph", false},
        {L"&LT;SCRIPT>alert(1)", false},
        {L"<pre>", false},
        {L"<param", false},
        {L"x<IFRAME src=", false},
        {L"<bgsound", false},
        {L"&lt;base href", false},
        {L"&lt; p", true},
        {L"plain text", true},
    };
    // The function returns true for text that may be used, so expected is false for the refused
    // rows.
    for (const auto& c : cases)
        EXPECT_EQ(HasNoHtmlTags(c.text), c.expected) << WideToUtf8(c.text);
}
