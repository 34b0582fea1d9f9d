/*
 * Checks how CMainViews moves between the six views without a real window: a fake host records the
 * panes, set-ups and syncs it is asked for, and a fake editor asks the save question. A switch can
 * be held back by an unverified account, a sync method without cloud or an unsaved edit, which the
 * tests tell by the navigation mode staying put. Preferences, session flags and dialog callbacks
 * outlive a test, so the fixture sets a known state before it and clears up after it. The last
 * test calls SwitchToCloudSync directly, with scripted service replies.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "security/Activation.h"
#include "security/CloudAccountPreparation.h"
#include "app/MainViews.h"
#include "controls/ModalStack.h"
#include "controls/PasswordUpdate.h"
#include "session/SessionState.h"
#include "platform/Connectivity.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeCloudClient.h"
#include "support/RecordingUIServices.h"

namespace {

// An editor as the record, category and type editors ask: message 26 with
// Yes, No and Cancel, and a save that succeeds or fails.
class CFakeEditor {
public:
    // Returns whether the editor may be left. The counters tell the paths apart: with saveWorks
    // false, a Yes gives saves 1 and returns false, while Cancel also returns false but leaves
    // both counters at 0.
    bool PromptSaveChanges()
    {
        if (!editing)
            return true;
        switch (GetUIServices()->ShowMessage(26, UIButtons::YesNoCancel, {})) {
        case UIAnswer::Yes:
            ++saves;
            editing = !saveWorks;
            return saveWorks;
        case UIAnswer::No:
            ++discards;
            editing = false;
            return true;
        default:
            return false;
        }
    }
    bool editing = false;
    bool saveWorks = true;
    int saves = 0;
    int discards = 0;
};

// The columns as panes of a kind and two flags, with everything recorded.
class CFakeViewHost final : public IMainViewHost {
public:
    bool PlaceMiddlePane(PaneKind kind) override
    {
        if (failPlacing)
            return false;
        middle = kind;
        return true;
    }
    bool PlaceRightPane(PaneKind kind) override
    {
        if (failPlacing)
            return false;
        right = kind;
        return true;
    }
    void ShowRightColumn(bool show) override { rightColumn = show; }
    void ShowToolbarRow(bool show) override { toolbarRow = show; }
    void ReportSplitterError() override { ++splitterErrors; }
    void SetUpView(NavMode mode, int argument, std::int32_t recordDuid) override
    {
        setUps.push_back({static_cast<int>(mode), argument});
        reopened.push_back(recordDuid);
    }
    std::int32_t OpenRecordDuid() override { return openRecord; }
    bool IsEditorEditing() override { return editor.editing; }
    // Detects a save by comparing the counter around the prompt, since the returned flag is also
    // true after No. A failed save counts too and would run onSave as well.
    bool EditorMayBeLeft() override
    {
        const int saves = editor.saves;
        const bool leave = editor.PromptSaveChanges();
        if (editor.saves != saves && onSave)
            onSave();
        return leave;
    }
    void SelectNavigationRow() override { ++rowSelections; }
    int AskSwitchToCloud() override
    {
        ++switchQuestions;
        return switchAnswer;
    }
    void CloseDiscardingEdits() override { ++forcedCloses; }
    void StartCloudSync(bool full) override { syncs.push_back(full); }

    std::optional<PaneKind> middle = PaneKind::RecordList;
    std::optional<PaneKind> right = PaneKind::RecordDetails;
    bool rightColumn = true;
    bool toolbarRow = true;
    bool failPlacing = false;
    int splitterErrors = 0;
    std::vector<std::pair<int, int>> setUps;
    std::vector<std::int32_t> reopened;
    std::int32_t openRecord = 0;
    std::function<void()> onSave;
    int rowSelections = 0;
    int switchAnswer = 0;
    int switchQuestions = 0;
    int forcedCloses = 0;
    std::vector<bool> syncs;
    CFakeEditor editor;
};

class MainViewsTest : public ::testing::Test {
protected:
    // Sync method 1 and status 1 let a switch go through without the cloud offer or the activation
    // dialog; tests that want either set another value, such as method 3 or status 10.
    void SetUp() override
    {
        prefs->SetSyncMethod(1);
        prefs->SetAuthStatus(1);
        SetInternetStateSource([this] { return online; });
    }
    void TearDown() override
    {
        SetInternetStateSource({});
        // Dialog callbacks set in a test capture its local variables, which no longer exist once
        // the body has returned.
        SetPasswordUpdateDialog(nullptr);
        prefs->SetSyncMethod(0);
        prefs->SetAuthStatus(-10);
        prefs->SetKey65(0);
        prefs->SetPasswordTime(true, 0);
        prefs->SetFullSyncPending(0);
        prefs->SetKey39(0);
        // The session object outlives the test, so flags raised by a switch would otherwise be
        // seen by the next one.
        auto& session = CSessionState::GetInstance();
        session.refreshCloudViews = 0;
        session.cloudSwitchPending = 0;
        session.localDashboard = 0;
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    bool online = true;
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    CNavigationModel navigation;
    CFakeViewHost host;
    // Members are built in declaration order, so host and navigation already exist here, and they
    // are destroyed after views.
    CMainViews views{host, navigation};
};

TEST_F(MainViewsTest, EachModeLaysTheColumnsOutByItsTable)
{
    struct Case {
        NavMode mode;
        PaneKind middle;
        bool rightColumn;
        std::optional<PaneKind> right; // what the right column shows after the switch
        bool toolbarRow;
    };
    // The order of the rows matters for the expected right pane. Dashboard and Backups hide the
    // right column without placing anything there, so it still holds what came before:
    // RecordDetails from the host's start, then SettingsGeneral from the Settings row.
    const Case cases[] = {
        {NavMode::Dashboard, PaneKind::Dashboard, false, PaneKind::RecordDetails, true},
        {NavMode::Settings, PaneKind::SettingsList, true, PaneKind::SettingsGeneral, false},
        {NavMode::Backups, PaneKind::Backups, false, PaneKind::SettingsGeneral, false},
        {NavMode::Categories, PaneKind::CategoriesList, true, PaneKind::CategoryDetails, true},
        {NavMode::Types, PaneKind::TypesList, true, PaneKind::TypesDetails, true},
        {NavMode::Records, PaneKind::RecordList, true, PaneKind::RecordDetails, true},
    };
    for (const Case& c : cases) {
        const int selections = host.rowSelections;
        switch (c.mode) {
        case NavMode::Records:
            EXPECT_TRUE(views.ShowRecordsView(0));
            break;
        case NavMode::Dashboard:
            views.ShowDashboardView();
            break;
        case NavMode::Backups:
            views.ShowBackupView(false);
            break;
        case NavMode::Settings:
            views.ShowSettingsView(0);
            break;
        case NavMode::Categories:
            views.ShowCategoriesView();
            break;
        case NavMode::Types:
            views.ShowTypesView();
            break;
        }
        const int mode = static_cast<int>(c.mode);
        EXPECT_EQ(navigation.GetNavMode(), mode);
        EXPECT_EQ(prefs->GetKey65(), mode);
        EXPECT_EQ(host.middle, c.middle) << mode;
        EXPECT_EQ(host.rightColumn, c.rightColumn) << mode;
        EXPECT_EQ(host.right, c.right) << mode;
        EXPECT_EQ(host.toolbarRow, c.toolbarRow) << mode;
        // The highlighted navigation entry is the view shown.
        EXPECT_GT(host.rowSelections, selections) << mode;
        ASSERT_FALSE(host.setUps.empty());
        EXPECT_EQ(host.setUps.back().first, mode);
        // The table the switches follow says the same.
        const ViewLayout layout = LayoutOfMode(c.mode);
        EXPECT_EQ(layout.middle, c.middle);
        EXPECT_EQ(layout.rightColumn, c.rightColumn);
    }
    EXPECT_EQ(host.splitterErrors, 0);
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(MainViewsTest, SettingsPagesAuditModesAndAFailedPlacement)
{
    views.ShowSettingsView(2);
    EXPECT_EQ(host.right, PaneKind::SettingsAccount);
    EXPECT_EQ(host.setUps.back(), std::make_pair(3, 2));
    views.ShowSettingsPage(1);
    EXPECT_EQ(host.right, PaneKind::SettingsSync);
    views.ShowSettingsPage(3); // no such page
    EXPECT_EQ(host.right, PaneKind::SettingsSync);

    // The dashboard's links show an audit; the navigation row follows.
    const int selections = host.rowSelections;
    EXPECT_TRUE(views.ShowRecordsView(2));
    EXPECT_EQ(host.setUps.back(), std::make_pair(0, 2));
    EXPECT_EQ(host.rowSelections, selections + 1);
    EXPECT_EQ(CSessionState::GetInstance().refillDetailLists.load(), 1);

    // A pane that cannot be made is told once, and the mode stays set.
    host.failPlacing = true;
    // The types view has both a middle and a right pane and the host would refuse either, yet
    // splitterErrors ends at 1, not 2.
    views.ShowTypesView();
    EXPECT_EQ(host.splitterErrors, 1);
    EXPECT_EQ(navigation.GetNavMode(), 5);
}

// The records view is made anew on each return and opens the record that
// was open when it was left, asked for after a kept edit was saved (which
// may have made it); leaving another view asks nothing.
TEST_F(MainViewsTest, TheRecordsViewReopensTheRecordOpenWhenItWasLeft)
{
    // Being in mode 0 makes the next switch a departure from the records view, which is when the
    // open record is asked for.
    navigation.SetNavMode(0);
    host.openRecord = 41;
    views.ShowSettingsView(0);
    host.openRecord = 7; // whatever the records view would say now
    // A switch between two other views must not ask again, or 7 would replace the remembered 41.
    views.ShowCategoriesView();
    ASSERT_TRUE(views.ShowRecordsView(0));
    EXPECT_EQ(host.reopened.back(), 41);
    EXPECT_EQ(host.setUps.back(), std::make_pair(0, 0));

    // A new record saved on the way out is the one open.
    host.editor.editing = true;
    ui->answers = {UIAnswer::Yes};
    host.openRecord = 0;
    // openRecord is 0 until the save runs, so 52 can be remembered only if the host is asked after
    // the save question, not before it.
    host.onSave = [this] { host.openRecord = 52; };
    views.ShowTypesView();
    host.onSave = nullptr;
    EXPECT_EQ(navigation.GetNavMode(), 5);
    ASSERT_TRUE(views.ShowRecordsView(0));
    EXPECT_EQ(host.reopened.back(), 52);
    // Records again from records: the record open now.
    host.openRecord = 60;
    // The mode is already 0, so this counts as leaving the records view too: 60 is asked for and
    // used instead of the earlier 52.
    ASSERT_TRUE(views.ShowRecordsView(0));
    EXPECT_EQ(host.reopened.back(), 60);
    // The other views are told no record.
    views.ShowSettingsView(0);
    EXPECT_EQ(host.reopened.back(), 0);
}

TEST_F(MainViewsTest, UnsavedEditsAreAskedAboutBeforeAnySwitchInTheEditorModes)
{
    struct Case {
        UIAnswer answer;
        bool saveWorks;
        bool leaves;
        int saves;
        int discards;
    };
    // Yes with a failing save is the row to watch: the save is counted, but the view stays, just
    // as after Cancel.
    const Case cases[] = {
        {UIAnswer::Yes, true, true, 1, 0},
        {UIAnswer::No, true, true, 0, 1},
        {UIAnswer::Cancel, true, false, 0, 0},
        {UIAnswer::Yes, false, false, 1, 0},
    };
    for (const int mode : {0, 4, 5}) {
        for (const Case& c : cases) {
            navigation.SetNavMode(mode);
            // A new editor brings the counters back to 0; otherwise saves would add up over the
            // cases.
            host.editor = CFakeEditor{};
            host.editor.editing = true;
            host.editor.saveWorks = c.saveWorks;
            ui->answers = {c.answer};
            ui->messages.clear();
            EXPECT_TRUE(views.IsEditing());
            views.ShowDashboardView();
            EXPECT_EQ(navigation.GetNavMode(), c.leaves ? 1 : mode) << mode;
            EXPECT_EQ(ui->MessageIds(), std::vector<int>{26});
            EXPECT_EQ(host.editor.saves, c.saves);
            EXPECT_EQ(host.editor.discards, c.discards);
        }
    }
    // Outside the editor modes nothing is asked, whatever the pane holds.
    navigation.SetNavMode(3);
    host.editor.editing = true;
    ui->messages.clear();
    EXPECT_FALSE(views.IsEditing());
    EXPECT_TRUE(views.CanLeaveCurrentView());
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(MainViewsTest, DashboardAndBackupWithoutCloudSyncOfferTheSwitch)
{
    auto& session = CSessionState::GetInstance();
    // Methods 3 and 2 both bring up the offer of cloud sync: 3 is used for the dashboard, which
    // asks through the host, and 2 for the backups, which ask by message.
    prefs->SetSyncMethod(3);
    // Closed: nothing changes.
    host.switchAnswer = 2;
    views.ShowDashboardView();
    EXPECT_EQ(navigation.GetNavMode(), 0);
    // Limited mode: the dashboard without cloud.
    host.switchAnswer = kLimitedModeAnswer;
    views.ShowDashboardView();
    EXPECT_EQ(navigation.GetNavMode(), 1);
    EXPECT_EQ(session.localDashboard.load(), 1);
    EXPECT_TRUE(cloud->script.Calls().empty());
    // Switch: the flag goes and the account switches to cloud sync.
    EXPECT_TRUE(views.ShowRecordsView(0));
    host.switchAnswer = kSwitchToCloudAnswer;
    views.ShowDashboardView();
    // The records view was shown in between, so mode 1 proves a new switch to the dashboard and
    // not a leftover from limited mode.
    EXPECT_EQ(navigation.GetNavMode(), 1);
    EXPECT_EQ(session.localDashboard.load(), 0);
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 1);
    EXPECT_EQ(prefs->GetSyncMethod(), 1);

    // Backups ask message 16: No stays, Yes switches and shows them.
    prefs->SetSyncMethod(2);
    ui->answers = {UIAnswer::No};
    views.ShowBackupView(true);
    EXPECT_EQ(navigation.GetNavMode(), 1);
    // Only 16 is listed: the dashboard's offer goes through AskSwitchToCloud and leaves no
    // message.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{16});
    ui->answers = {UIAnswer::Yes};
    views.ShowBackupView(true);
    EXPECT_EQ(navigation.GetNavMode(), 2);
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 2);
    // The three questions come from the three dashboard calls; the backup calls added none.
    EXPECT_EQ(host.switchQuestions, 3);
}

TEST_F(MainViewsTest, AnUnverifiedAccountStopsEveryViewButTheRecordsAndSettingsPages)
{
    int dialogs = 0;
    // The callback holds a reference to the local counter, so it must be removed before the test
    // returns; the fixture's TearDown does not do it.
    SetActivationDialog([&] { ++dialogs; });
    prefs->SetAuthStatus(10);
    views.ShowDashboardView();
    views.ShowBackupView(true);
    views.ShowSettingsView(0);
    views.ShowCategoriesView();
    views.ShowTypesView();
    EXPECT_EQ(dialogs, 5);
    EXPECT_EQ(navigation.GetNavMode(), 0);
    views.ShowSettingsPage(1);
    EXPECT_EQ(host.right, PaneKind::SettingsSync);
    EXPECT_TRUE(views.ShowRecordsView(0));
    EXPECT_EQ(dialogs, 5);
    SetActivationDialog(nullptr);
}

TEST_F(MainViewsTest, SwitchToCloudSync)
{
    auto& session = CSessionState::GetInstance();
    // Gives the watched values a state that differs from the one after a switch, for example
    // method 3 against 1, so both a change and its absence show. Messages, request counts and
    // forcedCloses are not reset and carry on from step to step.
    const auto arrange = [&] {
        prefs->SetSyncMethod(3);
        prefs->SetPasswordTime(true, 1700000000);
        prefs->SetFullSyncPending(0);
        prefs->SetDashboardCache(L"{\"dashboard\":1}");
        prefs->SetBackupListCache(L"{\"backups\":1}");
        session.refreshCloudViews = 0;
        session.cloudSwitchPending = 0;
        host.syncs.clear();
    };
    const auto unchanged = [&] {
        EXPECT_EQ(prefs->GetSyncMethod(), 3);
        EXPECT_EQ(prefs->GetPasswordTime(true), 1700000000);
        EXPECT_EQ(prefs->GetDashboardCache(), L"{\"dashboard\":1}");
        EXPECT_EQ(session.refreshCloudViews.load(), 0);
        EXPECT_EQ(session.cloudSwitchPending.load(), 0);
        EXPECT_TRUE(host.syncs.empty());
    };

    // No Internet: message 32787 and no request.
    arrange();
    online = false;
    EXPECT_EQ(views.SwitchToCloudSync(), CloudSwitch::Unchanged);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{32787});
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 0);
    unchanged();
    online = true;

    // The account check or sign-up before it failed (told): no request.
    arrange();
    SetCloudAccountPreparation([] { return false; });
    EXPECT_EQ(views.SwitchToCloudSync(), CloudSwitch::Unchanged);
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 0);
    unchanged();
    SetCloudAccountPreparation(nullptr);

    // 0: the client has told the person; -1, no answer, is told here.
    for (const int code : {0, -1}) {
        arrange();
        ui->messages.clear();
        cloud->script.Script("SaveSyncMethod", ReplyWithCode(code));
        EXPECT_EQ(views.SwitchToCloudSync(), CloudSwitch::Unchanged) << code;
        // For 0 the list is empty, as a second message from here would repeat what the client has
        // shown; for -1 it holds 32803.
        EXPECT_EQ(ui->MessageIds(), code < 0 ? std::vector<int>{32803} : std::vector<int>{}) << code;
        unchanged();
    }

    // 2 then 1 after a confirmed password update.
    arrange();
    int updates = 0;
    SetPasswordUpdateDialog([&] {
        ++updates;
        return true;
    });
    prefs->SetKey39(1);
    // Replies are used in the order scripted: 2 leads to the update dialog, and its true sends the
    // request once more, which then gets 1.
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(2));
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(1));
    EXPECT_EQ(views.SwitchToCloudSync(), CloudSwitch::Switched);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(prefs->GetKey39(), 0);
    EXPECT_EQ(prefs->GetSyncMethod(), 1);
    EXPECT_EQ(prefs->GetPasswordTime(true), 0);
    EXPECT_EQ(prefs->GetFullSyncPending(), 1);
    EXPECT_EQ(prefs->GetDashboardCache(), L"");
    EXPECT_EQ(prefs->GetBackupListCache(), L"");
    EXPECT_EQ(session.refreshCloudViews.load(), 1);
    EXPECT_EQ(session.cloudSwitchPending.load(), 1);
    EXPECT_EQ(host.syncs, std::vector<bool>{true});
    // The loop covers the earlier refused requests as well: the method asked for is 1 whatever the
    // reply.
    for (const auto& call : cloud->script.Calls()) {
        if (call.operation == "SaveSyncMethod") {
            EXPECT_EQ(call.args, std::vector<std::wstring>{L"1"});
        }
    }

    // 8 and a cancelled update: the program closes without asking.
    arrange();
    SetPasswordUpdateDialog([] { return false; });
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(8));
    EXPECT_EQ(views.SwitchToCloudSync(), CloudSwitch::Closing);
    EXPECT_EQ(host.forcedCloses, 1);
    unchanged();

    // The update dialog ended by a lock, not by the person: nothing changes
    // and nothing closes.
    arrange();
    // Serves only as an address that identifies the dialog to the modal stack; its value is never
    // read.
    int dialog = 0;
    std::function<void()> afterTheDialogs;
    CModalStack& modals = CModalStack::Get();
    // The second handler stores the work in place of running it, so the test decides when it runs.
    modals.SetHandlers([](CModalStack::Dialog) {}, [&](std::function<void()> work) { afterTheDialogs = work; });
    // Returns false just like the cancelled update above. The difference is EndAll while the
    // dialog is open, which must lead to Unchanged and not to Closing.
    SetPasswordUpdateDialog([&] {
        EXPECT_TRUE(modals.Enter(&dialog));
        modals.EndAll(nullptr);
        modals.Exit(&dialog);
        return false;
    });
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(2));
    EXPECT_EQ(views.SwitchToCloudSync(), CloudSwitch::Unchanged);
    // Still the 1 from the cancelled update, as arrange does not reset this counter.
    EXPECT_EQ(host.forcedCloses, 1);
    unchanged();
    // Calling an empty std::function would throw, so the test stops here if no work was handed
    // over.
    ASSERT_TRUE(afterTheDialogs);
    afterTheDialogs();
    EXPECT_FALSE(modals.IsEnding());
    // The stack outlives the test while the handler refers to a local variable, so the handlers
    // are removed.
    modals.SetHandlers(nullptr, nullptr);
}

} // namespace
