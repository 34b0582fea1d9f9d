/*
 * Checks how the user's Documents folder is found: from the entry in user-dirs.dirs if there is
 * one, otherwise as Documents in the home folder. ParseUserDirsEntry is tested on text alone,
 * while GetDocumentsFolder works on real folders, so HOME and XDG_CONFIG_HOME must be set before
 * these tests run. The tests change the environment only inside small blocks and remove the files
 * they add, because later tests use the same home.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "PlatformTestSupport.h"
#include "platform/FileLog.h"
#include "platform/KnownFolders.h"

namespace fs = std::filesystem;

TEST(KnownFolders, UserDirsEntriesAreReadAsTheShellWould)
{
    const fs::path home = "/home/ann";
    // No value means that the text has no usable entry. In a usable one, $HOME is replaced,
    // backslash escapes are undone and a slash at the end is dropped, so "/srv/docs/" gives
    // /srv/docs. When the entry is repeated, the last one counts.
    const struct {
        const char* content;
        std::optional<fs::path> expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/ann/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", "/home/ann/Dokumente"},
        {"  XDG_DOCUMENTS_DIR = \"/srv/docs/\"  # moved\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Papers\\\" \\$1\"\n", "/home/ann/My \"Papers\" $1"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/ann"},
        {"# XDG_DOCUMENTS_DIR=\"/commented\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", std::nullopt}, // never the current folder
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", std::nullopt},   // another variable
        {"XDG_DOCUMENTS_DIR=\"$HOME/$USER\"\n", std::nullopt},   // an expansion we cannot do
        {"XDG_DOCUMENTS_DIR=\"/unterminated\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=/unquoted\n", std::nullopt},
        {"XDG_DOCUMENTS_DIRECTORY=\"/x\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(ParseUserDirsEntry(c.content, "XDG_DOCUMENTS_DIR", home), c.expected);
    }
}

TEST(KnownFolders, DocumentsFollowsUserDirsAndIsCreated)
{
    const fs::path home = std::getenv("HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    fs::path documents;
    ASSERT_TRUE(GetDocumentsFolder(documents));
    EXPECT_EQ(documents, home / "Documents");

    WriteTextFile(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // Emptied so that the first answer cannot pass for the second.
    documents.clear();
    const bool found = GetDocumentsFolder(documents);
    // Removed before the result is checked, because a failed ASSERT would leave the file for the
    // tests that follow.
    fs::remove(config / "user-dirs.dirs");
    ASSERT_TRUE(found);
    EXPECT_EQ(documents, home / "Papers");
    EXPECT_TRUE(fs::is_directory(home / "Papers"));

    // A relative XDG_CONFIG_HOME is ignored, so is a relative HOME (the
    // password database has the user's real home).
    {
        const CScopedEnv relativeConfig("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(GetXdgConfigHome(), home / ".config");
    }
    {
        const CScopedEnv relativeHome("HOME", "relative");
        // The test does not know the real home, so it can only ask for an absolute path.
        EXPECT_TRUE(GetHomeFolder().is_absolute());
    }
}

TEST(KnownFolders, FailureLeavesThePathAndLogsTwoEntries)
{
    // The log's own place is found first, while HOME is still sound.
    const auto logPath = CFileLog::GetPath();
    ASSERT_FALSE(logPath.empty());
    // Earlier entries are left out by their length, so that only what this call adds is searched.
    const auto before = ReadTextFile(logPath).size();

    const fs::path home = std::getenv("HOME");
    // A plain file in place of the home folder makes anything below it fail with ENOTDIR.
    WriteTextFile(home / "not-a-folder", "x");
    fs::path documents = "/left/alone";
    bool found;
    {
        const CScopedEnv fileAsHome("HOME", (home / "not-a-folder").native());
        found = GetDocumentsFolder(documents);
    }
    fs::remove(home / "not-a-folder");
    EXPECT_FALSE(found);
    EXPECT_EQ(documents, "/left/alone");

    const auto added = ReadTextFile(logPath).substr(before);
    const std::string expected = " - !!!!!!!!---------ERROR----------!!!!!!!!!\n";
    const auto first = added.find(expected);
    ASSERT_NE(first, std::string::npos) << added;
    const std::string second = " - " + std::to_string(ENOTDIR) + " ---> " + std::strerror(ENOTDIR) + "\n";
    // The search starts behind the first entry, so the order of the two is checked too.
    EXPECT_NE(added.find(second, first + expected.size()), std::string::npos) << added;
}
