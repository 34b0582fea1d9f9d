/*
 * Exercises the parts of import and export that surround the file formats: the start-up sweep of
 * leftover import folders, the password prompts, and the exchange object with its messages. The
 * sweep tests work on real folders in a scratch directory, one of them with a second process
 * holding locks. The others put a recording UI in place first, queue its passwords and answers,
 * install the plain prompt or exchange by passing nullptr, and then compare what was asked and
 * shown with what the calls returned.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/Exchange.h"
#include "exchange/ImportStaging.h"
#include "exchange/OfflineExchange.h"
#include "items/RecordList.h"
#include "platform/MessageIds.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// What imports cut off left goes at start-up, and nothing else: the vault's
// own folders and names that only begin alike stay.
TEST(ImportLeftoversTest, OnlyTheFoldersOfImportsCutOffGo)
{
    CScratchFolder scratch;
    const fs::path data = scratch / "data";
    const fs::path temp = scratch / "temp";
    // The names come in near pairs: ".tw-import.a1B2c3" goes while ".tw-importer" stays, as the
    // dot belongs to the prefix. One doomed folder has subfolders, so removal has to be recursive.
    for (const fs::path& folder :
         {data / ".tw-import.a1B2c3", data / ".tw-unpack.d4E5f6" / "rest" / "Files", data / "Files",
          data / ".tw-importer", temp / "import.g7H8i9", temp / "importer", temp / "sample.j1K2l3"})
        fs::create_directories(folder);
    const auto names = [](const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().native());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(found.begin(), found.end());
        return found;
    };
    SweepImportLeftovers(data, temp);
    EXPECT_EQ(names(data), (std::vector<std::string>{".tw-importer", "Files"}));
    EXPECT_EQ(names(temp), (std::vector<std::string>{"importer", "sample.j1K2l3"}));
}

// A running import in another process (played by flock(1), which holds a
// folder's lock as an import holds each of its folders) keeps its folders
// through another instance's start-up sweep; the folders nobody holds go,
// and so do the held ones once their import ended. An import's own folder
// holds its lock while it lives.
TEST(ImportLeftoversTest, TheSweepLeavesTheFoldersOfARunningImportInAnotherProcess)
{
    CScratchFolder scratch;
    const fs::path data = scratch / "data";
    const fs::path temp = scratch / "temp";
    const fs::path held = data / ".tw-unpack.hEld001";
    const fs::path heldData = temp / "import.hEld002";
    const fs::path left = data / ".tw-import.LeFt01";
    for (const fs::path& folder : {held / "rest" / "Files", heldData, left})
        fs::create_directories(folder);

    // The other process takes both locks, says so, and keeps them until its
    // input ends.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    // The child gets the read end of one pipe as its input and the write end of the other as its
    // output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // Without this the child would itself hold the write end of its own input, and cat would never
    // see the end of input when the test closes its side.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    // The outer flock locks the first folder and runs a shell, whose inner flock locks the second,
    // so "held" is printed only once both locks are taken. With -n a lock that is already taken
    // fails at once instead of waiting. The path stands in single quotes for that shell, so it
    // must not contain one.
    const std::string inner = "flock -n '" + heldData.string() + "' sh -c 'echo held; cat >/dev/null'";
    std::vector<std::string> args = {"flock", "-n", held.string(), "sh", "-c", inner};
    std::vector<char*> argv;
    // argv points into the strings of args, which must therefore stay unchanged until the spawn
    // has returned.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "flock", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // The test has to drop its own copy of the write end; otherwise, if flock failed without
    // printing, the read below would wait forever instead of returning 0.
    close(fromChild[1]);
    char said[5] = {};
    // Waiting for these four bytes ensures the locks are in place before the sweep runs. The
    // newline from echo stays in the pipe, and the fifth, zeroed byte ends the string.
    ASSERT_EQ(read(fromChild[0], said, 4), 4);
    ASSERT_STREQ(said, "held");

    SweepImportLeftovers(data, temp);
    EXPECT_TRUE(fs::exists(held / "rest" / "Files"));
    EXPECT_TRUE(fs::exists(heldData));
    EXPECT_FALSE(fs::exists(left));

    close(toChild[1]); // the import ends without removing its folders: a crash
    int status = 0;
    // The locks are surely gone only when the child has exited, so the second sweep must wait for
    // it. flock passes on the exit status of its command, so 0 means both levels ran and ended
    // normally.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fromChild[0]);
    SweepImportLeftovers(data, temp);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_FALSE(fs::exists(heldData));

    // Our own import's folder is held while it lives.
    {
        // The lock must hold against a sweep in the same process too. An empty path would mean
        // that the folder could not be made.
        const CImportFolder running(data, kImportUnpackPrefix);
        ASSERT_FALSE(running.Path().empty());
        SweepImportLeftovers(data, temp);
        EXPECT_TRUE(fs::is_directory(running.Path()));
    }
    // Passes only if the import's folder was removed when it went out of scope, as the sweep had
    // left it in place.
    EXPECT_TRUE(fs::is_empty(data));
}

TEST(ImportPasswordPromptTest, ThePlainPromptAsksThroughTheUIServices)
{
    CScopedRecordingUI ui;
    ui->passwords.push_back(L"file password");
    // A queued nullopt stands for a prompt the user cancels, and has to reach the caller as
    // nullopt, not as an empty password.
    ui->passwords.push_back(std::nullopt);
    InstallImportPasswordPrompt(nullptr);
    const auto prompt = GetImportPasswordPrompt();

    EXPECT_EQ(prompt->AskImportPassword(L"Enter the password for this TWX file"),
              std::optional<std::wstring>(L"file password"));
    EXPECT_EQ(prompt->AskImportPassword(L"Enter the password for this STWX file"), std::nullopt);
    ASSERT_EQ(ui->passwordPrompts.size(), 2u);
    EXPECT_EQ(ui->passwordPrompts[0].first, L"Enter the password for this TWX file");
}

// Imports reach the importer (here: files that are missing, no resources);
// the dialogs not built yet say so and fail.
TEST(OfflineExchangeTest, ImportsAreReadAndMissingDialogsSaySo)
{
    CScopedRecordingUI ui;
    InstallExchange(nullptr);
    const auto exchange = GetExchange();
    CRecordList records;
    std::map<std::string, int> counts;
    std::vector<std::wstring> items;

    EXPECT_FALSE(exchange->ImportTextFile(13, "/nonexistent/in.twx", records, L"prompt", {}));
    EXPECT_FALSE(exchange->ImportBackupArchive(15, "/nonexistent/in", counts, items, L"prompt", {}));
    EXPECT_FALSE(exchange->ImportSampleData());
    EXPECT_EQ(exchange->AskExportPassword(0, true), std::nullopt);

    // One message per call, in the order of the calls. The last has no message id, hence 0, and
    // carries its text as the first argument.
    EXPECT_EQ(ui->MessageIds(),
              (std::vector<int>{kMsgImportFileUnreadable, kMsgImportFileUnreadable, kMsgUnsupportedTwxFormat, 0}));
    EXPECT_EQ(ui->messages[3].args.at(0), kExchangeNotAvailableText);
    EXPECT_EQ(records.GetCount(), 0);
    // The imports fail on the missing files before a password is asked for.
    EXPECT_TRUE(ui->passwordPrompts.empty());
}

TEST(OfflineExchangeTest, DuplicatesAreConfirmedByAQuestionWithTheirCount)
{
    CScopedRecordingUI ui;
    InstallExchange(nullptr);
    // Null pointers are enough here: only the size of the list, 2, goes into the question.
    const std::vector<const CRecord*> two(2, nullptr);
    ui->answers = {UIAnswer::No, UIAnswer::Yes};
    EXPECT_FALSE(GetExchange()->ConfirmDuplicates(0, two));
    EXPECT_TRUE(GetExchange()->ConfirmDuplicates(0, two));
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages[0].buttons, UIButtons::YesNo);
    EXPECT_EQ(ui->messages[0].args,
              (std::vector<std::wstring>{L"2 duplicate item(s) found. Do you want to delete these item(s)?",
                                         L"Duplicate Records"}));
}

TEST(ImportPasswordPromptTest, TheArchivePromptAsksToOverwriteOnlyForTheSameAccount)
{
    CScopedRecordingUI ui;
    InstallImportPasswordPrompt(nullptr);
    const auto prompt = GetImportPasswordPrompt();
    ui->passwords = {L"one", L"two", std::nullopt};
    // One answer is enough for three prompts: the first is for another account and asks nothing
    // further, the second asks and gets Yes, and the third is cancelled at the password, so the
    // overwrite question is not reached.
    ui->answers = {UIAnswer::Yes};

    const auto other = prompt->AskArchivePassword(L"p", false);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->password, L"one");
    EXPECT_FALSE(other->overwrite);
    EXPECT_TRUE(ui->messages.empty());
    const auto same = prompt->AskArchivePassword(L"p", true);
    ASSERT_TRUE(same.has_value());
    EXPECT_TRUE(same->overwrite);
    EXPECT_EQ(ui->messages.size(), 1u);
    EXPECT_FALSE(prompt->AskArchivePassword(L"p", true).has_value());
    EXPECT_EQ(ui->messages.size(), 1u);
}

} // namespace
