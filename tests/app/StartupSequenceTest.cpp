/*
 * Runs the start-up sequence against fakes that record service calls by name, and compares the
 * recorded order with the expected one. A Script holds the preferences before the start and the
 * answers to give: Prepare writes the first part into the real preferences, and Fakes serves the
 * second while CStartupSequence::Run goes through its steps. A recording UI collects the message
 * boxes and supplies the user's answers. The preferences and the session state are shared by the
 * tests, so a new start needs SetUp before Prepare, and flags set by hand are put back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/StartupSequence.h"
#include "session/SessionState.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FileText.h"
#include "support/RecordingUIServices.h"

namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// One start-up as the fakes see it: every service call in order.
struct Script {
    // The defaults describe an ordinary start on a computer already set up, so a row names just
    // the fields that differ, as {.offline = 1} does.
    bool held = true; // no other instance runs
    // Preferences before the start.
    bool setupComplete = true;
    int offline = 0;
    int twoFactorEnabled = 0;
    int syncMethod = 3;
    bool customFolderMissing = false;
    // What the platform, the dialogs and the vault answer.
    bool fontInstalled = true;
    bool fontInstall = false;
    bool sqlite = true;
    bool appFonts = true;
    bool previous = false;
    bool email = true;
    bool withoutCloud = false; // the service could not be reached
    // In the wizard rows 7 leads to the set-password step and 1 to the account check and unlock.
    // Without the cloud a new vault must be set up whichever value stands here.
    int authAfterEmail = 7;
    bool setPassword = true;
    bool samples = false;
    bool unlock = true;
    bool twoFactor = true;
    bool convert = true;
    bool touchVault = false; // the unlock's first look makes the vault file
    int load = CDatabaseObj::kLoadOk;
    bool icons = true;
    bool frame = true;
};

// One object plays all four roles, so that calls through different interfaces land in a single
// list and their order can be compared. It is also the frame it hands out; as it lives on the
// test's stack, the sequence must not delete it.
class Fakes final : public IStartupPlatform, public IStartupDialogs, public IStartupVault, public IStartupFrame {
public:
    // The script is held by reference and must outlive the fakes. held is a copy because the exit
    // test changes it after construction.
    explicit Fakes(const Script& script) : s(script), held(script.held) {}

    bool HoldSingleInstance() override { return Log("instance", held); }
    bool IsFontInstalled() override { return Log("font", s.fontInstalled); }
    bool InstallFont() override { return Log("install font", s.fontInstall); }
    bool HasSQLiteLibrary() override { return Log("sqlite", s.sqlite); }
    bool CreateAppFonts() override { return Log("app fonts", s.appFonts); }
    // Not recorded, unlike its neighbours, so the expected lists do not depend on when or how
    // often the sequence asks.
    bool HasPreviousGeneration() override { return s.previous; }
    bool LoadIconImageLists() override { return Log("icons", s.icons); }
    void FreeIconImageLists() override { Log("free icons", true); }

    // A closed dialog returns before the preferences are touched. Otherwise the status is stored
    // first, and it need not fit the result: the no-service row leaves 1 there together with
    // WithoutCloud, and the sequence must follow the result.
    EmailStepResult EnterEmail() override
    {
        if (!Log(s.withoutCloud ? "email without cloud" : "email", s.email))
            return EmailStepResult::Closed;
        // Without the service key40 keeps what it held.
        Prefs().SetAccountEmail(L"ann@example.org");
        Prefs().SetAuthStatus(s.authAfterEmail);
        return s.withoutCloud ? EmailStepResult::WithoutCloud : EmailStepResult::Checked;
    }
    bool SetPassword(bool, bool withoutCloud) override
    {
        return Log(withoutCloud ? "set password locally" : "set password", s.setPassword);
    }
    void SetAccountType(bool withoutCloud) override
    {
        Log(withoutCloud ? "account type locally" : "account type", true);
    }
    // Stores the completed flag itself and returns whether samples are wanted. The rows for an
    // existing account do not come through here yet expect the flag afterwards, so on that path
    // the sequence has to store it.
    bool SetupComplete() override
    {
        Prefs().SetSetupComplete();
        Log("setup complete", true);
        return s.samples;
    }
    bool Unlock() override
    {
        if (s.touchVault)
            std::ofstream(GetCurrentDatabasePath()).flush();
        return Log("unlock", s.unlock);
    }
    bool TwoFactor() override { return Log("two-factor", s.twoFactor); }

    int LoadAndApplySort() override
    {
        Log("load", true);
        return s.load;
    }
    bool CreateDefaultContent() override { return Log("default content", true); }
    bool ImportSampleData() override { return Log("samples", true); }
    // A failure hands back the stage it was given, so the same work stays noted as left; success
    // returns Done. The event tells which stage came in: "convert rest" for VaultTaken, "convert"
    // otherwise.
    ConversionStage ConvertPreviousGeneration(ConversionStage from) override
    {
        Log(from == ConversionStage::VaultTaken ? "convert rest" : "convert", true);
        return s.convert ? ConversionStage::Done : from;
    }
    void CheckUser() override { Log("check user", true); }

    void ShowAndFocus() override { Log("show", true); }
    void StartCloudSync(bool full) override { Log(full ? "full sync" : "sync", true); }
    void StartWiFiSync() override { Log("wifi sync", true); }
    void ResetIdleTimer() override { Log("idle timer", true); }

    // Writes into the fakes' own list, which lets the tests see that the window closes after the
    // frame is made, or before Run returns when a later step fails.
    class Progress final : public IStartupProgress {
    public:
        explicit Progress(Fakes& fakes) : m_fakes(fakes) {}
        void SetText(const std::wstring& text) override
        {
            m_fakes.progressText = text;
            m_fakes.Log("progress", true);
        }
        void Close() override { m_fakes.Log("progress closed", true); }

    private:
        Fakes& m_fakes;
    };

    CStartupSequence::Services Services()
    {
        CStartupSequence::Services services;
        services.platform = this;
        services.dialogs = this;
        services.vault = this;
        services.makeProgress = [this] { return std::make_unique<Progress>(*this); };
        services.makeFrame = [this]() -> IStartupFrame* {
            Log("frame", s.frame);
            return s.frame ? this : nullptr;
        };
        return services;
    }

    static CINIAppPrefs& Prefs() { return *CAppPrefMgr::GetInstance()->GetPrefs(); }

    bool Log(const char* event, bool answer)
    {
        events.emplace_back(event);
        return answer;
    }

    const Script& s;
    bool held;
    Events events;
    std::wstring progressText;
};

class StartupSequenceTest : public ::testing::Test {
protected:
    // gtest runs this once per test; the table tests call it again for each row, so that what one
    // start stored does not reach the next.
    void SetUp() override
    {
        fs::remove(Fakes::Prefs().GetFilePath());
        fs::create_directories(Fakes::Prefs().GetFilePath().parent_path());
    }
    // A test that makes the configured folder must not leave it to the next.
    void TearDown() override
    {
        fs::remove(Fakes::Prefs().GetFilePath());
        fs::remove_all(ConfiguredFolder().parent_path());
    }

    static fs::path ConfiguredFolder() { return fs::path(std::getenv("HOME")) / "gone" / "vault"; }

    // Writes the set-up flag and the folder setting only when the script asks for them, and relies
    // on SetUp having removed the file otherwise. Without SetUp, a row that wants a new computer
    // could inherit the flag from the row before.
    static void Prepare(const Script& script)
    {
        CINIAppPrefs& prefs = Fakes::Prefs();
        if (script.setupComplete)
            prefs.SetSetupComplete();
        prefs.SetOfflineMode(script.offline);
        prefs.SetTwoFactorEnabled(script.twoFactorEnabled);
        prefs.SetSyncMethod(script.syncMethod);
        if (script.customFolderMissing)
            prefs.SetDatabaseFolderSetting(ConfiguredFolder().wstring());
    }
};

const Events kShown = {"progress", "load", "icons", "frame", "progress closed", "show", "sync", "idle timer"};
// The folder question has no event of its own. It falls between "sqlite" and "app fonts", which is
// why the row answered with No ends at "sqlite".
const Events kPlatform = {"instance", "font", "sqlite", "app fonts"};

Events Join(std::initializer_list<Events> parts)
{
    Events all;
    for (const Events& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Case {
    const char* name;
    Script script;
    bool started;
    Events events;
    std::vector<int> messages; // string-table ids; 0 for a text of its own
    // Read back from the preferences after Run. A refused e-mail, password or two-factor step on a
    // new computer must leave it false, so that the next start begins with the wizard again.
    bool setupCompleteAfter;
};

TEST_F(StartupSequenceTest, RunsItsStepsInOrderAndStopsAtEachFailure)
{
    // Each row lists the whole sequence of calls, so a step that is added, dropped or moved fails
    // it. Take the refused two-factor code: setupComplete is false, so the e-mail step runs;
    // status 1 leads to the account check and the unlock; twoFactorEnabled 1 asks for the code;
    // the refusal ends the run with no message, no frame and the set-up flag still false.
    const std::vector<Case> cases = {
        {"ordinary start", {}, true, Join({kPlatform, {"check user", "unlock"}, kShown}), {}, true},
        {"ordinary start offline: no account check",
         {.offline = 1},
         true,
         Join({kPlatform, {"unlock"}, kShown}),
         {},
         true},
        {"Wi-Fi sync starts after the cloud sync",
         {.syncMethod = 2},
         true,
         Join({kPlatform,
               {"check user", "unlock", "progress", "load", "icons", "frame", "progress closed", "show", "sync",
                "wifi sync", "idle timer"}}),
         {},
         true},
        {"new account: wizard, no unlock",
         {.setupComplete = false, .samples = true},
         true,
         Join({kPlatform,
               {"email", "set password", "account type", "setup complete", "default content", "samples"},
               kShown}),
         {},
         true},
        {"no service: the new vault is set up without it, whatever key40 held",
         {.setupComplete = false, .withoutCloud = true, .authAfterEmail = 1, .samples = true},
         true,
         Join({kPlatform,
               {"email without cloud", "set password locally", "account type locally", "setup complete",
                "default content", "samples"},
               kShown}),
         {},
         true},
        {"existing account on a new computer",
         {.setupComplete = false, .authAfterEmail = 1},
         true,
         Join({kPlatform, {"email", "check user", "unlock"}, kShown}),
         {},
         true},
        {"new computer with cloud sync gets the built-in items",
         {.setupComplete = false, .syncMethod = 1, .authAfterEmail = 1},
         true,
         Join({kPlatform, {"email", "check user", "unlock", "default content"}, kShown}),
         {},
         true},
        {"new computer, two-factor required and accepted",
         {.setupComplete = false, .twoFactorEnabled = 1, .authAfterEmail = 1},
         true,
         Join({kPlatform, {"email", "check user", "unlock", "two-factor"}, kShown}),
         {},
         true},
        {"new computer, two-factor code refused",
         {.setupComplete = false, .twoFactorEnabled = 1, .authAfterEmail = 1, .twoFactor = false},
         false,
         Join({kPlatform, {"email", "check user", "unlock", "two-factor"}}),
         {},
         false},
        {"two-factor is not asked on a computer set up",
         {.twoFactorEnabled = 1},
         true,
         Join({kPlatform, {"check user", "unlock"}, kShown}),
         {},
         true},
        {"new computer with the previous generation converts it",
         {.setupComplete = false, .previous = true, .authAfterEmail = 1},
         true,
         Join({kPlatform, {"email", "check user", "unlock", "convert"}, kShown}),
         {},
         true},
        {"a failed conversion still completes the set-up; the rest waits for the next start",
         {.setupComplete = false, .previous = true, .authAfterEmail = 1, .convert = false},
         true,
         Join({kPlatform, {"email", "check user", "unlock", "convert"}, kShown}),
         {},
         true},
        {"second instance", {.held = false}, false, {"instance"}, {}, true},
        {"font missing and not installable",
         {.fontInstalled = false},
         false,
         {"instance", "font", "install font"},
         {45},
         true},
        {"font installed on the way",
         {.fontInstalled = false, .fontInstall = true},
         true,
         Join({{"instance", "font", "install font", "sqlite", "app fonts", "check user", "unlock"}, kShown}),
         {},
         true},
        {"SQLite library missing", {.sqlite = false}, false, {"instance", "font", "sqlite"}, {32}, true},
        {"configured database folder missing, No",
         {.customFolderMissing = true},
         false,
         {"instance", "font", "sqlite"},
         {57},
         true},
        {"fixed fonts fail: start-up goes on",
         {.appFonts = false},
         true,
         Join({kPlatform, {"check user", "unlock"}, kShown}),
         {46},
         true},
        {"e-mail dialog refused",
         {.setupComplete = false, .email = false},
         false,
         Join({kPlatform, {"email"}}),
         {},
         false},
        {"set-password dialog refused",
         {.setupComplete = false, .setPassword = false},
         false,
         Join({kPlatform, {"email", "set password"}}),
         {},
         false},
        {"unlock refused", {.unlock = false}, false, Join({kPlatform, {"check user", "unlock"}}), {}, true},
        {"vault does not load: no window over it",
         {.load = CDatabaseObj::kLoadReadFailed},
         false,
         Join({kPlatform, {"check user", "unlock", "progress", "load", "progress closed"}}),
         {0},
         true},
        {"vault locked by another program",
         {.load = CDatabaseObj::kLoadLockTimeout},
         false,
         Join({kPlatform, {"check user", "unlock", "progress", "load", "progress closed"}}),
         {0},
         true},
        {"icons fail",
         {.icons = false},
         false,
         Join({kPlatform, {"check user", "unlock", "progress", "load", "icons", "progress closed"}}),
         {},
         true},
        {"main frame cannot be made",
         {.frame = false},
         false,
         Join({kPlatform, {"check user", "unlock", "progress", "load", "icons", "frame", "progress closed"}}),
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Prepare(c.script);
        CScopedRecordingUI ui;
        // This answer decides the row with the missing folder: message 57 is asked and the start
        // stops. The Yes side has a test of its own.
        ui->answers = {UIAnswer::No};
        Fakes fakes(c.script);
        CStartupSequence sequence(fakes.Services());
        EXPECT_EQ(sequence.Run(), c.started);
        EXPECT_EQ(fakes.events, c.events);
        EXPECT_EQ(ui->MessageIds(), c.messages);
        EXPECT_EQ(Fakes::Prefs().GetSetupComplete(), c.setupCompleteAfter);
        EXPECT_EQ(sequence.GetFrame() != nullptr, c.started);
    }
}

// The stored value is 0 for nothing left, 1 for the whole conversion and 2 for what remains once
// the vault was taken. In the third row 2 is stored and the answer is Yes, so the fake receives
// VaultTaken, logs "convert rest" and returns Done, and 0 is stored. Cancel keeps the value; No
// sets it to 0 without converting.
TEST_F(StartupSequenceTest, AConversionLeftUnfinishedIsOfferedAgainUntilDoneOrLeft)
{
    struct Start {
        const char* name;
        int leftBefore;
        UIAnswer answer;
        bool converts;
        Events events;
        int leftAfter;
    };
    const Events unlocked = {"check user", "unlock"};
    const Start starts[] = {
        {"Cancel: asked again next time", 1, UIAnswer::Cancel, true, Join({kPlatform, unlocked, kShown}), 1},
        {"Yes, and it fails again", 1, UIAnswer::Yes, false, Join({kPlatform, unlocked, {"convert"}, kShown}), 1},
        {"Yes: the files are taken where the vault was", 2, UIAnswer::Yes, true,
         Join({kPlatform, unlocked, {"convert rest"}, kShown}), 0},
        {"No: left for good", 1, UIAnswer::No, true, Join({kPlatform, unlocked, kShown}), 0},
        {"nothing left: not asked", 0, UIAnswer::Yes, true, Join({kPlatform, unlocked, kShown}), 0},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        SetUp();
        const Script script{.previous = true, .convert = start.converts};
        Prepare(script);
        Fakes::Prefs().SetPreviousConversion(start.leftBefore);
        CScopedRecordingUI ui;
        ui->answers = {start.answer};
        Fakes fakes(script);
        CStartupSequence sequence(fakes.Services());
        EXPECT_TRUE(sequence.Run());
        EXPECT_EQ(fakes.events, start.events);
        // One question when work is left and none at 0, although the previous generation is
        // present in every row.
        EXPECT_EQ(ui->messages.size(), start.leftBefore != 0 ? 1u : 0u);
        EXPECT_EQ(Fakes::Prefs().GetPreviousConversion(), start.leftAfter);
    }

    // The failed take-over at set-up is what the next start offers.
    SetUp();
    const Script first{.setupComplete = false, .previous = true, .authAfterEmail = 1, .convert = false};
    Prepare(first);
    CScopedRecordingUI ui;
    Fakes fakes(first);
    CStartupSequence sequence(fakes.Services());
    EXPECT_TRUE(sequence.Run());
    EXPECT_TRUE(Fakes::Prefs().GetSetupComplete());
    EXPECT_EQ(Fakes::Prefs().GetPreviousConversion(), 1);
}

// The unlock fake creates the vault file and then refuses. The sequence must remove that empty
// file but keep one that was there before, so emptiness alone cannot decide: it has to know
// whether the file existed when the start began.
TEST_F(StartupSequenceTest, AStartThatOpenedNothingLeavesNoEmptyVaultBehind)
{
    const fs::path vault = GetCurrentDatabasePath();
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "an empty vault that was there stays" : "the empty vault made on the way goes");
        SetUp();
        fs::create_directories(vault.parent_path());
        fs::remove(vault);
        if (existed)
            std::ofstream(vault).flush();
        const Script script{.unlock = false, .touchVault = true};
        Prepare(script);
        CScopedRecordingUI ui;
        Fakes fakes(script);
        CStartupSequence sequence(fakes.Services());
        EXPECT_FALSE(sequence.Run());
        EXPECT_EQ(fs::exists(vault), existed);
    }
    fs::remove(vault);
}

TEST_F(StartupSequenceTest, ShowsTheAccountInTheProgressWindowAndNamesALoadFailure)
{
    Script script;
    script.load = CDatabaseObj::kLoadLockTimeout;
    // The set-up is complete in this script, so the e-mail fake, which would store another
    // address, does not run and the progress text shows this one.
    Fakes::Prefs().SetAccountEmail(L"bo@example.org");
    Prepare(script);
    CScopedRecordingUI ui;
    Fakes fakes(script);
    CStartupSequence sequence(fakes.Services());
    ASSERT_FALSE(sequence.Run());
    EXPECT_EQ(fakes.progressText, L"Opening Vault of bo@example.org ...");
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_NE(ui->messages[0].args[0].find(L"held by another program"), std::wstring::npos);
    EXPECT_NE(LoadFailureText(CDatabaseObj::kLoadReadFailed, L"/v").find(L"could not be read"), std::wstring::npos);
}

TEST_F(StartupSequenceTest, AnExistingConfiguredFolderIsNotAskedAboutAndYesGoesOn)
{
    Script script;
    script.customFolderMissing = true;
    Prepare(script);
    CScopedRecordingUI ui;
    ui->answers = {UIAnswer::Yes};
    Fakes fakes(script);
    CStartupSequence yes(fakes.Services());
    EXPECT_TRUE(yes.Run());
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{57});

    // The folder setting is the same for the second start, but the folder now exists, so message
    // 57 must not come. The recorder is cleared because it still holds the one from the first
    // start.
    fs::create_directories(CAppPrefMgr::GetInstance()->GetDataFolder());
    ui->messages.clear();
    Fakes again(script);
    CStartupSequence existing(again.Services());
    EXPECT_TRUE(existing.Run());
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(StartupSequenceTest, ExitClearsFiltersWhenAskedAndOurClipboardTextAlwaysButNeverForASecondInstance)
{
    struct ExitCase {
        const char* name;
        bool heldInstance;
        bool clearFilters;
        bool clearClipboard;
        bool filtersCleared;
        bool clipboardCleared;
        bool erased = false;
    };
    // The clipboard result follows heldInstance alone, whatever clearClipboard says. Clearing the
    // filters needs three things together: a held instance, the preference switched on, and no
    // erase of the local data.
    const ExitCase cases[] = {
        // Only our own text is cleared, so it goes even with key29 off.
        {"defaults: filters cleared, our clipboard text too", true, true, false, true, true},
        {"both on", true, true, true, true, true},
        {"both off", true, false, false, false, true},
        {"second instance touches nothing", false, true, true, false, false},
        {"after an erase nothing is written, our text still goes", true, true, true, false, true, true},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CINIAppPrefs& prefs = Fakes::Prefs();
        prefs.SetClearFiltersOnExit(c.clearFilters);
        prefs.SetClearClipboardOnExit(c.clearClipboard);
        prefs.SetCategoryFilter(UidFromHex("0102030405060708"));
        prefs.SetTypeFilter(UidFromHex("1112131415161718"));
        prefs.SetKey76(L"kept");
        prefs.SetSetupComplete();
        // Taken after the last preference is stored, so a change to the file by Run or Exit shows
        // up in the comparison below.
        const std::string before = ReadWholeFile(prefs.GetFilePath());

        Script script;
        // Refusing the unlock ends Run early with no vault loaded. Exit still has to clean up as
        // long as this instance was the one held.
        script.unlock = false;
        CScopedRecordingUI ui;
        Fakes fakes(script);
        fakes.held = c.heldInstance;
        CStartupSequence sequence(fakes.Services());
        EXPECT_FALSE(sequence.Run());
        bool clipboardCleared = false;
        // Set after Run, so that it affects Exit alone, and reset straight after because the
        // session state outlives this row.
        CSessionState::GetInstance().localDataErased = c.erased ? 1 : 0;
        sequence.Exit([&] { clipboardCleared = true; });
        CSessionState::GetInstance().localDataErased = 0;

        EXPECT_EQ(clipboardCleared, c.clipboardCleared);
        if (!c.heldInstance || c.erased) {
            EXPECT_EQ(ReadWholeFile(prefs.GetFilePath()), before);
            continue;
        }
        EXPECT_EQ(prefs.GetKey76().empty(), c.filtersCleared);
        EXPECT_EQ(prefs.GetCategoryFilter() == UidFromHex("0102030405060708"), !c.filtersCleared);
        EXPECT_EQ(prefs.GetTypeFilter() == UidFromHex("1112131415161718"), !c.filtersCleared);
        // Freed last, even though this start was refused before the icons were loaded.
        EXPECT_EQ(fakes.events.back(), "free icons");
    }
}

} // namespace
