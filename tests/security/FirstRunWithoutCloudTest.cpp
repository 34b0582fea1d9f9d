#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/StartupSequence.h"
#include "app/StartupVault.h"
#include "platform/Connectivity.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/FailedAttempts.h"
#include "security/SetupWizard.h"
#include "security/UnlockAttempt.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"
#include "support/SqliteShell.h"

namespace fs = std::filesystem;
using SetupWizard::StepResult;

namespace {

constexpr UIWindowId kOkButton = 0x33;

// The platform and the main window as the start-up sees them.
class CReadyPlatform final : public IStartupPlatform, public IStartupFrame {
public:
    bool HoldSingleInstance() override { return true; }
    bool IsFontInstalled() override { return true; }
    bool InstallFont() override { return true; }
    bool HasSQLiteLibrary() override { return true; }
    bool CreateAppFonts() override { return true; }
    bool HasPreviousGeneration() override { return false; }
    bool LoadIconImageLists() override { return true; }
    void FreeIconImageLists() override {}
    void ShowAndFocus() override { shown = true; }
    void StartCloudSync(bool) override {}
    void StartWiFiSync() override {}
    void ResetIdleTimer() override {}
    bool shown = false;
};

// A person at the set-up steps and the unlock window: what they type goes
// through the steps' own rules, as the windows hand it on.
class CPerson final : public IStartupDialogs {
public:
    EmailStepResult EnterEmail() override
    {
        SetupWizard::Services services = Services();
        EXPECT_EQ(SetupWizard::SubmitEmail(services, L"Ann@Example.org "), StepResult::Unreachable);
        EXPECT_EQ(SetupWizard::ContinueWithoutCloud(services, L"Ann@Example.org "), StepResult::Next);
        return EmailStepResult::WithoutCloud;
    }
    bool SetPassword(bool, bool withoutCloud) override
    {
        SetupWizard::Services services = Services();
        services.withoutCloud = withoutCloud;
        EXPECT_EQ(SetupWizard::SubmitPassword(services, L"correct horse", L"correct horsE", L"", false),
                  StepResult::Stay);
        return SetupWizard::SubmitPassword(services, L"correct horse", L"correct horse", L"stable", false) ==
               StepResult::Next;
    }
    void SetAccountType(bool withoutCloud) override
    {
        SetupWizard::Services services = Services();
        services.withoutCloud = withoutCloud;
        EXPECT_EQ(SetupWizard::SubmitAccountType(services, syncMethod), StepResult::Next);
    }
    bool SetupComplete() override
    {
        SetupWizard::CompleteSetup(Services());
        return true;
    }
    bool Unlock() override
    {
        for (const std::wstring& entry : entries) {
            UnlockOutcome outcome;
            CUnlockAttempt(CUnlockAttempt::ProgramServices(0, false))
                .Run(UnlockPage::Text, entry, kOkButton, [&](const UnlockOutcome& result) { outcome = result; });
            outcomes.push_back(outcome);
            if (outcome.success)
                return true;
        }
        return false;
    }
    bool TwoFactor() override
    {
        ADD_FAILURE() << "no two-factor code without the service";
        return false;
    }

    static SetupWizard::Services Services() { return SetupWizard::Services::Program(); }

    int syncMethod = 3;
    std::vector<std::wstring> entries;
    std::vector<UnlockOutcome> outcomes;
};

class FirstRunWithoutCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove(prefs->GetFilePath());
        fs::create_directories(prefs->GetFilePath().parent_path());
        ASSERT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider([this] { return folder / "TarnwickDatabase.tdb"; });
        // The machine has a network; the service does not answer on it.
        SetInternetStateSource([] { return true; });
        cloud->script.SetDefault([] {
            ScriptedReply reply;
            reply.code = -2;
            reply.fromServer = false;
            return reply;
        }());
        CFailedAttempts::GetInstance().Reset();
    }
    void TearDown() override
    {
        ASSERT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider({});
        SetInternetStateSource(nullptr);
        CFailedAttempts::GetInstance().Reset();
        fs::remove(prefs->GetFilePath());
    }

    // One start of the program: a new process finds only the files.
    bool Start(CPerson& person)
    {
        if (!ReleaseCurrentDatabase())
            return false;
        CReadyPlatform platform;
        CStartupVault vault;
        CStartupSequence::Services services;
        services.platform = &platform;
        services.dialogs = &person;
        services.vault = &vault;
        services.makeProgress = [] {
            class CNoProgress final : public IStartupProgress {
            public:
                void SetText(const std::wstring&) override {}
                void Close() override {}
            };
            return std::make_unique<CNoProgress>();
        };
        services.makeFrame = [&platform]() -> IStartupFrame* { return &platform; };
        CStartupSequence sequence(std::move(services));
        return sequence.Run() && platform.shown;
    }

    CScopedFakeTime time;
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    CScratchFolder folder;
    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
};

} // namespace

// A new user whose service cannot be reached goes on without it, reaches
// the main window, and the next starts open the vault by its own check
// value alone: nothing is asked of the service.
TEST_F(FirstRunWithoutCloudTest, SetsUpLocallyAndUnlocksByTheVaultsCheckValue)
{
    CPerson newUser;
    ASSERT_TRUE(Start(newUser));
    EXPECT_EQ(prefs->GetAccountEmail(), L"ann@example.org");
    EXPECT_EQ(prefs->GetSyncMethod(), 3);
    EXPECT_EQ(prefs->GetOfflineMode(), 1);
    EXPECT_TRUE(prefs->GetSetupComplete());
    // 239 for the mistyped confirmation (the sample records, which this
    // test's exchange does not import, may speak after it).
    const std::vector<int> told = ui->MessageIds();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), 239);
    // Only the e-mail step asked the service.
    EXPECT_EQ(cloud->script.Count("CheckUser"), 1);
    EXPECT_EQ(cloud->script.Count("SaveUser") + cloud->script.Count("SaveSyncMethod"), 0);

    // The hint stayed on this computer, and "Forgot Password?" shows it
    // without asking any service.
    EXPECT_EQ(prefs->GetLocalPasswordHint(), L"stable");
    ui->messages.clear();
    const std::size_t callsAtSetUp = cloud->script.Calls().size();
    RunForgotPassword(*prefs, *cloud, [] { return true; });
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args, (std::vector<std::wstring>{LocalHintText(L"stable"), kPasswordHintCaption}));
    EXPECT_EQ(cloud->script.Calls().size(), callsAtSetUp);
    ui->messages.clear();

    // The vault file holds the e-mail and a 40-byte check value of the
    // typed password, as the sqlite3 shell reads it.
    ASSERT_TRUE(ReleaseCurrentDatabase());
    const fs::path file = folder / "TarnwickDatabase.tdb";
    EXPECT_EQ(RunSqliteShell(file, "SELECT length(KEY2), length(KEY1) > 0 FROM DATABASEINFOTABLE;"), "40|1\n");
    const auto vault = GetCurrentDatabase();
    ASSERT_TRUE(vault->ReadDatabaseInfo());
    EXPECT_TRUE(vault->CheckPassword("correct horse"));
    EXPECT_FALSE(vault->CheckPassword("correct horsE"));
    EXPECT_EQ(vault->GetUserNameText(), "ann@example.org");

    // A restore's fetch cut off by a crash left its files: the next start
    // takes them, and the restore's marker stays for the next sync.
    const fs::path staging = CAppPrefMgr::GetInstance()->GetTempFolder() / "restore-files-1";
    for (const char* left : {".restoring-1", ".restoring-1.claim", ".restore-pending"})
        std::ofstream(file.native() + left) << left;
    fs::create_directories(staging);

    // The next start: a wrong password is counted, the right one opens.
    const std::size_t callsBefore = cloud->script.Calls().size();
    ui->messages.clear();
    CPerson later;
    later.entries = {L"wrong horse", L"correct horse"};
    ASSERT_TRUE(Start(later));
    EXPECT_FALSE(fs::exists(file.native() + ".restoring-1"));
    EXPECT_FALSE(fs::exists(file.native() + ".restoring-1.claim"));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(fs::exists(file.native() + ".restore-pending"));
    ASSERT_EQ(later.outcomes.size(), 2u);
    EXPECT_TRUE(later.outcomes[0].counted);
    EXPECT_EQ(later.outcomes[0].failures, 1);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{101});
    EXPECT_TRUE(later.outcomes[1].success);
    EXPECT_EQ(prefs->GetFailedAttempts(), 0);
    EXPECT_EQ(cloud->script.Calls().size(), callsBefore);

    // A start where only wrong passwords come ends without the main window.
    CPerson stranger;
    stranger.entries = {L"battery staple", L"horse correct"};
    EXPECT_FALSE(Start(stranger));
    EXPECT_EQ(prefs->GetFailedAttempts(), 2);
}

// Local Wi-Fi sync is the other choice without the service.
TEST_F(FirstRunWithoutCloudTest, LocalWiFiSyncMayBeChosen)
{
    CPerson newUser;
    newUser.syncMethod = 2;
    ASSERT_TRUE(Start(newUser));
    EXPECT_EQ(prefs->GetSyncMethod(), 2);
    EXPECT_EQ(prefs->GetOfflineMode(), 1);
}
