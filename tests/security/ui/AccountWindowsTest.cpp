#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/stattext.h>

#include "app/Activation.h"
#include "app/ProgramResources.h"
#include "app/ui/AccountViews.h"
#include "app/ui/AnchorPane.h"
#include "app/ui/ColumnSplitter.h"
#include "app/ui/DashboardView.h"
#include "app/ui/IconListBox.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PlaceholderPane.h"
#include "app/ui/RecordsViews.h"
#include "cloud/session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "platform/CivilTime.h"
#include "platform/Connectivity.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
#include "records/ui/RecordsViews.h"
#include "records/ui/RecordsWindowSetup.h"
#include "security/ui/AboutDlg.h"
#include "security/ui/AccountInfoView.h"
#include "security/ui/AccountWindows.h"
#include "security/ui/ActivateDlg.h"
#include "security/ui/SwitchToCloudDlg.h"
#include "storage/CurrentDatabase.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace {

// The first static text of a placeholder pane: what it stands for.
wxString PaneTitle(wxWindow* pane)
{
    for (wxWindow* child : pane->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            return text->GetLabel();
    return {};
}

void Click(wxWindow& dialog, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(dialog.FindWindow(id));
    dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(event);
}

class AccountWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        PrepareRecordsWindows();
        InstallAccountWindows();
        SetInternetStateSource([] { return true; });
        wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
        m_frame = new CMainFrame(CMainFrame::Options{1, 1});
        m_frame->SetSize(1024, 768);
        m_frame->Move(0, 0);
        m_frame->Show();
        ASSERT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
        PumpPending();
    }
    void TearDown() override
    {
        if (m_frame != nullptr)
            m_frame->Destroy();
        PumpPending();
        SetInternetStateSource({});
        SetActivationDialog(nullptr);
        InstallAccountViews(nullptr);
        ForgetRecordsWindows();
        prefs->SetKey65(0);
        CSessionState::GetInstance().refreshCloudViews = 0;
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }
    CAnchorPane& Anchor() { return *m_frame->GetAnchorPane(); }
    CAccountInfoView& Panel() { return dynamic_cast<CAccountInfoView&>(*Anchor().GetAccountPanel()); }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CMainFrame* m_frame = nullptr;
};

TEST_F(AccountWindowsTest, EveryEntryOnTheFixtureVault)
{
    CScopedFakeCloudClient cloud;
    CModalRecorder modals;
    ASSERT_EQ(prefs->GetSyncMethod(), 3);
    // The records view is there from the start, with the record list.
    EXPECT_NE(m_frame->GetRecordListView(), nullptr);

    // The dashboard without cloud sync: closed, then limited mode.
    modals.answers = {{wxID_CANCEL, {}}, {CSwitchToCloudDlg::kLimitedId, {}}};
    Anchor().ChooseEntry(1);
    EXPECT_EQ(m_frame->GetNavMode(), 0);
    Anchor().ChooseEntry(1);
    EXPECT_EQ(m_frame->GetNavMode(), 1);
    EXPECT_EQ(CSessionState::GetInstance().localDashboard.load(), 1);
    EXPECT_NE(dynamic_cast<IDashboardView*>(m_frame->GetMiddlePane()), nullptr);
    EXPECT_TRUE(m_frame->GetSplitterB().IsColumnHidden(1));
    ASSERT_EQ(modals.shown.size(), 2u);
    EXPECT_EQ(modals.shown[0].caption, L"Tarnwick Dashboard");

    // Backups: No stays; Yes switches the account to cloud sync.
    modals.answers = {{wxID_NO, {}}, {wxID_YES, {}}};
    Anchor().ChooseEntry(2);
    EXPECT_EQ(m_frame->GetNavMode(), 1);
    Anchor().ChooseEntry(2);
    EXPECT_EQ(m_frame->GetNavMode(), 2);
    EXPECT_EQ(prefs->GetSyncMethod(), 1);
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 1);
    EXPECT_EQ(Panel().GetSyncMethodText(), "Cloud Sync");

    Anchor().ChooseEntry(3);
    EXPECT_EQ(PaneTitle(m_frame->GetRightPane()), "General settings");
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
        EXPECT_NE(dynamic_cast<IItemDetailsView*>(m_frame->GetRightPane()), nullptr);
        EXPECT_NE(dynamic_cast<IItemEditorView*>(m_frame->GetRightPane()), nullptr);
    }
    Anchor().ChooseEntry(0);
    EXPECT_EQ(m_frame->GetNavMode(), 0);
    EXPECT_NE(m_frame->GetRecordListView(), nullptr);
    EXPECT_TRUE(m_frame->GetToolbarRow()->IsShown());
    EXPECT_EQ(Anchor().GetEntryList()->GetSelection(), 0);
    prefs->SetSyncMethod(3);
}

TEST_F(AccountWindowsTest, TheAccountPanelShowsTheAccountAndOpensItsSettings)
{
    EXPECT_EQ(Panel().GetEmailText(), wxString(kFixtureEmail));
    const int method = prefs->GetSyncMethod();
    for (const auto& [value, text] : {std::pair{1, "Cloud Sync"}, std::pair{2, "WiFi Sync"}, std::pair{3, "No Sync"},
                                      std::pair{0, "Not Set"}, std::pair{9, "Not Set"}}) {
        prefs->SetSyncMethod(value);
        m_frame->RefreshNavigationPane();
        EXPECT_EQ(Panel().GetSyncMethodText(), text) << value;
    }
    prefs->SetSyncMethod(method);

    // A click on the e-mail text opens the Account page.
    auto* email = Panel().FindWindow(CAccountInfoView::kEmailId);
    ASSERT_NE(email, nullptr);
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(email);
    email->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(PumpUntil([&] { return m_frame->GetNavMode() == 3; }));
    EXPECT_EQ(PaneTitle(m_frame->GetRightPane()), "Account settings");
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
    ASSERT_EQ(modals.shown.size(), 1u);
    EXPECT_EQ(modals.shown[0].caption, L"About Tarnwick");
}

TEST_F(AccountWindowsTest, SwitchToCloudEndsWithTheButtonsId)
{
    for (const int id :
         {static_cast<int>(CSwitchToCloudDlg::kSwitchId), static_cast<int>(CSwitchToCloudDlg::kLimitedId)}) {
        CSwitchToCloudDlg dialog(m_frame);
        dialog.CallAfter([&dialog, id] { Click(dialog, id); });
        EXPECT_EQ(dialog.ShowModal(), id);
    }
}

TEST_F(AccountWindowsTest, ActivationStaysUntilTheAddressIsVerified)
{
    CScopedFakeCloudClient cloud;
    cloud->script.Script("CheckUser", ReplyWithCode(10));
    cloud->script.Script("CheckUser", ReplyWithCode(1));
    CActivateDlg dialog(m_frame);
    EXPECT_EQ(dialog.GetExplanation(),
              wxString(L"Your application is in read only mode. You will receive an email with an activation link, "
                       L"to validate your email :\n\n") +
                  kFixtureEmail);
    bool stillOpen = false;
    dialog.CallAfter([&] {
        Click(dialog, CActivateDlg::kResendId);
        Click(dialog, CActivateDlg::kActivatedId);
        stillOpen = dialog.IsShown() && dialog.IsModal();
        Click(dialog, CActivateDlg::kActivatedId);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(cloud->script.Operations(), (std::vector<std::string>{"ResendActivationMail", "CheckUser", "CheckUser"}));

    // CheckActivation shows it for an unverified account.
    prefs->SetAuthStatus(10);
    CModalRecorder modals;
    EXPECT_TRUE(CheckActivation());
    ASSERT_EQ(modals.shown.size(), 1u);
    EXPECT_EQ(modals.shown[0].caption, L"Tarnwick Vault");
    EXPECT_EQ(modals.shown[0].kind, L"wxDialog");
    prefs->SetAuthStatus(-10);
}

} // namespace
