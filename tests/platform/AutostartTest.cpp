/*
 * Checks the desktop entry that starts the program at login, from quoting its Exec value to a real
 * launch. The first test needs no file: it turns paths into Exec text and parses them back. The
 * others share one entry file at a fixed path, which is why the fixture removes it after each
 * test. They write it through the autostart functions, the utility setting or by hand, then ask
 * whether it would run a given program.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "PlatformTestSupport.h"
#include "platform/Autostart.h"
#include "utility/AppUtility.h"

namespace fs = std::filesystem;

namespace {

class AutostartTest : public testing::Test {
protected:
    // Removing a file that does not exist is no error, so tests that already deleted the entry can
    // end here too.
    void TearDown() override { fs::remove(GetAutostartEntryPath()); }
};

} // namespace

TEST(DesktopExec, ArgumentsAreQuotedThenEscapedAsStrings)
{
    // Two layers are applied in turn. Quoting first puts a backslash before a double quote,
    // backtick, dollar sign or backslash; string escaping then doubles each backslash. So a"b
    // becomes a\"b and then a\\"b, and one backslash ends up as four. A percent sign is doubled,
    // while tab and newline get only the second layer.
    const struct {
        const char* argument;
        const char* inFile;
    } cases[] = {
        {"/usr/bin/tarnwick-vault", R"("/usr/bin/tarnwick-vault")"},
        {"/opt/My Apps/vault", R"("/opt/My Apps/vault")"},
        {"/opt/a\"b", R"("/opt/a\\"b")"},
        {"/opt/$HOME/`x`", R"("/opt/\\$HOME/\\`x\\`")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/v", R"("/opt/100%%/v")"},
        {"/opt/a;b|c&d<e>f~g*h?i#j(k)l'm", R"("/opt/a;b|c&d<e>f~g*h?i#j(k)l'm")"},
        {"/opt/tab\there\nnew", R"("/opt/tab\there\nnew")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(QuoteDesktopExecArgument(c.argument), c.inFile);
        // Parsing must undo both layers exactly, or an entry just written would not be recognised
        // as this program's.
        EXPECT_EQ(ParseDesktopExecProgram(c.inFile), c.argument);
    }

    // Only the program is returned and arguments are dropped. An unquoted program ends at the
    // first space; a quoted one must have its closing quote, followed by a space or the end. Empty
    // input gives no program.
    EXPECT_EQ(ParseDesktopExecProgram("/usr/bin/vault --minimized"), "/usr/bin/vault");
    EXPECT_EQ(ParseDesktopExecProgram(R"("/a b/vault" %U)"), "/a b/vault");
    EXPECT_EQ(ParseDesktopExecProgram(R"("/unterminated)"), std::nullopt);
    EXPECT_EQ(ParseDesktopExecProgram(R"("/a"b)"), std::nullopt);
    EXPECT_EQ(ParseDesktopExecProgram(""), std::nullopt);
}

TEST_F(AutostartTest, EntryRunsOnlyTheProgramItWasWrittenFor)
{
    const fs::path program = "/opt/Tarnwick Vault/bin/tarnwick-vault";
    EXPECT_FALSE(AutostartEntryRuns(program));
    ASSERT_TRUE(WriteAutostartEntry(program));
    EXPECT_TRUE(AutostartEntryRuns(program));
    // A program that was moved (or a path differing only in case) does not
    // start until the setting is saved again.
    EXPECT_FALSE(AutostartEntryRuns("/opt/Moved/bin/tarnwick-vault"));
    EXPECT_FALSE(AutostartEntryRuns("/opt/tarnwick vault/bin/tarnwick-vault"));
    // Writing again replaces the entry, so it now names the moved program.
    ASSERT_TRUE(WriteAutostartEntry("/opt/Moved/bin/tarnwick-vault"));
    EXPECT_TRUE(AutostartEntryRuns("/opt/Moved/bin/tarnwick-vault"));

    EXPECT_TRUE(RemoveAutostartEntry());
    EXPECT_FALSE(fs::exists(GetAutostartEntryPath()));
    EXPECT_FALSE(AutostartEntryRuns("/opt/Moved/bin/tarnwick-vault"));
    // Removing an entry that is already gone still counts as success.
    EXPECT_TRUE(RemoveAutostartEntry());

    // A relative path and a path that is not valid UTF-8 are refused before any file appears.
    EXPECT_FALSE(WriteAutostartEntry("relative/vault"));
    EXPECT_FALSE(WriteAutostartEntry("/opt/not-utf8-\xFF"));
    EXPECT_FALSE(fs::exists(GetAutostartEntryPath()));
}

TEST_F(AutostartTest, DisabledOrForeignEntriesDoNotCount)
{
    const fs::path program = "/opt/vault";
    // The program must match as a whole, so /opt/vault2 does not count, and Exec must stand in the
    // [Desktop Entry] group. Spaces around the equals sign, quotes and extra arguments make no
    // difference.
    const struct {
        const char* content;
        bool runs;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/opt/vault\n", true},
        {"[Desktop Entry]\nExec = \"/opt/vault\" --minimized\n", true},
        {"[Desktop Entry]\nExec=/opt/vault\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/opt/vault\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Other Group]\nExec=/opt/vault\n", false},
        {"[Desktop Entry]\nExec=/opt/vault2\n", false},
        {"Exec=/opt/vault\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        WriteTextFile(GetAutostartEntryPath(), c.content);
        EXPECT_EQ(AutostartEntryRuns(program), c.runs);
    }
}

TEST_F(AutostartTest, UtilitySettingFollowsThisProgram)
{
    auto& utility = CAppUtility::GetInstance();
    EXPECT_FALSE(utility.IsRunAtStartup());
    utility.SetRunAtStartup(true);
    EXPECT_TRUE(utility.IsRunAtStartup());
    // Searches for the path as it is, so the test program must be run from a path without
    // characters that Exec escapes, such as a dollar or percent sign.
    EXPECT_NE(ReadTextFile(GetAutostartEntryPath()).find(utility.GetModulePath().native()), std::string::npos);
    utility.SetRunAtStartup(false);
    EXPECT_FALSE(utility.IsRunAtStartup());
    EXPECT_FALSE(fs::exists(GetAutostartEntryPath()));
}

// GLib's desktop-entry launcher reads our Exec line and runs the program.
TEST_F(AutostartTest, DesktopLauncherStartsTheProgramAtAnAwkwardPath)
{
    if (system("command -v gio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gio is not installed";
    const fs::path home = std::getenv("HOME");
    // Combines the characters both escaping layers must handle with a space, a single quote and,
    // in the file name, a semicolon.
    const fs::path folder = home / "apps" / "a b\"c$d`e\\f'g";
    const fs::path program = folder / "vault;run";
    const fs::path record = home / "launched.txt";
    // A record left by an earlier run would end the wait below at once and be compared in place of
    // the new one.
    fs::remove(record);
    // The script records its own path and its argument count, so a path split at the space or a
    // stray argument would show in the text.
    WriteTextFile(program, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > \"$RECORD\"\n");
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(WriteAutostartEntry(program));

    // The launched program inherits this variable through the launcher and learns from it where to
    // write.
    const CScopedEnv recordPath("RECORD", record.native());
    const std::string command = "gio launch '" + GetAutostartEntryPath().native() + "' >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    // The launcher does not wait for the program.
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The shell creates the record file before printf fills it, so the file can exist while still
    // empty. The wait above lasts at most 200 times 50 ms, or ten seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadTextFile(record), program.native() + "|0");
    fs::remove_all(home / "apps");
}
