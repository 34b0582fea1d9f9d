/*
 * Runs ConvertPreviousGeneration with a PreviousGenerationSteps whose callbacks replace the
 * import, the password questions and the lookup of the old folders, then checks the returned
 * stage, the recorded messages and the outcome. The first test passes copies and moves on to the
 * real steps, so it works on real folders and on the shared preferences and current database,
 * which each case must reset before it starts. The second test fakes every step and records which
 * passwords were tried and how the person was asked.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/PreviousGeneration.h"
#include "platform/FolderTree.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "support/RecordingUIServices.h"

namespace {

namespace fs = std::filesystem;

// The parent folders are created first because std::ofstream does not make them. The stream is a
// temporary, so the text is flushed and the file closed before the function returns.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(PreviousGeneration, TheFolderSettingFollowsTheVaultOnlyOnceEveryCopyAndTheMoveWorked)
{
    struct Case {
        const char* name;
        bool ownDirectory;
        bool imported;
        bool copies;
        bool moves;
        bool converted;
        // Null only in rows with `converted` set: the failure branch hands it to find(), which
        // needs a real string.
        const wchar_t* told; // part of the message, or null for none
    };
    const Case cases[] = {
        {"own directory: data lands in D(v8)", true, true, true, true, true, nullptr},
        {"default layout: data lands in the data folder", false, true, true, true, true, nullptr},
        {"vault not converted", true, false, true, true, false, L"could not be converted"},
        {"a copy fails", true, true, false, true, false, L"could not be copied"},
        {"the move fails", true, true, true, false, false, L"could not be moved"},
    };
    const auto prefMgr = CAppPrefMgr::GetInstance();
    const auto prefs = prefMgr->GetPrefs();
    const fs::path home = std::getenv("HOME");
    const fs::path oldDirectory = home / "OldData";
    const fs::path newDirectory = home / "OldData(v8)";
    // "ann" must match what readCurrentUser returns below, since the case without an own directory
    // puts its old files here.
    const fs::path defaultUser = prefMgr->GetDocumentsDataFolder() / "ann";
    const PreviousGenerationSteps real = RealPreviousGenerationSteps();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both possible targets are emptied, or files copied by an earlier case would satisfy the
        // checks of this one.
        fs::remove_all(newDirectory);
        fs::remove_all(prefMgr->GetAppDataFolder() / "Files");
        // The first case leaves the setting at newDirectory, so it is cleared and the database
        // released before GetCurrentDatabasePath is read for `defaultFile`.
        prefs->SetDatabaseFolderSetting(L"");
        ASSERT_TRUE(ReleaseCurrentDatabase());
        const fs::path source = c.ownDirectory ? oldDirectory : defaultUser;
        WriteFile(source / "Files" / "17", "attachment");
        WriteFile(source / "Icons" / "1001.png", "icon");
        const fs::path defaultFile = GetCurrentDatabasePath();
        fs::remove(defaultFile);

        PreviousGenerationSteps steps;
        steps.importDatabase = [&](std::string_view) {
            // The vault file appears only on a successful import, which gives the real move
            // something to move.
            if (c.imported)
                WriteFile(defaultFile, "vault");
            return c.imported ? OldVaultImport::Imported : OldVaultImport::Failed;
        };
        steps.masterPassword = [] { return CSecretText("master"); };
        steps.askOldPassword = [](bool) { return std::optional<CSecretText>(); };
        steps.readUserDirectory = [&] { return c.ownDirectory ? PathToWide(oldDirectory) : std::wstring(); };
        steps.readCurrentUser = [] { return std::wstring(L"ann"); };
        steps.copyTree = [&](const fs::path& from, const fs::path& to) {
            // The result is an error number: EIO makes the copy fail, while 0 means success, as in
            // the second test's fake.
            return c.copies ? real.copyTree(from, to) : EIO;
        };
        // With `moves` false the real move is not called at all, so the vault stays at
        // `defaultFile`.
        steps.moveFile = [&](const fs::path& from, const fs::path& to) { return c.moves && real.moveFile(from, to); };

        CScopedRecordingUI ui;
        const ConversionStage left = ConvertPreviousGeneration(steps);
        EXPECT_EQ(left == ConversionStage::Done, c.converted);
        // A later start goes on after the vault once the vault was taken.
        if (!c.converted) {
            EXPECT_EQ(left, c.imported ? ConversionStage::VaultTaken : ConversionStage::NothingTaken);
        }
        const fs::path target = c.ownDirectory ? newDirectory : prefMgr->GetAppDataFolder();
        if (c.converted) {
            EXPECT_TRUE(ui->messages.empty());
            std::ifstream attachment(target / "Files" / "17");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(attachment), {}), "attachment");
            EXPECT_TRUE(fs::exists(target / "Icons" / "1001.png"));
        } else {
            // Must be an ASSERT, because the next line indexes the first message.
            ASSERT_EQ(ui->messages.size(), 1u);
            EXPECT_NE(ui->messages[0].args[0].find(c.told), std::wstring::npos);
        }
        if (c.ownDirectory && c.converted) {
            EXPECT_EQ(prefs->GetDatabaseFolderSetting(), PathToWide(newDirectory));
            EXPECT_TRUE(fs::exists(newDirectory / kDatabaseFileName));
            EXPECT_FALSE(fs::exists(defaultFile));
            EXPECT_EQ(GetCurrentDatabasePath(), newDirectory / kDatabaseFileName);
        } else {
            // The default folder stays in force, with the vault where it was.
            EXPECT_EQ(prefs->GetDatabaseFolderSetting(), L"");
            // After "a copy fails" the vault was imported and is still here; after "vault not
            // converted" there is none.
            EXPECT_EQ(fs::exists(defaultFile), c.imported);
        }
    }
    // Leaves the shared preferences and database at the default for whichever test runs next.
    prefs->SetDatabaseFolderSetting(L"");
    ASSERT_TRUE(ReleaseCurrentDatabase());
}

// An old vault under another password is opened with the one the person
// types for it; giving up is told as such and leaves the take-over to do.
TEST(PreviousGeneration, AnOldVaultUnderAnotherPasswordAsksForIt)
{
    struct Case {
        const char* name;
        std::vector<const char*> typed; // null: the person gave up
        ConversionStage left;
        std::vector<std::string> tried;
        std::vector<bool> asked; // `again` of each question
    };
    const Case cases[] = {
        {"the old password opens it", {"old one"}, ConversionStage::Done, {"master", "old one"}, {false}},
        {"a wrong one, then the right one", {"nope", "old one"}, ConversionStage::Done,
         {"master", "nope", "old one"}, {false, true}},
        {"given up", {nullptr}, ConversionStage::NothingTaken, {"master"}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> tried;
        std::vector<bool> asked;
        std::size_t next = 0;
        PreviousGenerationSteps steps;
        steps.importDatabase = [&](std::string_view password) {
            // Copied into a std::string, as the view need not outlive the call.
            tried.emplace_back(password);
            // "master" is refused in every case, so a question always follows. Typing "nope" and
            // then "old one" gives three tries and the `again` values false, true.
            return password == "old one" ? OldVaultImport::Imported : OldVaultImport::WrongPassword;
        };
        steps.masterPassword = [] { return CSecretText("master"); };
        steps.askOldPassword = [&](bool again) -> std::optional<CSecretText> {
            asked.push_back(again);
            // at() throws when more questions come than the case lists, so a surplus question
            // fails the test instead of reading past the end.
            const char* typed = c.typed.at(next++);
            return typed ? std::optional<CSecretText>(CSecretText(typed)) : std::nullopt;
        };
        steps.readUserDirectory = [] { return std::wstring(); };
        steps.readCurrentUser = [] { return std::wstring(L"nobody"); };
        // Copy and move report success without touching the disk, leaving the outcome to the
        // passwords alone.
        steps.copyTree = [](const fs::path&, const fs::path&) { return 0; };
        steps.moveFile = [](const fs::path&, const fs::path&) { return true; };
        CScopedRecordingUI ui;
        EXPECT_EQ(ConvertPreviousGeneration(steps), c.left);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(asked, c.asked);
        if (c.left == ConversionStage::Done) {
            EXPECT_TRUE(ui->messages.empty());
        } else {
            ASSERT_EQ(ui->messages.size(), 1u);
            EXPECT_NE(ui->messages[0].args[0].find(L"password of the old data"), std::wstring::npos);
        }
    }
}

} // namespace
