/*
 * Drives the main window and its account, settings, sync and unlock windows over a fixture vault,
 * mostly by sending the events a user's click would cause. Each test gets a shown CMainFrame from
 * the fixture, moves through it by entries or settings rows, and reads the panes, the preferences
 * and the scripted cloud client. CModalRecorder answers modal dialogs from its queue in order, and
 * PumpUntil runs the event loop where a result comes later or from another thread. Preferences,
 * session state and the Wi-Fi sync are shared by the whole process, so what a test changes in them
 * has to be put back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

#include <wx/config.h>
#include <wx/display.h>
#include <wx/splitter.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/stattext.h>

#include "LocalCloudServer.h"
#include "cloud/CloudService.h"
#include "security/Activation.h"
#include "security/AccountTexts.h"
#include "controls/WorkerRegistry.h"
#include "controls/ProgramResources.h"
#include "security/ui/AccountViews.h"
#include "app/ui/AnchorPane.h"
#include "controls/ui/ColumnSplitter.h"
#include "records/ui/DashboardView.h"
#include "controls/ui/IconListBox.h"
#include "controls/ui/IconListCtrl.h"
#include "app/ui/MainFrame.h"
#include "records/ui/RecordsViews.h"
#include "security/ui/SettingsViews.h"
#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "phonesync/PhoneControllers.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/TestPhone.h"
#include "phonesync/ui/WiFiSyncProgressDlg.h"
#include "phonesync/WiFiSyncManager.h"
#include "platform/CivilTime.h"
#include "platform/Connectivity.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "controls/ui/FlatButton.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordToolbar.h"
#include "records/ui/RecordsWindowSetup.h"
#include "security/ui/AboutDlg.h"
#include "security/ui/AccountInfoView.h"
#include "app/ui/AccountWindows.h"
#include "security/ui/SettingsAccount.h"
#include "security/ui/SettingsGeneral.h"
#include "security/ui/SettingsListPane.h"
#include "security/ui/SettingsSync.h"
#include "security/UnlockAttempt.h"
#include "security/UnlockSheetModel.h"
#include "security/ui/UnlockDlg.h"
#include "security/ui/ActivateDlg.h"
#include "security/ui/SwitchToCloudDlg.h"
#include "storage/CurrentDatabase.h"
#include "support/FakeCloudClient.h"
#include "support/RecordingUIServices.h"
#include "support/FakeTime.h"
#include "support/LoopbackPhone.h"
#include "support/ScratchFolder.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace {

// Runs the button's handlers before it returns. The event starts at the button and, being a
// command event, travels up to the dialog. The id must belong to an existing child, as the result
// of FindWindow is used unchecked.
void Click(wxWindow& dialog, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(dialog.FindWindow(id));
    dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(event);
}

// Builds the frame afresh for each test and takes it down again. A test that closes the frame
// itself must set m_frame to null, or TearDown would use a deleted window.
class AccountWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        // This call and the next come before the frame is built, because the frame shows its
        // record list from the start.
        PrepareRecordsWindows();
        InstallAccountWindows();
        SetInternetStateSource([] { return true; });
        // Drops a placement kept in the configuration, so that an earlier window's position and
        // size do not shape this one.
        wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
        m_frame = new CMainFrame(CMainFrame::Options{1, 1});
        m_frame->SetSize(1024, 768);
        m_frame->Move(0, 0);
        m_frame->Show();
        // Showing a window takes effect through the event loop, so the tests wait until it is
        // really on the screen before they use it.
        ASSERT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
        PumpPending();
    }
    void TearDown() override
    {
        // Sheets set by a test may hold references to its local variables, which are gone by now,
        // so they are dropped first.
        CSettingsAccount::SetSheets({});
        // Destroy only marks a top-level window for deletion; the pump after it lets the deletion
        // happen. The pointer is null when the test closed the window itself.
        if (m_frame != nullptr)
            m_frame->Destroy();
        PumpPending();
        // The desktop address lookups of the Sync page.
        GetWorkerRegistry().Wait(WorkerKind::Other);
        // Runs whatever the finished workers left in the event queue before the state they may use
        // is taken away.
        PumpPending();
        SetInternetStateSource({});
        SetActivationDialog(nullptr);
        ForgetRecordsWindows();
        // The entry views write their number here, so it goes back to 0 for the next test.
        prefs->SetKey65(0);
        CSessionState::GetInstance().refreshCloudViews = 0;
        // Comes last, once the frame and the workers that could still use the vault are gone.
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }
    CAnchorPane& Anchor() { return *m_frame->GetAnchorPane(); }
    // A cast to a reference throws when the middle pane is something else, so this is for use only
    // while a settings view is shown.
    CSettingsListPane& List() { return dynamic_cast<CSettingsListPane&>(*m_frame->GetMiddlePane()); }
    // Gives null when the right pane holds another kind of page, so a test can use it both to ask
    // which page is there and to reach it.
    template <typename Page> Page* Shown() { return dynamic_cast<Page*>(m_frame->GetRightPane()); }
    CAccountInfoView& Panel() { return dynamic_cast<CAccountInfoView&>(*Anchor().GetAccountPanel()); }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CMainFrame* m_frame = nullptr;
};

TEST_F(AccountWindowsTest, EveryEntryOnTheFixtureVault)
{
    CScopedFakeCloudClient cloud;
    CModalRecorder modals;
    // The dialogs below come up only because the vault starts without cloud sync, so that start is
    // made sure of first.
    ASSERT_EQ(prefs->GetSyncMethod(), 3);
    // The records view is there from the start, with the record list.
    EXPECT_NE(m_frame->GetRecordListView(), nullptr);

    // The dashboard without cloud sync: closed, then limited mode.
    modals.answers = {{wxID_CANCEL, {}}, {CSwitchToCloudDlg::kLimitedId, {}}};
    // One answer is used for each dialog: the cancel leaves entry 0 current, and limited mode lets
    // the second choice reach entry 1.
    Anchor().ChooseEntry(1);
    EXPECT_EQ(m_frame->GetNavMode(), 0);
    Anchor().ChooseEntry(1);
    EXPECT_EQ(m_frame->GetNavMode(), 1);
    EXPECT_EQ(CSessionState::GetInstance().localDashboard.load(), 1);
    EXPECT_NE(dynamic_cast<IDashboardView*>(m_frame->GetMiddlePane()), nullptr);
    // The dashboard takes the room of two columns, so the right one is hidden; the entries 4 and 5
    // below need it back.
    EXPECT_TRUE(m_frame->GetSplitterB().IsColumnHidden(1));
    ASSERT_EQ(modals.shown.size(), 2u);
    EXPECT_EQ(modals.shown[0].caption, L"Tarnwick Dashboard");

    // Backups: No stays; Yes switches the account to cloud sync.
    modals.answers = {{wxID_NO, {}}, {wxID_YES, {}}};
    // No leaves the window on the dashboard, mode 1, where the step before had put it.
    Anchor().ChooseEntry(2);
    EXPECT_EQ(m_frame->GetNavMode(), 1);
    Anchor().ChooseEntry(2);
    EXPECT_EQ(m_frame->GetNavMode(), 2);
    // Yes turns method 3 into 1 here, tells the service exactly once and renews the text in the
    // account panel, with no refresh by the test.
    EXPECT_EQ(prefs->GetSyncMethod(), 1);
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 1);
    EXPECT_EQ(Panel().GetSyncMethodText(), "Cloud Sync");

    Anchor().ChooseEntry(3);
    EXPECT_NE(dynamic_cast<CSettingsGeneral*>(m_frame->GetRightPane()), nullptr);
    // The categories and types views: their list, and their editor showing
    // the list's first item.
    for (const int entry : {4, 5}) {
        Anchor().ChooseEntry(entry);
        EXPECT_EQ(m_frame->GetNavMode(), entry);
        EXPECT_EQ(prefs->GetKey65(), entry);
        EXPECT_FALSE(m_frame->GetSplitterB().IsColumnHidden(1));
        auto* list = dynamic_cast<IItemsListView*>(m_frame->GetMiddlePane());
        ASSERT_NE(list, nullptr);
        EXPECT_NE(list->GetSelectedItem(), nullptr);
        // The pane on the right has to answer to both interfaces, as a details view and as an
        // editor.
        EXPECT_NE(dynamic_cast<IItemDetailsView*>(m_frame->GetRightPane()), nullptr);
        EXPECT_NE(dynamic_cast<IItemEditorView*>(m_frame->GetRightPane()), nullptr);
    }
    Anchor().ChooseEntry(0);
    EXPECT_EQ(m_frame->GetNavMode(), 0);
    EXPECT_NE(m_frame->GetRecordListView(), nullptr);
    EXPECT_TRUE(m_frame->GetToolbarRow()->IsShown());
    EXPECT_EQ(Anchor().GetEntryList()->GetSelection(), 0);
    // The Yes above changed the shared preferences, so the method goes back to 3 for later tests.
    prefs->SetSyncMethod(3);
}

TEST_F(AccountWindowsTest, TheRecordsViewComesBackWholeAfterAnyViewInAnyOrder)
{
    CScopedFakeCloudClient cloud;
    CModalRecorder modals;
    // Settings, dashboard, categories, types and the records view itself, in
    // several orders; after each visit the records view is chosen again.
    const int visits[] = {3, 1, 0, 4, 5, 3};
    // Entry 0 is among the visits, so choosing the records view while it is already shown is
    // covered, and entry 3 comes twice to catch a view that returns only once.
    for (const int entry : visits) {
        // Only the dashboard asks a question on this vault, so an answer is queued for that visit
        // alone; one queued for another entry would be left for a later dialog.
        if (entry == 1)
            modals.answers.push_back({CSwitchToCloudDlg::kLimitedId, {}});
        Anchor().ChooseEntry(entry);
        ASSERT_EQ(m_frame->GetNavMode(), entry);
        EXPECT_EQ(Anchor().GetEntryList()->GetSelection(), entry);
        Anchor().ChooseEntry(0);
        ASSERT_EQ(m_frame->GetNavMode(), 0) << "after entry " << entry;
        EXPECT_EQ(Anchor().GetEntryList()->GetSelection(), 0);

        auto* list = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
        auto* form = dynamic_cast<CRecordDetailsForm*>(m_frame->GetRightPane());
        ASSERT_NE(list, nullptr) << "after entry " << entry;
        ASSERT_NE(form, nullptr) << "after entry " << entry;
        // The frame's own idea of its details view must be the form in the pane, not one from
        // before the visit.
        EXPECT_EQ(m_frame->GetRecordDetailsView(), form);
        // The form shows the list's record with its fields.
        CRecord* record = list->GetCurrentRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(form->GetRecord(), record);
        // Compares the text in the form with the record itself, so a form that knows its record
        // but was never filled is noticed.
        EXPECT_EQ(form->ReadRows().description, record->GetFieldValue(0).GetText());
        EXPECT_TRUE(form->IsShown());
    }
    // A sash moved while the dashboard fills the columns keeps the list's
    // and the details' widths; the window's minimum fits on the screen.
    const PaneWidths widths = m_frame->GetLayout().Widths();
    // The widths were read while the list and the form were showing; they are compared after the
    // dashboard has taken over the columns.
    modals.answers.push_back({CSwitchToCloudDlg::kLimitedId, {}});
    Anchor().ChooseEntry(1);
    ASSERT_EQ(m_frame->GetNavMode(), 1);
    // Sends the notice of a moved sash without moving it. A handler that stored the column sizes
    // now would replace the saved widths with those of the dashboard.
    wxSplitterEvent moved(wxEVT_SPLITTER_SASH_POS_CHANGED, &m_frame->GetSplitterA());
    m_frame->GetSplitterA().GetEventHandler()->ProcessEvent(moved);
    PumpPending();
    EXPECT_EQ(m_frame->GetLayout().Widths().middle, widths.middle);
    EXPECT_EQ(m_frame->GetLayout().Widths().right, widths.right);
    // The unsigned suffix picks the constructor that takes a display index; a plain 0 could also
    // be read as a null window pointer.
    EXPECT_LE(m_frame->GetMinSize().x, wxDisplay(0u).GetClientArea().width);
    Anchor().ChooseEntry(0);

    // Add works on the form that came back and drives the toolbar under it.
    m_frame->NewItem();
    auto* form = dynamic_cast<CRecordDetailsForm*>(m_frame->GetRightPane());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->IsEditing());
    auto* toolbar = dynamic_cast<CRecordToolbar*>(m_frame->GetToolbarRow());
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->GetButton(CRecordToolbar::kSaveId)->IsShown());
    // Ends the editing of the new record, so the form is not left in edit mode when the dashboard
    // is chosen next.
    form->LeaveEditMode();
    EXPECT_FALSE(form->IsEditing());

    // The dashboard's "View & Fix" shows a review list: the records entry
    // is the one highlighted.
    modals.answers.push_back({CSwitchToCloudDlg::kLimitedId, {}});
    Anchor().ChooseEntry(1);
    ASSERT_EQ(m_frame->GetNavMode(), 1);
    // The argument comes back as the list's audit mode, so 2 is expected from GetAuditMode below,
    // while the plain records view is asked for with 0.
    EXPECT_TRUE(m_frame->ShowRecordsView(2));
    EXPECT_EQ(Anchor().GetEntryList()->GetSelection(), 0);
    ASSERT_NE(m_frame->GetRecordListView(), nullptr);
    EXPECT_EQ(m_frame->GetRecordListView()->GetAuditMode(), 2);
    // An answer left over would mean that a visit to the dashboard did not ask its question.
    EXPECT_TRUE(modals.answers.empty());
}

TEST_F(AccountWindowsTest, TheAccountPanelShowsTheAccountAndOpensItsSettings)
{
    EXPECT_EQ(Panel().GetEmailText(), wxString(kFixtureEmail));
    const int method = prefs->GetSyncMethod();
    // The values 0 and 9 name no method and share one text, so a number outside 1 to 3 is shown as
    // "Not Set" and not as a blank.
    for (const auto& [value, text] : {std::pair{1, "Cloud Sync"}, std::pair{2, "WiFi Sync"}, std::pair{3, "No Sync"},
                                      std::pair{0, "Not Set"}, std::pair{9, "Not Set"}}) {
        prefs->SetSyncMethod(value);
        // The panel is told to read the preferences again, since the test changed them directly.
        m_frame->RefreshNavigationPane();
        EXPECT_EQ(Panel().GetSyncMethodText(), text) << value;
    }
    prefs->SetSyncMethod(method);

    // A click on the e-mail text opens the Account page.
    auto* email = Panel().FindWindow(CAccountInfoView::kEmailId);
    ASSERT_NE(email, nullptr);
    // The text reacts to the mouse button and not to a command, so the event is sent straight to
    // that child window.
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(email);
    email->GetEventHandler()->ProcessEvent(click);
    // The page may open only after the click's handler has returned, so the loop runs until the
    // frame reports the settings entry.
    EXPECT_TRUE(PumpUntil([&] { return m_frame->GetNavMode() == 3; }));
    EXPECT_NE(dynamic_cast<CSettingsAccount*>(m_frame->GetRightPane()), nullptr);
    EXPECT_FALSE(m_frame->GetToolbarRow()->IsShown());
    EXPECT_EQ(Anchor().GetEntryList()->GetSelection(), 3);
}

TEST_F(AccountWindowsTest, AboutBoxVersionAndCopyright)
{
    const CScopedFakeTime time(CivilToSeconds(2012, 3, 1, 0, 0, 0) * 1'000'000'000);
    CAboutDlg dialog(m_frame);
    EXPECT_EQ(dialog.GetTitle(), "About Tarnwick");
    EXPECT_EQ(dialog.GetVersionText(), TW_VERSION_TEXT);
    EXPECT_TRUE(dialog.GetCopyrightText().EndsWith("2016 Fernhollow. All rights reserved."));
    CModalRecorder modals;
    m_frame->OnAbout();
    // The count is asserted before the first element is used, because an EXPECT would go on and
    // read an empty list.
    ASSERT_EQ(modals.shown.size(), 1u);
    EXPECT_EQ(modals.shown[0].caption, L"About Tarnwick");
}

TEST_F(AccountWindowsTest, SwitchToCloudEndsWithTheButtonsId)
{
    // The casts give the list one element type, so the loop variable is a plain int that can be
    // compared with the dialog's result.
    for (const int id :
         {static_cast<int>(CSwitchToCloudDlg::kSwitchId), static_cast<int>(CSwitchToCloudDlg::kLimitedId)}) {
        CSwitchToCloudDlg dialog(m_frame);
        // ShowModal blocks, so the click is queued beforehand and runs inside the dialog's own
        // event loop. The id is copied, while the dialog is reached by reference and outlives the
        // call.
        dialog.CallAfter([&dialog, id] { Click(dialog, id); });
        EXPECT_EQ(dialog.ShowModal(), id);
    }
}

TEST_F(AccountWindowsTest, ActivationStaysUntilTheAddressIsVerified)
{
    CScopedFakeCloudClient cloud;
    // The three checks use these replies in order: 10 means still unverified and stays silent, -2
    // stays with a message, and 1 closes the dialog.
    cloud->script.Script("CheckUser", ReplyWithCode(10));
    cloud->script.Script("CheckUser", ReplyWithCode(-2)); // no reply: stays, told
    cloud->script.Script("CheckUser", ReplyWithCode(1));
    CScopedRecordingUI told;
    CActivateDlg dialog(m_frame, [this] { m_frame->StartCloudSync(true); });
    EXPECT_EQ(dialog.GetExplanation(),
              wxString(L"Your application is in read only mode. You will receive an email with an activation link, "
                       L"to validate your email :\n\n") +
                  kFixtureEmail);
    bool stillOpen = false;
    // All four clicks run in one queued call. The state is noted after the second check and before
    // the third, the last moment at which the dialog should still be open.
    dialog.CallAfter([&] {
        Click(dialog, CActivateDlg::kResendId);
        Click(dialog, CActivateDlg::kActivatedId);
        Click(dialog, CActivateDlg::kActivatedId);
        stillOpen = dialog.IsShown() && dialog.IsModal();
        Click(dialog, CActivateDlg::kActivatedId);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(stillOpen);
    // The mail is asked for once, and each press of the other button makes one check, so there is
    // no check that the user did not start.
    EXPECT_EQ(cloud->script.Operations(),
              (std::vector<std::string>{"ResendActivationMail", "CheckUser", "CheckUser", "CheckUser"}));
    // One message for three checks: only the missing reply is told to the user.
    ASSERT_EQ(told->messages.size(), 1u);
    EXPECT_EQ(told->messages[0].args.at(0), kActivationCheckFailedText);

    // CheckActivation shows it for an unverified account.
    prefs->SetAuthStatus(10);
    CModalRecorder modals;
    EXPECT_TRUE(CheckActivation());
    ASSERT_EQ(modals.shown.size(), 1u);
    EXPECT_EQ(modals.shown[0].caption, L"Tarnwick Vault");
    EXPECT_EQ(modals.shown[0].kind, L"wxDialog");
    // Puts the status back, so that later tests do not meet an unverified account.
    prefs->SetAuthStatus(-10);
}

// Scrolled from top to bottom and back, on every sync method, the General
// page makes the toolkit log nothing (a test fails on any critical line).
TEST_F(AccountWindowsTest, ScrollingTheGeneralPageLogsNothing)
{
    for (const int method : {3, 1}) {
        prefs->SetSyncMethod(method);
        m_frame->ShowSettingsView(0);
        auto* page = Shown<CSettingsGeneral>();
        ASSERT_NE(page, nullptr);
        int width = 0, height = 0;
        page->GetVirtualSize(&width, &height);
        // If the whole page fitted in the window, the scrolling below would do nothing and the
        // test would pass without testing.
        ASSERT_GT(height, page->GetClientSize().y) << "the page must scroll";
        // Ten steps, from 0 to 36 scroll units. The pending events run after each one, so that
        // every position is really painted.
        for (int y = 0; y < 40; y += 4) {
            page->Scroll(0, y);
            PumpPending();
        }
        page->Scroll(0, 0);
        PumpPending();
        (void)m_frame->ShowRecordsView(0);
        // The window goes back to the records view between rounds, so ShowSettingsView has to
        // bring the page up again under the next method.
        PumpPending();
    }
    prefs->SetSyncMethod(3);
}

TEST_F(AccountWindowsTest, SettingsRowsSwitchPages)
{
    m_frame->ShowSettingsView(0);
    ASSERT_NE(Shown<CSettingsGeneral>(), nullptr);
    EXPECT_EQ(List().GetCurrentPage(), 0);
    EXPECT_EQ(List().GetList()->GetSelectedRow(), 0);

    // The rows stand for General at 0, Sync at 1 and Account at 2, and a click has to move both
    // the page and the selected row.
    List().OnRowClicked(1);
    ASSERT_NE(Shown<CSettingsSync>(), nullptr);
    EXPECT_EQ(List().GetList()->GetSelectedRow(), 1);
    // The current row again: the page stays as it is.
    wxWindow* page = m_frame->GetRightPane();
    // The pointer taken before these clicks shows that the page was not rebuilt. Row -1 is a click
    // that hits no row and must change nothing either.
    List().OnRowClicked(1);
    List().OnRowClicked(-1);
    EXPECT_EQ(m_frame->GetRightPane(), page);
    EXPECT_EQ(List().GetList()->GetSelectedRow(), 1);

    List().OnRowClicked(2);
    ASSERT_NE(Shown<CSettingsAccount>(), nullptr);
    // "Change Sync" shows the Sync page and moves the selection there.
    auto* link = m_frame->GetRightPane()->FindWindow(CSettingsAccount::kChangeSyncId);
    ASSERT_NE(link, nullptr);
    wxHyperlinkEvent click(link, link->GetId(), "");
    link->GetEventHandler()->ProcessEvent(click);
    // The link sits on the page that is being replaced, so the switch is waited for and not
    // expected as soon as the handler returns.
    EXPECT_TRUE(PumpUntil([&] { return Shown<CSettingsSync>() != nullptr; }));
    EXPECT_EQ(List().GetCurrentPage(), 1);
    EXPECT_EQ(List().GetList()->GetSelectedRow(), 1);
}

TEST_F(AccountWindowsTest, AutoLockMinutesAreCheckedWhenTheEditIsLeft)
{
    m_frame->ShowSettingsView(0);
    prefs->SetAutoLockMinutes(15);
    auto* minutes = dynamic_cast<wxTextCtrl*>(m_frame->GetRightPane()->FindWindow(CSettingsGeneral::kMinutesId));
    ASSERT_NE(minutes, nullptr);
    // ChangeValue sends no text event, so nothing reacts to the typing itself and the check runs
    // on the lost focus alone.
    const auto leave = [&](const wxString& typed) {
        minutes->ChangeValue(typed);
        wxFocusEvent lost(wxEVT_KILL_FOCUS, minutes->GetId());
        lost.SetEventObject(minutes);
        minutes->GetEventHandler()->ProcessEvent(lost);
    };
    // A zero is not taken: the stored 15 stays, and the typed text is left standing in the edit.
    leave("0");
    EXPECT_EQ(prefs->GetAutoLockMinutes(), 15);
    EXPECT_EQ(minutes->GetValue(), "0");
    // An empty edit is different from a zero. It becomes 1, both in the preferences and in the
    // edit.
    leave("");
    EXPECT_EQ(prefs->GetAutoLockMinutes(), 1);
    EXPECT_EQ(minutes->GetValue(), "1");
    prefs->SetAutoLockMinutes(10);
}

TEST_F(AccountWindowsTest, ACancelledUnlockNeverOpensTheChangeSheet)
{
    m_frame->ShowSettingsView(0);
    List().OnRowClicked(2);
    auto* page = Shown<CSettingsAccount>();
    ASSERT_NE(page, nullptr);
    // The sheet reads this variable by reference at each call, so changing it between the two
    // attempts changes what the user seems to have answered.
    UnlockSheetResult answer = UnlockSheetResult::Cancel;
    int unlocks = 0, changes = 0;
    // The first function plays the unlock sheet and returns its result; the second plays the
    // change sheet and only counts that it was opened.
    CSettingsAccount::SetSheets({[&](wxWindow* owner) {
                                     EXPECT_EQ(owner, page);
                                     ++unlocks;
                                     return answer;
                                 },
                                 [&](wxWindow*) { ++changes; }});
    page->OnChangePassword();
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(changes, 0);
    answer = UnlockSheetResult::Ok;
    // The same page is asked again, now with a successful unlock, which shows that the cancel
    // before did not leave it stuck.
    page->OnChangePassword();
    EXPECT_EQ(changes, 1);
}

TEST_F(AccountWindowsTest, SyncPageShowsTheMethodModesAndTheAddressFromAThread)
{
    m_frame->ShowSettingsView(0);
    prefs->SetSyncMethod(2);
    // The value -1 for the next sync selects the first of the next-mode buttons, which is also
    // enabled because the method is Wi-Fi.
    prefs->SetSyncMode(true, -1);
    List().OnRowClicked(1);
    auto* page = Shown<CSettingsSync>();
    ASSERT_NE(page, nullptr);
    // Looks the button up at each use, so the checks after the refused switch read the current
    // state and not a remembered one.
    const auto radio = [&](int id) { return dynamic_cast<wxRadioButton*>(page->FindWindow(id)); };
    EXPECT_TRUE(radio(CSettingsSync::kWiFiId)->GetValue());
    EXPECT_FALSE(radio(CSettingsSync::kCloudId)->GetValue());
    EXPECT_TRUE(radio(CSettingsSync::kFirstNextModeId)->GetValue());
    EXPECT_TRUE(radio(CSettingsSync::kFirstNextModeId)->IsEnabled());

    // A refused switch (the service says no) leaves the radios as they were.
    CScopedFakeCloudClient cloud;
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(0));
    // Code 0 is the service's no. The click asks for another method, and the buttons must still
    // show Wi-Fi afterwards.
    page->OnMethodClicked(CSettingsSync::kNoSyncId);
    EXPECT_TRUE(radio(CSettingsSync::kWiFiId)->GetValue());
    EXPECT_FALSE(radio(CSettingsSync::kNoSyncId)->GetValue());

    // The page starts with the bare label and a worker thread supplies the address, so the loop
    // runs until something follows the label.
    EXPECT_TRUE(PumpUntil([&] { return page->GetAddressText() != "Desktop's IP address is "; }));
    prefs->SetSyncMethod(3);
    prefs->SetSyncMode(true, 2);
}

TEST_F(AccountWindowsTest, TheSyncPageStartsAndStopsThePhoneServersAndTheCloseStopsThem)
{
    // Installed before the settings page is used, so that the page starts and stops this sync,
    // which listens on the loopback net only.
    InstallWiFiSync(MakeProgramWiFiSync(nullptr, {}, LoopbackSyncNet()));
    const auto sync = GetWiFiSync();
    CModalRecorder modals;
    CScopedFakeCloudClient cloud;
    // Every operation without a script of its own gets code 1, so the changes of method below are
    // accepted however often the service is asked.
    cloud->script.SetDefault(ReplyWithCode(1));
    m_frame->ShowSettingsView(0);
    List().OnRowClicked(1);
    auto* page = Shown<CSettingsSync>();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(sync->IsRunning());

    page->OnMethodClicked(CSettingsSync::kWiFiId);
    EXPECT_EQ(prefs->GetSyncMethod(), 2);
    ASSERT_TRUE(sync->IsRunning());

    // Another method stops the servers; Wi-Fi again starts them, and the
    // window's close stops them.
    page = Shown<CSettingsSync>();
    // The page is fetched again above, so the clicks go to the pane shown after the first switch
    // and not to one that may have been replaced.
    page->OnMethodClicked(CSettingsSync::kNoSyncId);
    EXPECT_FALSE(sync->IsRunning());
    page->OnMethodClicked(CSettingsSync::kWiFiId);
    EXPECT_TRUE(sync->IsRunning());
    // A forced close cannot be refused by a handler. The servers stop in the course of the close,
    // hence the pump.
    m_frame->Close(true);
    EXPECT_TRUE(PumpUntil([&] { return !sync->IsRunning(); }));
    // The closed frame deletes itself, so TearDown must not destroy it a second time.
    m_frame = nullptr;
    InstallWiFiSync(nullptr);
    prefs->SetSyncMethod(3);
    // Waits for backup work that may still be running, as the fixture releases the vault right
    // after this.
    GetWorkerRegistry().Wait(WorkerKind::Backup);
}

TEST_F(AccountWindowsTest, ARecordAPhoneSyncWroteToTheVaultAppearsInTheListAfterItsEnd)
{
    InstallWiFiSync(MakeProgramWiFiSync(nullptr, {}, LoopbackSyncNet()));
    const auto sync = GetWiFiSync();
    CModalRecorder modals;
    m_frame->StartWiFiSync();
    ASSERT_TRUE(sync->IsRunning());
    auto* list = dynamic_cast<CRecordListPane*>(m_frame->GetRecordListView());
    ASSERT_NE(list, nullptr);
    const std::size_t rows = list->GetRowCount();
    const auto shared = GetCurrentDatabase();
    const std::int32_t before = shared->GetRecordList().GetCount();

    // The sync's own copy of the vault gets the phone's record and writes it,
    // as a committed sync does; the window's copy knows nothing of it yet.
    {
        // A second object over the same file, with its own records in memory. What it inserts
        // reaches the file but not the shared database.
        CDatabaseObj phoneSync(GetCurrentDatabasePath());
        phoneSync.SetMasterPassword(kFixturePassword);
        ASSERT_EQ(phoneSync.Load(), CDatabaseObj::kLoadOk);
        // Copies an existing record to get valid fields, then clears its local id and uid so that
        // it goes in as a new record and not as the one it was copied from.
        auto added = std::make_unique<CRecord>(*phoneSync.GetRecordList().GetRecordAt(0));
        added->SetLocalId(0);
        added->SetUid({});
        ASSERT_TRUE(added->SetFieldValue(0, L"Added on the phone"));
        ASSERT_TRUE(phoneSync.InsertRecord(added));
    }
    // The window's copy is still the old one here, so the row that appears later can only come
    // from the reading done after the sync.
    EXPECT_EQ(shared->GetRecordList().GetCount(), before);

    // Plays the two events of one sync under the same number; true marks it as having succeeded,
    // and the list is read again after it.
    sync->Events().NotifyStarted(41);
    sync->Events().NotifyEnded(41, true);
    // The refresh goes through the event loop, so the new row is waited for. The count is the old
    // one plus exactly one, so a doubled row would fail too.
    ASSERT_TRUE(PumpUntil([&] { return list->GetRowCount() == rows + 1; }));
    EXPECT_EQ(shared->GetRecordList().GetCount(), before + 1);
    bool found = false;
    for (std::int32_t i = 0; i < shared->GetRecordList().GetCount(); ++i)
        found = found || shared->GetRecordList().GetRecordAt(i)->GetFieldValue(0).GetText() == L"Added on the phone";
    EXPECT_TRUE(found);
    InstallWiFiSync(nullptr);
}

// A real progress window that keeps every text it was given.
class CRecordedProgressView final : public ISyncProgressView {
public:
    // Takes over the real window but only refers to the list of texts, which must therefore
    // outlive every view made with it.
    CRecordedProgressView(std::unique_ptr<ISyncProgressView> view, std::vector<std::wstring>& texts)
        : m_view(std::move(view)), m_texts(texts)
    {
    }
    void ShowText(const std::wstring& text) override
    {
        m_texts.push_back(text);
        m_view->ShowText(text);
    }
    void ShowTitle(const std::wstring& title) override { m_view->ShowTitle(title); }
    void ShowFailure() override { m_view->ShowFailure(); }
    void Close() override { m_view->Close(); }

private:
    std::unique_ptr<ISyncProgressView> m_view;
    std::vector<std::wstring>& m_texts;
};

TEST_F(AccountWindowsTest, ANewUserTurnsOnWiFiSyncAndAPhoneRecordAppearsInTheList)
{
    CScratchFolder phoneFiles;
    std::vector<std::wstring> texts;
    int windows = 0;
    // The factory runs once for each progress window, so the counter tells how many were opened.
    // Its captures are locals of this test, and the sync that uses them is uninstalled before the
    // test ends.
    const auto progress = std::make_shared<CSyncProgressWindows>([&](const SyncProgressModel& model) {
        ++windows;
        return std::make_unique<CRecordedProgressView>(MakeWiFiSyncProgressView(model), texts);
    });
    InstallWiFiSync(MakeProgramWiFiSync(progress, {}, LoopbackSyncNet()));
    const auto sync = GetWiFiSync();
    CModalRecorder modals; // the icon lists, which the test has not, are read again after the sync
    CScopedFakeCloudClient cloud;
    cloud->script.SetDefault(ReplyWithCode(1));

    // Settings, Sync, "Local Wi-Fi sync only"; the next sync merges both ways.
    m_frame->ShowSettingsView(0);
    List().OnRowClicked(1);
    Shown<CSettingsSync>()->OnMethodClicked(CSettingsSync::kWiFiId);
    ASSERT_TRUE(sync->IsRunning());
    // Set after the click on the method, so that the value stands when the sync starts. It counts
    // for the next sync only, as the check of both modes near the end shows.
    prefs->SetSyncMode(true, 2);
    Anchor().ChooseEntry(0);
    ASSERT_EQ(m_frame->GetNavMode(), 0);
    auto* list = dynamic_cast<CRecordListPane*>(m_frame->GetRecordListView());
    ASSERT_NE(list, nullptr);
    const std::size_t rows = list->GetRowCount();

    // The phone's database: the vault's check value and one record of its own.
    const auto shared = GetCurrentDatabase();
    const Bytes check = shared->GetPasswordCheckValue();
    PhoneDbSpec spec;
    spec.deletedWithTime = true;
    spec.Add("DATABASEINFOTABLE",
             {"Phone", 9, RawBlob({check.Data(), check.Data() + check.Length()}), nullptr, 1.5, "a", "b"});
    RecordRow row;
    row.uid = "00000000000ABCDE";
    row.duid = 777777;
    row.values[0] = "Added on the phone";
    row.modTime = 300;
    spec.Add("RECORDSTABLE", row.ToJson());
    const auto db = phoneFiles / "phone.db";
    ASSERT_TRUE(MakePhoneDb(db, spec));
    const auto scriptPath = phoneFiles / "script.json";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the phone reads it.
    std::ofstream(scriptPath) << Json{{"platform", "iphone"},
                                      {"version", "8.3.2"},
                                      {"db", db.string()},
                                      {"out", (phoneFiles / "out").string()}}
                                     .dump();

    // The port is asked from the running listener, since the phone has to be told where to
    // connect.
    const auto port = dynamic_cast<CWiFiSyncManager&>(*sync).ListenerPort(0);
    std::string transcript;
    // The phone's session blocks until it is over. It gets its own thread so that this one can
    // keep the event loop going, which the list needs to show the new row.
    std::thread phone(
        [&] { transcript = CTestPhone("session " + std::to_string(port) + " " + scriptPath.string()).Transcript(); });
    const bool appeared = PumpUntil([&] { return list->GetRowCount() == rows + 1; }, std::chrono::seconds(60));
    // The join comes before the assertion: a failed ASSERT returns at once, and destroying a
    // thread that is still joinable ends the program. The transcript is also complete only after
    // it.
    phone.join();
    ASSERT_TRUE(appeared) << transcript;
    bool found = false;
    {
        // The sync works on other threads, so the shared records are walked under the database's
        // lock.
        const auto lock = shared->Lock();
        for (std::int32_t i = 0; i < shared->GetRecordList().GetCount(); ++i)
            found =
                found || shared->GetRecordList().GetRecordAt(i)->GetFieldValue(0).GetText() == L"Added on the phone";
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(prefs->GetSyncMode(true), prefs->GetSyncMode(false)); // the mode was for this sync only
    // Its progress window showed each step and is gone.
    EXPECT_EQ(windows, 1);
    // The whole list is compared, so a step that is missing, doubled or out of order fails.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Getting data from handheld", L"Comparing data with desktop",
                                                L"Writing updated data to desktop", L"Writing updated data to handheld",
                                                L"Sync completed", L"Finishing..."}));
    EXPECT_EQ(progress->OpenCount(), 0u);
    InstallWiFiSync(nullptr);
    prefs->SetSyncMethod(3);
    GetWorkerRegistry().Wait(WorkerKind::Backup);
}

// A vault set up without the service keeps its hint here. Offline Mode
// turned off on its Account page asks the service, which knows no account of
// it: the unlock window still shows the hint kept here, and mails nothing.
TEST_F(AccountWindowsTest, TurningOfflineModeOffKeepsTheHintOfAVaultWithoutAccount)
{
    CLocalCloudServer server("server", true);
    CScopedCloudSettings settings(server);
    // The client in place is kept so it can be put back at the end; in between, the real client
    // talks to the local server, which records the requests.
    const std::shared_ptr<ICloudClient> previous = GetCloudClient();
    InstallCloudClient(CCloudClient::GetShared());
    // A hint kept here together with an empty account id makes a vault that the service has no
    // account for.
    prefs->SetLocalPasswordHint(L"the dog's name");
    prefs->SetAccountUuid(L"");

    m_frame->ShowSettingsView(0);
    List().OnRowClicked(2);
    auto* page = Shown<CSettingsAccount>();
    ASSERT_NE(page, nullptr);
    auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(page->FindWindow(CSettingsAccount::kOfflineLinkId));
    ASSERT_NE(link, nullptr);
    // The label names what a click will do, so "Turn Off " shows that Offline Mode is on to begin
    // with. After the click it must offer the opposite.
    ASSERT_EQ(link->GetLabel(), L"Turn Off ");
    wxHyperlinkEvent turnOff(link, link->GetId(), wxEmptyString);
    link->GetEventHandler()->ProcessEvent(turnOff);
    PumpPending();
    EXPECT_EQ(prefs->GetOfflineMode(), 0);
    EXPECT_EQ(link->GetLabel(), L"Turn On ");

    // Shown without ShowModal, so the test goes on running while the window is open. It is made on
    // the heap because Destroy deletes it.
    auto* sheet = new CUnlockDlg(m_frame, false);
    sheet->Show();
    ASSERT_TRUE(PumpUntil([&] { return sheet->IsShownOnScreen(); }));
    wxGenericHyperlinkCtrl* forgot = sheet->GetForgotLink(UnlockPage::Text);
    // The wording of the link already tells that the hint is kept on this computer, before
    // anything is clicked.
    EXPECT_EQ(forgot->GetLabel(), UnlockSheetModel::kForgotLinkHere);
    CModalRecorder recorder;
    wxHyperlinkEvent clicked(forgot, forgot->GetId(), wxEmptyString);
    forgot->GetEventHandler()->ProcessEvent(clicked);
    PumpPending();
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].text, LocalHintText(L"the dog's name"));
    // Goes through all requests the server has seen, including those made when Offline Mode was
    // turned off, and prints the one that fails.
    for (const auto& request : server.Requests())
        EXPECT_NE(request.value("endpoint", std::string()), "mailPwdHint.php") << request.dump();
    // The window is destroyed and its pending events are run while the real client is still
    // installed; only then is the former client put back.
    sheet->Destroy();
    PumpPending();
    InstallCloudClient(previous);
    prefs->SetLocalPasswordHint(L"");
    prefs->SetAccountUuid(L"");
}

} // namespace
