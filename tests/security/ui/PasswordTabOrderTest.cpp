#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Edits.h"
#include "fixture/FixtureVault.h"
#include "platform/Connectivity.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/ui/ChangePwdDialog.h"
#include "security/ui/SetupWizardDialogs.h"
#include "security/ui/UnlockDlg.h"
#include "security/ui/UpdatePasswordDialog.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/ui/EventPump.h"
#include "support/ui/UserInput.h"

// A person types into the password windows with the keyboard alone: a text,
// Tab, the next text. Each text ends in the box it was meant for, and the
// eye beside a password box never takes the keys.

namespace {

using namespace std::chrono_literals;

class PasswordTabOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallResources(GetProgramResources());
        CAppResources::Get().Initialise();
        ASSERT_TRUE(CAppResources::Get().CreateAppFonts());
        SetInternetStateSource([] { return false; });
        std::string reason;
        ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
        CAppPrefMgr::GetInstance()->GetPrefs()->SetUnlockMode(0);
    }
    void TearDown() override
    {
        for (wxWindow* window : windows)
            window->Destroy();
        PumpPending();
        SetInternetStateSource(nullptr);
        InstallResources({});
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    template <typename Window> Window* Show(Window* window)
    {
        windows.push_back(window);
        EXPECT_TRUE(ShowAtCorner(window));
        return window;
    }

    // Types each text where the keys are, with a Tab between them, starting
    // in `first`; then checks where each text went.
    void TypeWithTabs(wxTextCtrl* first, const std::vector<std::pair<wxTextCtrl*, const char*>>& fields)
    {
        first->SetFocus();
        SettleDisplay();
        ASSERT_EQ(wxWindow::FindFocus(), first);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                ASSERT_TRUE(sim.Char(WXK_TAB));
                SettleDisplay();
            }
            EXPECT_EQ(wxWindow::FindFocus(), fields[i].first) << "after " << i << " Tab(s)";
            ASSERT_TRUE(sim.Text(fields[i].second));
            SettleDisplay();
        }
        for (const auto& [edit, text] : fields)
            EXPECT_EQ(edit->GetValue(), wxString::FromUTF8(text));
    }

    std::vector<wxWindow*> windows;
    wxUIActionSimulator sim;
};

} // namespace

TEST_F(PasswordTabOrderTest, SetUpPasswordTabConfirmationTabHint)
{
    for (const PasswordStepMode mode : {PasswordStepMode::NewAccount, PasswordStepMode::WithoutCloud}) {
        auto* step = Show(new CSetPasswordDialog(nullptr, false, mode));
        // The step opens with the keys in New Password.
        EXPECT_EQ(wxWindow::FindFocus(), step->GetPasswordEdit()->GetTextCtrl());
        TypeWithTabs(step->GetPasswordEdit()->GetTextCtrl(), {{step->GetPasswordEdit()->GetTextCtrl(), "secret-pw1"},
                                                              {step->GetConfirmEdit()->GetTextCtrl(), "secret-pw1"},
                                                              {step->GetHintEdit(), "usual"}});
        step->Hide();
    }
}

TEST_F(PasswordTabOrderTest, ChangePasswordAndUpdatePasswordGoFieldToField)
{
    auto* change = Show(new CChangePwdDialog(nullptr));
    TypeWithTabs(change->GetPasswordEdit()->GetTextCtrl(), {{change->GetPasswordEdit()->GetTextCtrl(), "new-pw-12"},
                                                            {change->GetConfirmEdit()->GetTextCtrl(), "new-pw-12"},
                                                            {change->GetTextHint(), "hint"}});
    change->Hide();

    auto* update = Show(new CUpdatePasswordDialog(nullptr));
    TypeWithTabs(update->GetCurrentEdit()->GetTextCtrl(), {{update->GetCurrentEdit()->GetTextCtrl(), "old-pw"},
                                                           {update->GetNewEdit()->GetTextCtrl(), "new-pw"}});
    update->Hide();
}

// The unlock has one box: Tab leaves it for the window's buttons, not for
// its eye, and the eye, clicked, gives the keys back to the box.
TEST_F(PasswordTabOrderTest, UnlockTabSkipsTheEyeAndAClickOnItKeepsTyping)
{
    auto* sheet = Show(new CUnlockDlg(nullptr, false));
    CPasswordEdit* password = sheet->GetPasswordEdit();
    wxTextCtrl* text = password->GetTextCtrl();
    text->SetFocus();
    SettleDisplay();
    ASSERT_TRUE(sim.Text("abc"));
    ASSERT_TRUE(sim.Char(WXK_TAB));
    SettleDisplay();
    EXPECT_NE(wxWindow::FindFocus(), password->GetEyeButton());
    EXPECT_NE(wxWindow::FindFocus(), text);

    ASSERT_TRUE(ClickMiddle(password->GetEyeButton()));
    EXPECT_TRUE(password->IsRevealed());
    EXPECT_EQ(wxWindow::FindFocus(), text);
    text->SetInsertionPointEnd();
    ASSERT_TRUE(sim.Text("d"));
    SettleDisplay();
    EXPECT_EQ(text->GetValue(), L"abcd");
}
