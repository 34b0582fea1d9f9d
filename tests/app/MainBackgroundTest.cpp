/*
 * Tests what the main window does around background work: how a sign-in result becomes dialogs, a
 * sync or a quit, how a favourites reply is read, and how CMainBackground starts workers and
 * passes their results on. Cloud replies are scripted by call name, and workers post their results
 * to a fake dispatch loop, so a test starts something, settles the work and then reads the
 * recorded host calls and messages. Preferences, session flags and the current vault are
 * process-wide, so the fixture sets them before a test and puts them back after it. The vault
 * tests work on a real fixture file and check the file itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../cloudsync/ShareTestSupport.h"
#include "app/MainBackground.h"
#include "cloud/CloudService.h"
#include "cloudsync/SafeRestore.h"
#include "cloudsync/Sharing.h"
#include "phonesync/PhoneSessionController.h"
#include "cloudsync/SyncDriver.h"
#include "controls/PasswordUpdate.h"
#include "controls/WorkerRegistry.h"
#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "phonesync/WiFiSync.h"
#include "platform/Connectivity.h"
#include "platform/MessageIds.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/FakeDispatchLoop.h"
#include "support/RecordingUIServices.h"
#include "support/SqliteShell.h"
#include "FakeBackgroundHost.h"

namespace fs = std::filesystem;

namespace {

// The same code can mean two things: with fromServer true the service answered it, with false it
// is a stored code, which must not start a sync.
ScriptedReply Reply(int code, bool fromServer, std::string text = {})
{
    ScriptedReply reply = ReplyWithCode(code);
    reply.fromServer = fromServer;
    reply.reply = std::move(text);
    return reply;
}

// One row of the sign-in table: the first result, the scripted answers to what may follow it, and
// what must come out.
struct LoginCase {
    const char* name;
    LoginResult first;
    bool reportErrors;
    // Results of the sign-ins repeated after an accepted password update, in order; their number
    // is also the number of repeats expected.
    std::vector<LoginResult> laterSignIns;
    // One answer for each password-update dialog: true goes on to another sign-in, false is a
    // cancel and leads to quit.
    std::vector<bool> updateAnswers;
    // Expected:
    int code;
    bool startSync;
    bool quit;
    std::vector<int> httpErrors;
    int activations;
    int updateDialogs;
};

TEST(DecideLoginOutcome, EachCodeLeadsToItsDialogsAndSync)
{
    // Traced for "2, 2, cancelled": code 2 opens the first dialog, its true leads to a second
    // sign-in that gives 2 again, and the second dialog's false ends it. That is two dialogs, one
    // repeated sign-in, final code 2 and quit. In "8 then 500" the error is told although
    // reportErrors is false, because it follows a password update the person took part in; "404
    // silent" has the same flag, no update, and tells nothing.
    const std::vector<LoginCase> cases = {
        {"transport failure", {-2, false}, true, {}, {}, -2, false, false, {}, 0, 0},
        {"signed in", {1, true}, false, {}, {}, 1, true, false, {}, 0, 0},
        {"signed in, 13", {13, true}, false, {}, {}, 13, true, false, {}, 0, 0},
        {"stored 1 starts nothing", {1, false}, true, {}, {}, 1, false, false, {}, 0, 0},
        {"stored 13 starts nothing", {13, false}, true, {}, {}, 13, false, false, {}, 0, 0},
        {"2 then 1", {2, true}, false, {{1, true}}, {true}, 1, true, false, {}, 0, 1},
        {"2, 2, cancelled", {2, true}, false, {{2, true}}, {true, false}, 2, false, true, {}, 0, 2},
        {"8 then 500 always told", {8, true}, false, {{500, true}}, {true}, 500, false, false, {500}, 0, 1},
        {"blocked", {3, true}, true, {}, {}, 3, false, false, {}, 0, 0},
        {"offline", {9, false}, true, {}, {}, 9, false, false, {}, 0, 0},
        {"not verified, dialog", {10, true}, false, {}, {}, 10, false, false, {}, 1, 0},
        {"not verified 12", {12, true}, true, {}, {}, 12, false, false, {}, 0, 0},
        {"not verified 14", {14, true}, true, {}, {}, 14, false, false, {}, 0, 0},
        {"not verified 16", {16, true}, true, {}, {}, 16, false, false, {}, 0, 0},
        {"404 reported", {404, true}, true, {}, {}, 404, false, false, {404}, 0, 0},
        {"404 silent", {404, true}, false, {}, {}, 404, false, false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> httpErrors;
        int activations = 0;
        int updateDialogs = 0;
        std::size_t signIns = 0;
        // The callbacks stand for the HTTP error message, the activation dialog, the
        // password-update dialog and the repeated sign-in. The last two read their answers with
        // at(), so a dialog or sign-in beyond the script throws and fails the test instead of
        // reading past the end.
        const LoginDialogs dialogs{
            [&](int status) { httpErrors.push_back(status); },
            [&] { ++activations; },
            [&] { return c.updateAnswers.at(static_cast<std::size_t>(updateDialogs++)); },
            [&] { return c.laterSignIns.at(signIns++); },
        };
        const LoginOutcome outcome = decideLoginOutcome(c.first, c.reportErrors, dialogs);
        EXPECT_EQ(outcome.result.code, c.code);
        EXPECT_EQ(outcome.startSync, c.startSync);
        EXPECT_EQ(outcome.quit, c.quit);
        EXPECT_EQ(httpErrors, c.httpErrors);
        EXPECT_EQ(activations, c.activations);
        EXPECT_EQ(updateDialogs, c.updateDialogs);
        // The script must be used up as well: too few repeated sign-ins would otherwise pass
        // unnoticed.
        EXPECT_EQ(signIns, c.laterSignIns.size());
    }
}

TEST(FavouritesReply, StatusCountsAndBrokenReplies)
{
    struct Case {
        const char* reply;
        bool accepted;
        std::vector<std::int32_t> duids;
    };
    // Numbers may come as JSON numbers or as strings, as in the second row, where "12" and 7 both
    // count. A status of 0 gives no ids even when some are listed. In the fourth row just -4
    // survives of five entries: "x1" is no number, 99999999999 does not fit 32 bits, one object
    // has no DUID and 5 is no object. Its count of 3 does not match the five entries, and the
    // reply is still accepted.
    const std::vector<Case> cases = {
        {R"({"status":1,"count":0})", true, {}},
        {R"({"status":"1","count":"2","ids":[{"DUID":"12"},{"DUID":7}]})", true, {12, 7}},
        {R"({"status":0,"count":2,"ids":[{"DUID":"12"}]})", false, {}},
        {R"({"status":1,"count":3,"ids":[{"DUID":"x1"},{"DUID":99999999999},{"other":1},5,{"DUID":"-4"}]})",
         true,
         {-4}},
        {R"({"status":1,"count":2,"ids":[{"DUID":"12"},{"DU)", false, {}},
        {"", false, {}},
        {R"([1,2])", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const FavouritesReply parsed = ParseFavouritesReply(c.reply);
        EXPECT_EQ(parsed.accepted, c.accepted);
        EXPECT_EQ(parsed.duids, c.duids);
    }
    // A hundred nested arrays are well-formed JSON but no favourites reply; the parser has to
    // refuse them without failing on the depth.
    EXPECT_FALSE(ParseFavouritesReply(std::string(100, '[') + std::string(100, ']')).accepted);
}

// Stands in for the phone-sync servers without opening any: starting and stopping flip a flag, and
// the two counters let a test check that discovery was suspended and resumed once each.
class CCountingWiFiSync final : public IWiFiSync {
public:
    bool IsRunning() const override { return running; }
    void StartServers() override { running = true; }
    void StopServers() override { running = false; }
    void SuspendDiscovery() override { ++suspends; }
    void ResumeDiscovery() override { ++resumes; }
    CPhoneSyncEvents& Events() override { return events; }

    bool running = false;
    int suspends = 0;
    int resumes = 0;
    CPhoneSyncEvents events;
};

// Each test starts signed in and online with cloud sync chosen, and departs from that where its
// case needs it.
class MainBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefs->SetSyncMethod(1);
        prefs->SetAuthStatus(1);
        prefs->SetOfflineMode(0);
        // Marks the favourites as already fetched, so a sign-in asks for them only in the tests
        // that set this back to 0.
        prefs->SetKey77(1);
        CAppPrefMgr::GetInstance()->m_signInStatus = 1;
        SetInternetStateSource([] { return true; });
        // Calls a test does not script are answered with 1, the code of success, so a sync runs to
        // its end unless a test says otherwise.
        cloud->script.SetDefault(ReplyWithCode(1));
    }
    void TearDown() override
    {
        // The workers are waited for first: they read the preferences, the connectivity source and
        // the session that the lines below reset, and a worker still running could change them
        // again or hold the vault released at the end.
        GetWorkerRegistry().Wait(WorkerKind::SignIn);
        GetWorkerRegistry().Wait(WorkerKind::CloudSync);
        GetWorkerRegistry().Wait(WorkerKind::SendChanges);
        GetWorkerRegistry().Wait(WorkerKind::CheckUser);
        SetInternetStateSource({});
        SetPasswordUpdateDialog(nullptr);
        InstallWiFiSync(nullptr);
        prefs->SetSyncMethod(0);
        prefs->SetAuthStatus(-10);
        prefs->SetFullSyncPending(0);
        prefs->SetPasswordTime(true, 0);
        prefs->SetKey77(0);
        CAppPrefMgr::GetInstance()->m_signInStatus = 0;
        auto& session = CSessionState::GetInstance();
        // These flags outlive the test in the session singleton; one left at 1 would make the next
        // test's completion handler act on work that test never had.
        session.receivedSharesPending = 0;
        session.reloadAfterEdit = 0;
        session.cloudSwitchPending = 0;
        session.refreshCloudViews = 0;
        session.lastSyncFailed = 0;
        // A sync worker opens the current vault over the default path; the
        // next test places its own.
        EXPECT_TRUE(ReleaseCurrentDatabase());
    }

    // Called before the checks on what a worker did, since both the worker and the results it
    // posts to the loop have to be finished by then.
    void Settle() { SettleBackgroundWork(dispatch.Loop()); }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    CScopedFakeDispatcher dispatch;
    CFakeBackgroundHost host;
    // Declared last because it is built over host, and so destroyed first, while the host, the
    // fake cloud client and the dispatcher it works with still exist.
    std::shared_ptr<CMainBackground> background = std::make_shared<CMainBackground>(host);
};

// Two presses, a further sign-in result and a third press all fall into one running sync and must
// add nothing to it.
TEST_F(MainBackgroundTest, ThreadSyncNowTwiceRunsOneSync)
{
    // The sync stays inside its first call until released, so every later
    // result and press surely meets it running, however fast the worker is.
    cloud->script.Hold("ReceiveSyncDiff");
    background->OnSyncNow();
    background->OnSyncNow();
    // Both sign-ins may answer; the first result starts the worker and the
    // second is ignored while it runs.
    GetWorkerRegistry().Wait(WorkerKind::SignIn);
    // Runs the sign-in results posted to the loop; handling them is what starts the sync worker.
    dispatch.Loop().RunPending();
    background->OnLoginCompleted({1, true}, true);
    background->OnSyncNow();
    EXPECT_TRUE(background->IsCloudSyncRunning());
    // Has to come before Settle: the worker cannot finish while its first call is held.
    cloud->script.Release("ReceiveSyncDiff");
    Settle();
    // A count of 2 here would mean that one of the later presses or results had started a sync of
    // its own.
    EXPECT_EQ(cloud->script.Count("ReceiveSyncDiff"), 1);
    EXPECT_EQ(cloud->script.Count("SendChanges"), 1);
    EXPECT_EQ(cloud->script.Count("CheckUser"), 1);
    EXPECT_FALSE(background->IsCloudSyncRunning());
    EXPECT_TRUE(host.Called("records"));
    EXPECT_TRUE(host.Called("account"));
    // The account refresh is the last call, after the records have been refreshed.
    EXPECT_EQ(host.calls.back(), "account");
}

TEST_F(MainBackgroundTest, ThreadNoSyncOfflineOrWithAStoredCode)
{
    prefs->SetOfflineMode(1);
    // Offline is refused at once, by the return value; the stored code below is found out later,
    // by the worker, after a start that returned true.
    EXPECT_FALSE(background->StartCloudSync(true));
    prefs->SetOfflineMode(0);

    // The service did not answer: the stored 1 starts neither sync nor send.
    cloud->script.Script("Login", Reply(1, false));
    ASSERT_TRUE(background->StartCloudSync(false));
    Settle();
    EXPECT_EQ(cloud->script.Count("ReceiveSyncDiff"), 0);
    // The records are refreshed although nothing was received, so the end of the worker still
    // reaches the window.
    EXPECT_EQ(host.calls.back(), "records");

    // Scripted anew because the send signs in on its own; without it the default reply would count
    // as an answer from the service and the send would go out.
    cloud->script.Script("Login", Reply(1, false));
    background->StartSendChanges();
    Settle();
    EXPECT_EQ(cloud->script.Count("SendChanges"), 0);
    EXPECT_EQ(host.calls.back(), "records");
}

// A sync that did not complete marks the strip until one does; the person
// who asked for it is told, unless the client told an HTTP error itself. An
// automatic sync tells nothing.
TEST_F(MainBackgroundTest, ThreadAFailedSyncIsToldWhenAskedForAndMarksTheStrip)
{
    // A reference to the session's flag, so each check reads what the worker left there and each
    // case can set its start value.
    auto& failed = CSessionState::GetInstance().lastSyncFailed;
    struct Case {
        const char* name;
        ScriptedReply login;
        int received; // the sync's receive
        bool asked;
        std::vector<int> told;
        bool marked;
    };
    // The one message counted below; it is expected when no answer came at all and the person had
    // asked for the sync.
    const int unreachable = kMsgServerCommunicationError;
    // The rows differ in where the sync stops and in who asked for it. Code -2 is no answer, which
    // is told when asked for and silent when automatic, yet marks the strip both times. Code 503
    // also marks it, but adds no message of this kind.
    const Case cases[] = {
        {"sign-in never answered, asked", Reply(-2, false), 1, true, {unreachable}, true},
        {"sign-in never answered, automatic", Reply(-2, false), 1, false, {}, true},
        {"HTTP error at the sign-in, asked", ReplyWithCode(503), 1, true, {}, true},
        {"receive never answered, asked", ReplyWithCode(1), -2, true, {unreachable}, true},
        {"receive refused with an HTTP error", ReplyWithCode(1), 503, true, {}, true},
        {"complete", ReplyWithCode(1), 1, true, {}, false},
        // Put off on purpose: the long step ends with a sync of its own.
        {"put off while a long step runs, asked", ReplyWithCode(1), kSyncAfterLongStep, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->messages.clear();
        // Starts unmarked, so a 1 afterwards was set by this case and not left by the one before.
        failed = 0;
        cloud->script.Script("Login", c.login);
        // With a failed sign-in the receive is not reached, and a reply scripted for it could be
        // left over for a later case.
        if (c.login.code == 1)
            cloud->script.Script("ReceiveSyncDiff", ReplyWithCode(c.received));
        ASSERT_TRUE(background->StartCloudSync(c.asked));
        Settle();
        // The HTTP errors the client tells are not ours to count.
        std::vector<int> told;
        for (const int id : ui->MessageIds())
            if (id == unreachable)
                told.push_back(id);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(failed.load(), c.marked ? 1 : 0);
    }
    // A sync put off leaves the strip as the last one that ran left it.
    ui->messages.clear();
    // The table showed that a sync put off does not set the mark; starting from 1 shows that it
    // does not clear it either.
    failed = 1;
    cloud->script.Script("Login", ReplyWithCode(1));
    cloud->script.Script("ReceiveSyncDiff", ReplyWithCode(kSyncAfterLongStep));
    ASSERT_TRUE(background->StartCloudSync(true));
    Settle();
    EXPECT_EQ(failed.load(), 1);
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(MainBackgroundTest, ThreadSendHttpErrorIsShownAndTheStripStops)
{
    // The send stops at its sign-in: the HTTP error is shown once and SendChanges is not called.
    ScriptedReply failed = ReplyWithCode(503);
    cloud->script.Script("Login", failed);
    background->StartSendChanges();
    Settle();
    EXPECT_EQ(cloud->script.Count("SendChanges"), 0);
    ASSERT_EQ(ui->messages.size(), 1u);
    // The strip is started before the sign-in is known to fail, so it must also be told to finish,
    // or it would show progress for good.
    EXPECT_EQ(host.calls.front(), "in progress");
    EXPECT_TRUE(host.Called("finished"));
}

TEST_F(MainBackgroundTest, ThreadWhileLockedResultsWaitForTheUnlock)
{
    // With method 2 received shares are announced by a message; the last part of the test switches
    // to 1, where the host's alert takes its place.
    prefs->SetSyncMethod(2);
    background->SetLocked(true);
    // The flag the completion handler looks at; with 0 there would be no shares to announce.
    CSessionState::GetInstance().receivedSharesPending = 1;
    background->OnCheckUserCompleted();
    // A send's HTTP error waits too.
    background->OnSendChangesFinished(500);
    EXPECT_TRUE(ui->messages.empty());
    // The account refresh shows no dialog and is not held back by the lock, unlike the messages.
    EXPECT_TRUE(host.Called("account"));
    // The flag is taken at once even though the message waits: from here the waiting message alone
    // carries the news, and a second completion would not announce the same shares twice.
    EXPECT_EQ(CSessionState::GetInstance().receivedSharesPending.load(), 0);

    background->SetLocked(false);
    // Both waiting results come out at the unlock in the order they arrived, the shares first and
    // the send's error second.
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages[0].id, 251);

    // Dropped when the program closes instead.
    background->SetLocked(true);
    CSessionState::GetInstance().receivedSharesPending = 1;
    background->OnCheckUserCompleted();
    background->DropWaiting();
    background->SetLocked(false);
    // Still the two from before: the dropped message does not come out at the next unlock.
    EXPECT_EQ(ui->messages.size(), 2u);

    // With cloud sync the alert, also after an unlock.
    prefs->SetSyncMethod(1);
    CSessionState::GetInstance().receivedSharesPending = 1;
    background->OnCheckUserCompleted();
    EXPECT_TRUE(host.Called("shares alert"));
}

// A code that asks for a password update must open no dialog over the locked window. The result
// waits, and the false the dialog gives after the unlock then counts as a cancel and quits.
TEST_F(MainBackgroundTest, ThreadLockedPasswordChangeWaitsThenAsks)
{
    int dialogs = 0;
    SetPasswordUpdateDialog([&] {
        ++dialogs;
        return false;
    });
    background->SetLocked(true);
    background->OnLoginCompleted({2, true}, false);
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(host.Called("quit"));
    background->SetLocked(false);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(host.Called("quit"));
}

// The dialog returns false in both cases, so its answer alone cannot tell a refusal from a lock
// that closed it. The first false comes with the window locked and must not quit; the result is
// kept and asked again at the unlock, where the second false is a real refusal.
TEST_F(MainBackgroundTest, ThreadALockThatEndsThePasswordUpdateDialogQuitsNothingAndAsksAgainAfterTheUnlock)
{
    int dialogs = 0;
    bool lockOnFirst = true;
    SetPasswordUpdateDialog([&] {
        ++dialogs;
        // The lock comes while the dialog shows and ends it unanswered.
        if (std::exchange(lockOnFirst, false))
            background->SetLocked(true);
        return false;
    });
    background->OnLoginCompleted({8, true}, false);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(host.Called("quit"));
    background->SetLocked(false);
    // Refused by the person this time.
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(host.Called("quit"));
}

TEST_F(MainBackgroundTest, ThreadFavouritesAreFetchedOncePerAccount)
{
    // Back to 0, so the next sign-in has to ask the service for the favourites.
    prefs->SetKey77(0);
    cloud->script.Script("GetAllFavouriteRecords", Reply(1, true, R"({"status":0})"));
    background->OnLoginCompleted({1, true}, false);
    Settle();
    EXPECT_EQ(prefs->GetKey77(), 0); // asked again next time

    // An accepted reply settles it even with no favourites in it: a count of 0 is an answer, a
    // status of 0 is not.
    cloud->script.Script("GetAllFavouriteRecords", Reply(1, true, R"({"status":1,"count":0})"));
    background->OnLoginCompleted({1, true}, false);
    Settle();
    EXPECT_EQ(prefs->GetKey77(), 1);

    background->OnLoginCompleted({1, true}, false);
    Settle();
    // Three sign-ins but two requests: the third found the setting at 1.
    EXPECT_EQ(cloud->script.Count("GetAllFavouriteRecords"), 2);
}

TEST_F(MainBackgroundTest, PhoneSyncEndReloadsOnlyOnSuccessAndNotWhileEditing)
{
    auto sync = std::make_shared<CCountingWiFiSync>();
    InstallWiFiSync(sync);
    // Set to 0 so that a positive value later must have been written during the phone sync.
    prefs->SetPasswordTime(true, 0);
    background->OnPhoneSyncStarted(1);
    EXPECT_TRUE(host.busy);
    EXPECT_EQ(sync->suspends, 1);

    background->OnPhoneSyncEnded(1, false);
    EXPECT_FALSE(host.busy);
    EXPECT_EQ(sync->resumes, 1);
    // The time is set although the sync ended without success, while the records are not refreshed
    // in that case.
    EXPECT_GT(prefs->GetPasswordTime(true), 0);
    EXPECT_FALSE(host.Called("records"));

    // Cleared so that the checks below see just the calls made by the next end.
    host.calls.clear();
    host.navMode = 3;
    background->OnPhoneSyncEnded(2, true);
    EXPECT_TRUE(host.Called("settings 1"));
    EXPECT_TRUE(host.Called("icons"));

    host.calls.clear();
    host.editing = true;
    background->OnPhoneSyncEnded(3, true);
    EXPECT_FALSE(host.Called("settings 1"));
    // During an edit the refresh is not done but noted, so that it can follow when the edit ends.
    EXPECT_EQ(CSessionState::GetInstance().reloadAfterEdit.load(), 1);
}

TEST_F(MainBackgroundTest, CloudSyncEndRefreshesByModeAndMarksAnEditForAReload)
{
    // Pairs a navigation mode with the list shown in it; a finished sync refreshes the one on
    // screen.
    const std::vector<std::pair<int, const char*>> modes = {{0, "records"}, {4, "categories"}, {5, "types"}};
    for (const auto& [mode, refresh] : modes) {
        host.calls.clear();
        host.navMode = mode;
        background->OnCloudSyncCompleted();
        EXPECT_TRUE(host.Called(refresh)) << mode;
        // No switch is pending in this loop, so the cloud views must be left alone.
        EXPECT_FALSE(host.Called("cloud views"));
    }
    host.calls.clear();
    host.navMode = 0;
    host.editing = true;
    // The pending switch is used up by one completed sync: the views are refreshed and the flag
    // goes back to 0.
    CSessionState::GetInstance().cloudSwitchPending = 1;
    background->OnCloudSyncCompleted();
    // The rows are collected again during an edit too (the sync may have
    // removed records they show); the edit reads the vault when it ends.
    EXPECT_TRUE(host.Called("records"));
    EXPECT_EQ(CSessionState::GetInstance().reloadAfterEdit.load(), 1);
    EXPECT_TRUE(host.Called("cloud views"));
    EXPECT_EQ(CSessionState::GetInstance().cloudSwitchPending.load(), 0);
    // Lets work started by the completions end here, while the vault and the fakes are still in
    // place.
    Settle();
}

// On the fixture vault: a pending full sync makes everything unsynced in the
// file itself before the worker starts; favourites mark known records only.
class MainBackgroundVaultTest : public MainBackgroundTest {
protected:
    void SetUp() override
    {
        std::string error;
        // Comes before the base SetUp; if the fixture vault cannot be made, the ASSERT ends SetUp
        // here and gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        MainBackgroundTest::SetUp();
    }
};

TEST_F(MainBackgroundVaultTest, FullSyncMarksTheWholeFileUnsynced)
{
    const auto path = GetCurrentDatabasePath();
    // Adds up the rows with bit 2 set in the three tables, so "0" with its line end means that no
    // record, type or category is marked as synced.
    const std::string syncedRows = "SELECT (SELECT count(*) FROM RECORDSTABLE WHERE FLAGS & 2) + (SELECT count(*) "
                                   "FROM TYPESTABLE WHERE FLAGS & 2) + (SELECT count(*) FROM CATEGORIESTABLE WHERE "
                                   "FLAGS & 2);";
    (void)RunSqliteShell(path, "UPDATE RECORDSTABLE SET FLAGS = FLAGS | 2; UPDATE TYPESTABLE SET FLAGS = FLAGS | 2; "
                               "UPDATE CATEGORIESTABLE SET FLAGS = FLAGS | 2;");
    // Makes sure there is something to reset: on a file without synced rows the final check would
    // pass with nothing done.
    ASSERT_NE(RunSqliteShell(path, syncedRows), "0\n");
    // Opened after the shell has changed the file, so the load below sees the flags just written.
    const auto vault = GetCurrentDatabase();
    ASSERT_EQ(vault->LoadAndApplySort(), CDatabaseObj::kLoadOk);
    prefs->SetFullSyncPending(1);
    // Any value but 0 would do; it shows that the reset writes this setting too.
    prefs->SetPasswordTime(true, 1234);

    // A failed sign-in starts no sync, yet the reset is done.
    background->OnLoginCompleted({-2, false}, false);
    EXPECT_EQ(prefs->GetFullSyncPending(), 0);
    EXPECT_EQ(prefs->GetPasswordTime(true), 0);
    EXPECT_EQ(RunSqliteShell(path, syncedRows), "0\n");
    EXPECT_EQ(cloud->script.Count("ReceiveSyncDiff"), 0);
}

TEST_F(MainBackgroundVaultTest, FavouritesMarkKnownRecordsAndSkipUnknown)
{
    const auto vault = GetCurrentDatabase();
    // Stays 0 while no record without the favourite mark has been found, which ends the loop at
    // the first one and lets the ASSERT below catch a fixture that has none.
    std::int32_t plain = 0;
    {
        const auto lock = vault->Lock();
        for (std::int32_t i = 0; i < vault->GetRecordList().GetCount() && plain == 0; ++i)
            if (!vault->GetRecordList().GetAt(i)->IsFavorite())
                plain = vault->GetRecordList().GetAt(i)->GetLocalId();
    }
    ASSERT_NE(plain, 0);
    // 987654 stands for a favourite the vault does not have; it is passed over and must not make
    // the call fail.
    ASSERT_TRUE(ApplyFavourites(*vault, {plain, 987654}));
    // Loads again from the file, so the check below reads what was stored and not what the call
    // changed in memory.
    ASSERT_EQ(vault->LoadAndApplySort(), CDatabaseObj::kLoadOk);
    EXPECT_TRUE(vault->GetRecordList().FindByDUID(plain)->IsFavorite());
}

} // namespace

// While a long step (an import, a restore, a password change) has the vault
// on another thread, no worker commits: favourites, a received share, a full
// sync's preparation, a pending cloud restore and a phone's commit each
// leave the file untouched and wait (or fail, for the phone) instead of
// making the step merge again.
TEST_F(MainBackgroundVaultTest, ThreadEveryWorkerCommitWaitsForALongStep)
{
    const auto vault = GetCurrentDatabase();
    ASSERT_EQ(vault->LoadAndApplySort(), CDatabaseObj::kLoadOk);
    const fs::path path = vault->GetPath();
    // Reads the whole file, so the comparison at the end notices a change anywhere in it,
    // whichever worker made it.
    const auto fileBytes = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::int32_t plain = 0;
    for (std::int32_t i = 0; i < vault->GetRecordList().GetCount() && plain == 0; ++i)
        if (!vault->GetRecordList().GetAt(i)->IsFavorite())
            plain = vault->GetRecordList().GetAt(i)->GetLocalId();
    // Held until the test ends, so the step is under way during all that the worker tries.
    const CLongStep step = vault->BeginLongStep("an import");
    ASSERT_TRUE(step);
    // Taken after the step has begun and before the worker starts, so any difference later comes
    // from the worker.
    const std::string before = fileBytes();
    prefs->SetKey77(0);
    prefs->SetFullSyncPending(1);
    cloud->script.Script("GetAllFavouriteRecords",
                         Reply(1, true, R"({"status":1,"count":1,"ids":[{"DUID":)" + std::to_string(plain) + "}]}"));
    // This file beside the vault is what marks a restore as pending. The stream is a temporary and
    // closes at the end of the statement, so the content is written before the worker looks for
    // it.
    std::ofstream(fs::path(path.native() + ".restore-pending")) << "backup-1\n";
    InstallCloudSyncDriver();
    // The first two start as the opposite of what is expected and the third as a value that is not
    // expected, so a worker that stops early cannot pass.
    bool shareStored = true;
    bool fullSyncPrepared = false;
    int restored = 0;
    bool phoneChanged = false;
    // The commits are tried from a second thread because the step is held on this one. An ASSERT
    // inside returns from the lambda alone, and the start values above then fail the checks after
    // the join.
    std::thread worker([&] {
        UpdateFavouritesOnce(*GetCloudClient(), vault.get());
        ReceivedItems items;
        ASSERT_EQ(AcceptReceivedShare("share pw", share_test::DetailsReply("share pw", {{"0", "Bank"}}, {{"0", {"v"}}}),
                                      items),
                  ShareReadResult::Read);
        shareStored = StoreReceivedShare(*vault, items);
        fullSyncPrepared = PrepareFullSync(*vault);
        restored = CCloudClient::GetInstance().ReceiveSyncDiff();
        // The callback would do the phone's change; the flag staying false shows that it was not
        // even called.
        ChangeProgramVaultFile(vault, path, [&] { return phoneChanged = true; });
    });
    // The worker writes to locals of this test, so they may be read only after the join.
    worker.join();
    SetSyncDriver({});
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(prefs->GetKey77(), 0); // asked again at the next sync
    EXPECT_FALSE(shareStored);       // stays on the service
    EXPECT_TRUE(fullSyncPrepared);   // nothing failed: it stays pending
    EXPECT_EQ(prefs->GetFullSyncPending(), 1);
    EXPECT_EQ(restored, kSyncAfterLongStep);
    EXPECT_TRUE(IsRestorePending(*vault));
    EXPECT_FALSE(phoneChanged);
    // Removed so that a later test over the same path does not find a restore pending.
    fs::remove(fs::path(path.native() + ".restore-pending"));
}
