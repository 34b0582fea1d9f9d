/*
 * Drives the security windows on a live display and checks what they leave behind: message ids,
 * preferences, dialog return codes and the state of the vault. Tests create a window, add it to
 * `windows`, show it and let it settle, then act on it with simulated mouse and keys or by calling
 * its handlers directly. Recording and fake objects stand in for message boxes, timers, the clock
 * and the cloud service, so a test can script replies and read back the calls. The base fixture
 * sets up resources and destroys the windows, and the derived one adds an open fixture vault.
 * Preferences and the current database are shared by the whole process, so tests put back what
 * later ones could trip over.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <wx/config.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/uiaction.h>

#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/Edits.h"
#include "fixture/FixtureVault.h"
#include "platform/Connectivity.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/FailedAttempts.h"
#include "platform/TextConversion.h"
#include "security/ChangePassword.h"
#include "security/ui/ChangePwdDialog.h"
#include "security/ui/PatternLockCtrl.h"
#include "security/ui/SetupWizardDialogs.h"
#include "security/ui/TwoFactorCodeDlg.h"
#include "security/ui/UnlockDlg.h"
#include "security/ui/UpdatePasswordDialog.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"
#include "support/ui/EventPump.h"

namespace {

using namespace std::chrono_literals;

// Simulated input comes back through the window system some time after the call that sent it, so
// one pump could run too early. Twenty rounds with 10 ms sleeps give it at least about 200 ms. No
// condition is checked here; where there is one to wait for, PumpUntil is the better tool.
void Settle()
{
    for (int i = 0; i < 20; ++i) {
        PumpPending();
        wxMilliSleep(10);
    }
}

// A failed ASSERT returns from this helper alone, so the calling test still runs on after it.
template <typename Window> void ShowAndSettle(Window* window)
{
    window->Move(20, 20);
    window->Show();
    window->Raise();
    ASSERT_TRUE(PumpUntil([&] { return window->IsShownOnScreen(); }, 5s));
    Settle();
}

// Owns the surroundings a window needs: resources and fonts before the first one is built, and
// their removal after the last one is gone.
class SecurityWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallResources(GetProgramResources());
        CAppResources::Get().Initialise();
        ASSERT_TRUE(CAppResources::Get().CreateAppFonts());
        // Tests start offline. One that needs a connection installs its own source after this, and
        // TearDown removes whichever is in place.
        SetInternetStateSource([] { return false; });
    }
    void TearDown() override
    {
        // wxWidgets defers the deletion of a top-level window, so the pump below lets it happen
        // while the resources are still installed.
        for (wxWindow* window : windows)
            window->Destroy();
        PumpPending();
        SetInternetStateSource(nullptr);
        // The counter is a singleton; without the reset, failures from one test would carry over
        // into the next.
        CFailedAttempts::GetInstance().Reset();
        InstallResources({});
    }

    // Top-level windows to destroy in TearDown. Children go with their parent and must not be
    // listed, and a test must not destroy a listed window itself.
    std::vector<wxWindow*> windows;
    wxUIActionSimulator sim;
};

} // namespace

// The pointer touches dots 0 and 2 alone, yet the pattern is "123": dot 1 lies between them and is
// taken in, although the path went outside the grid. Dot indexes start at 0 and the pattern's
// digits at 1.
TEST_F(SecurityWindowsTest, DragThatLeavesTheGridAndComesBackDrawsItsDots)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"grid", wxDefaultPosition, wxSize(360, 360));
    windows.push_back(frame);
    auto* grid = new CPatternLockCtrl(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 300));
    std::vector<std::string> entered;
    bool insideMouseHandler = false;
    // Runs ahead of the control's own handling of the release. Skip passes the event on; without
    // it the release would stop here and the pattern would not be finished.
    grid->Bind(wxEVT_LEFT_UP, [&](wxMouseEvent& event) {
        insideMouseHandler = true;
        event.Skip();
    });
    // Bound on the frame because a command event travels up from the control to its parent.
    frame->Bind(TW_EVT_PATTERN_ENTERED, [&](wxCommandEvent&) {
        // Told after the button handling has returned.
        EXPECT_FALSE(grid->GetModel().IsDrawing());
        entered.push_back(grid->GetPatternString());
    });
    ShowAndSettle(frame);

    // The simulator works in screen coordinates while dot centres are relative to the grid.
    // Converting at each call keeps this right wherever the frame ended up.
    const auto screen = [&](int dot) {
        const PatternModel::Point centre = grid->GetModel().GetDotCenter(dot);
        return grid->ClientToScreen(wxPoint(centre.x, centre.y));
    };
    ASSERT_TRUE(sim.MouseMove(screen(0)));
    // The grid has to see the pointer on the dot before the button goes down.
    Settle();
    ASSERT_TRUE(sim.MouseDown());
    Settle();
    // Out of the control and the frame, then onto the top-right dot.
    ASSERT_TRUE(sim.MouseMove(grid->ClientToScreen(wxPoint(150, -60))));
    Settle();
    ASSERT_TRUE(sim.MouseMove(screen(2)));
    Settle();
    ASSERT_TRUE(sim.MouseUp());
    // The pattern event comes after the release has been handled, so the test waits for it instead
    // of reading the result straight away.
    ASSERT_TRUE(PumpUntil([&] { return !entered.empty(); }, 5s));
    EXPECT_TRUE(insideMouseHandler);
    EXPECT_EQ(entered, std::vector<std::string>{"123"});

    // The finished pattern stays until the owner resets the grid.
    ASSERT_TRUE(sim.MouseDown());
    // The pointer still rests on dot 2, so this press would begin a new pattern if the grid
    // accepted one.
    Settle();
    ASSERT_TRUE(sim.MouseUp());
    Settle();
    EXPECT_EQ(grid->GetPatternString(), "123");
    grid->ResetPattern();
    EXPECT_EQ(grid->GetPatternString(), "");
}

// A label's text without the breaks its wrapping put in.
wxString Unwrapped(const wxStaticText& label)
{
    // Works on a copy, so the label keeps its breaks. Comparing unwrapped text keeps the checks
    // independent of font and window width.
    wxString text = label.GetLabel();
    text.Replace("\n", " ");
    return text;
}

// Adds an open fixture vault whose unlock starts on the text page (mode 0). The vault's check
// value is kept so that a test can show that unlocking did not re-encipher anything.
class UnlockSheetTest : public SecurityWindowsTest {
protected:
    void SetUp() override
    {
        SecurityWindowsTest::SetUp();
        std::string reason;
        ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
        prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        prefs->SetUnlockMode(0);
        checkValue = GetCurrentDatabase()->GetPasswordCheckValue();
    }
    void TearDown() override
    {
        // The windows go first, so none is still open on the vault when it is released.
        SecurityWindowsTest::TearDown();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // The returned sheet belongs to `windows`; callers just borrow it.
    CUnlockDlg* Open(bool resetMode = false)
    {
        auto* sheet = new CUnlockDlg(nullptr, resetMode);
        windows.push_back(sheet);
        ShowAndSettle(sheet);
        return sheet;
    }
    void Type(CUnlockDlg& sheet, const wxString& text)
    {
        // SetValue replaces the whole text and sends the text event, so the sheet reacts as it
        // does to typing. It needs no focus and also reaches a box on a hidden page.
        sheet.GetPasswordEdit()->GetTextCtrl()->SetValue(text);
        PumpPending();
    }

    // The same object the dialogs use, so a value set here is seen by them and their changes can
    // be read back.
    std::shared_ptr<CINIAppPrefs> prefs;
    Bytes checkValue;
};

// Failures run 3, 4, 5 and back to 0. The wait is 5 seconds at three and 10 at four, and the fifth
// failure adds message 25 and the attempts label.
TEST_F(UnlockSheetTest, WrongPasswordsCountAndTheFifthShowsTheLabel)
{
    CScopedFakeTime time; // the lock-out wait passes on the fake clock
    CScopedRecordingUI ui;
    // Set before the sheet opens, because its first notice is already expected to name the 5
    // second wait.
    prefs->SetFailedAttempts(3);
    CUnlockDlg& sheet = *Open();
    EXPECT_EQ(sheet.GetTitle(), L"Tarnwick Vault 8.0.0");
    EXPECT_FALSE(sheet.GetOkButton()->IsEnabled()); // nothing typed yet
    // Why OK will count down first.
    EXPECT_EQ(Unwrapped(*sheet.GetWaitNotice(UnlockPage::Text)),
              L"After 3 wrong attempts, OK waits 5 seconds before it checks.");
    EXPECT_TRUE(sheet.GetWaitNotice(UnlockPage::Text)->IsShown());

    Type(sheet, L"not the password");
    EXPECT_TRUE(sheet.GetOkButton()->IsEnabled());
    sheet.OnOK();
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{101}));
    EXPECT_EQ(prefs->GetFailedAttempts(), 4);
    EXPECT_FALSE(sheet.GetAttemptsLabel(UnlockPage::Text)->IsShown());
    EXPECT_EQ(sheet.GetOkButton()->GetLabel(), L"OK");
    // The wait before this attempt showed on the OK button.
    ASSERT_FALSE(ui->captions.empty());
    EXPECT_EQ(ui->captions.front().second, L"Wait (5 sec)");
    EXPECT_EQ(Unwrapped(*sheet.GetWaitNotice(UnlockPage::Text)),
              L"After 4 wrong attempts, OK waits 10 seconds before it checks.");

    // Emptied so that the next check sees the messages of the second attempt alone.
    ui->messages.clear();
    sheet.OnOK();
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{101, 25}));
    EXPECT_TRUE(sheet.GetAttemptsLabel(UnlockPage::Text)->IsShown());
    EXPECT_EQ(sheet.GetAttemptsLabel(UnlockPage::Text)->GetLabel(), L"5 Attempts Left.");
    long from = 0;
    long to = 0;
    sheet.GetPasswordEdit()->GetTextCtrl()->GetSelection(&from, &to);
    // The whole wrong text, 16 characters, is selected, so the next key typed replaces it.
    EXPECT_EQ(to - from, static_cast<long>(std::string_view("not the password").size()));
    EXPECT_TRUE(sheet.IsShown());
    // Failed attempts must leave the vault's encipherment as it was.
    EXPECT_TRUE(GetCurrentDatabase()->GetPasswordCheckValue().IsEqual(checkValue));

    ui->messages.clear();
    Type(sheet, kFixturePassword);
    sheet.OnOK();
    EXPECT_TRUE(ui->MessageIds().empty());
    EXPECT_EQ(sheet.GetResult(), UnlockSheetResult::Ok);
    EXPECT_EQ(prefs->GetFailedAttempts(), 0);
    EXPECT_EQ(prefs->GetUnlockMode(), 0);
    // A plain unlock resets the counter but changes neither the unlock mode nor the vault, and the
    // box is emptied so the password does not linger in it.
    EXPECT_TRUE(GetCurrentDatabase()->GetPasswordCheckValue().IsEqual(checkValue));
    EXPECT_TRUE(sheet.GetPasswordEdit()->GetTextCtrl()->IsEmpty());
}

TEST_F(UnlockSheetTest, PatternPageNeverUnlocksFromOkOrEnter)
{
    CScopedRecordingUI ui;
    prefs->SetUnlockMode(1);
    CUnlockDlg& sheet = *Open();
    EXPECT_EQ(sheet.GetActivePage(), UnlockPage::Pattern);
    EXPECT_FALSE(sheet.GetOkButton()->IsEnabled());
    // This is the right password, so an OK or Enter that looked at the hidden page would unlock
    // the sheet and fail the checks below.
    Type(sheet, kFixturePassword); // typed on the hidden text page
    sheet.OnOK();
    sheet.GetPatternCtrl()->SetFocus();
    ASSERT_TRUE(sim.Char(WXK_RETURN));
    Settle();
    EXPECT_TRUE(sheet.IsShown());
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(prefs->GetFailedAttempts(), 0);

    // A drawn pattern that is not the password counts and clears the grid.
    const auto screen = [&](int dot) {
        const PatternModel::Point centre = sheet.GetPatternCtrl()->GetModel().GetDotCenter(dot);
        return sheet.GetPatternCtrl()->ClientToScreen(wxPoint(centre.x, centre.y));
    };
    ASSERT_TRUE(sim.MouseMove(screen(0)));
    Settle();
    ASSERT_TRUE(sim.MouseDown());
    Settle();
    ASSERT_TRUE(sim.MouseMove(screen(8)));
    Settle();
    ASSERT_TRUE(sim.MouseUp());
    // The message comes from the pattern event, which follows the release. The Settle after it
    // leaves time for the grid to be cleared.
    ASSERT_TRUE(PumpUntil([&] { return !ui->messages.empty(); }, 5s));
    Settle();
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{101}));
    EXPECT_EQ(prefs->GetFailedAttempts(), 1);
    EXPECT_EQ(sheet.GetPatternCtrl()->GetPatternString(), "");
    EXPECT_TRUE(sheet.IsShown());
}

TEST_F(UnlockSheetTest, ResetModeAsksToConfirmWithoutTheHintLink)
{
    CUnlockDlg& sheet = *Open(true);
    EXPECT_EQ(sheet.GetTitle(), L"Tarnwick Reset");
    for (const UnlockPage page : {UnlockPage::Text, UnlockPage::Pattern}) {
        EXPECT_FALSE(sheet.GetForgotLink(page)->IsShown());
        EXPECT_TRUE(sheet.GetResetNotice(page)->IsShown());
        EXPECT_FALSE(sheet.GetWaitNotice(page)->IsShown()) << "no failures, no wait";
    }
    // Close returns false when the window refuses, so this also shows that a reset can be
    // abandoned.
    ASSERT_TRUE(sheet.Close());
    Settle();
    EXPECT_EQ(sheet.GetResult(), UnlockSheetResult::Cancel);
}

TEST_F(SecurityWindowsTest, TwoFactorDialogEndsOnlyOnAnAcceptedCode)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    ScriptedReply refused;
    refused.code = 0;
    refused.messages = {32799};
    // Replies are used in the order they are scripted: the first sign-in is refused with message
    // 32799, the second gets the default reply and is accepted.
    cloud->script.Script("Verify2Factor", refused);
    cloud->script.Script("Verify2Factor", ScriptedReply());
    auto* dialog = new CTwoFactorCodeDlg(nullptr);
    windows.push_back(dialog);
    ShowAndSettle(dialog);
    EXPECT_FALSE(dialog->HasFlag(wxCLOSE_BOX));

    // Zero is neither wxID_OK nor wxID_CANCEL, so any ending of the dialog shows as a changed
    // return code.
    dialog->SetReturnCode(0);
    dialog->GetCodeEdit()->SetFocus();
    // A wxDialog normally ends with cancel on Escape or Close; this one has to ignore both.
    ASSERT_TRUE(sim.Char(WXK_ESCAPE));
    Settle();
    dialog->Close();
    Settle();
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->GetReturnCode(), 0);

    // A refused code leaves the dialog as it was; the accepted one ends it.
    dialog->GetCodeEdit()->SetValue(L" 12345 ");
    dialog->OnSignIn();
    EXPECT_EQ(dialog->GetReturnCode(), 0);
    EXPECT_EQ(dialog->GetCodeEdit()->GetValue(), L" 12345 ");
    dialog->OnSignIn();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    const auto calls = cloud->script.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, std::vector<std::wstring>{L" 12345 "}); // as typed
}

TEST_F(UnlockSheetTest, UpdatePasswordDialogCountsWrongPasswordsAndEndsOnceReenciphered)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    ScriptedReply accepted;
    cloud->script.Script("Login", accepted);
    // Starts from 0 so that the 1 read below can be put down to the dialog having opened.
    prefs->SetKey39(0);
    auto* dialog = new CUpdatePasswordDialog(nullptr);
    windows.push_back(dialog);
    ShowAndSettle(dialog);
    EXPECT_EQ(dialog->GetTitle(), L"Password Changed");
    EXPECT_EQ(prefs->GetKey39(), 1);

    dialog->SetReturnCode(0);
    dialog->GetCurrentEdit()->GetTextCtrl()->SetValue(L"not it");
    dialog->GetNewEdit()->GetTextCtrl()->SetValue(L"a new master password");
    dialog->OnOK();
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{101});
    EXPECT_EQ(prefs->GetFailedAttempts(), 1);
    EXPECT_EQ(dialog->GetNewEdit()->GetTextCtrl()->GetValue(), L"a new master password"); // fields kept
    // The current password is checked against the vault first; a wrong one must not reach the
    // service.
    EXPECT_EQ(cloud->script.Count("Login"), 0);

    dialog->GetCurrentEdit()->GetTextCtrl()->SetValue(kFixturePassword);
    dialog->OnOK();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_EQ(prefs->GetFailedAttempts(), 0);
    // The vault now answers to the new password, which shows that it was re-enciphered and not
    // merely unlocked.
    EXPECT_TRUE(GetCurrentDatabase()->CheckPassword("a new master password"));
}

namespace {

// Draws the dots on the grid with the mouse, one jump from dot to dot.
void DrawPattern(wxUIActionSimulator& sim, CPatternLockCtrl& grid, const std::vector<int>& dots)
{
    // `dots` must hold at least one entry, since its front is read before the loop.
    const auto screen = [&](int dot) {
        const PatternModel::Point centre = grid.GetModel().GetDotCenter(dot);
        return grid.ClientToScreen(wxPoint(centre.x, centre.y));
    };
    ASSERT_TRUE(sim.MouseMove(screen(dots.front())));
    Settle();
    ASSERT_TRUE(sim.MouseDown());
    Settle();
    for (std::size_t i = 1; i < dots.size(); ++i) {
        ASSERT_TRUE(sim.MouseMove(screen(dots[i])));
        // Without a pause at each dot, quick moves could be merged and the grid might miss a stop.
        Settle();
    }
    ASSERT_TRUE(sim.MouseUp());
    Settle();
}

} // namespace

TEST_F(UnlockSheetTest, ChangePasswordPatternIsDrawnTwice)
{
    CScopedRecordingUI ui;
    // Keeps the pause after the first drawing pending until RunNextTimer, so the state during it
    // can be examined.
    ui->runTimersAtOnce = false;
    auto* sheet = new CChangePwdDialog(nullptr, UnlockPage::Pattern);
    windows.push_back(sheet);
    ShowAndSettle(sheet);
    CPatternLockCtrl& grid = *sheet->GetPatternCtrl();

    DrawPattern(sim, grid, {0, 1});
    // Two dots are too few: message 22 is shown and the grid is cleared at once. The three dots
    // drawn next are accepted.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{22});
    EXPECT_EQ(grid.GetPatternString(), "");

    ui->messages.clear();
    DrawPattern(sim, grid, {0, 1, 2});
    EXPECT_EQ(grid.GetPatternString(), "123"); // shown during the pause
    EXPECT_EQ(sheet->GetInstruction()->GetLabel(), L"Draw a pattern");
    ASSERT_EQ(ui->timerDelays, std::vector<std::chrono::milliseconds>{500ms});
    sheet->OnOK(); // one drawing is not enough
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{23});
    // Ends the 500 ms pause by hand; the grid is then cleared and the second drawing asked for.
    ASSERT_TRUE(ui->RunNextTimer());
    EXPECT_EQ(sheet->GetInstruction()->GetLabel(), L"Draw the same pattern again");
    EXPECT_EQ(grid.GetPatternString(), "");
    // One drawing and a refused OK must leave the vault's password alone.
    EXPECT_EQ(GetCurrentDatabase()->GetPasswordText().View(), kFixturePassword);
}

TEST_F(UnlockSheetTest, ChangedPasswordIsBackedUpBeforeItIsConfirmed)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    for (const bool backupWorks : {true, false}) {
        ui->messages.clear();
        std::vector<int> seenAtBackup;
        // The maker notes which messages had been shown when it ran; an empty list means that the
        // backup came before the confirmation. It refers to variables of this loop pass, so the
        // next pass replaces it and the end of the test removes it.
        ChangePassword::SetBackupMaker([&] {
            seenAtBackup = ui->MessageIds();
            return backupWorks;
        });
        // Starts in pattern mode so that the return to 0 below is the work of the new text
        // password.
        prefs->SetUnlockMode(1);
        auto* sheet = new CChangePwdDialog(nullptr);
        windows.push_back(sheet);
        ShowAndSettle(sheet);
        sheet->SetReturnCode(0);
        // Differs between the passes, so the second check cannot succeed on the first pass's
        // password.
        const std::wstring password = backupWorks ? L"first new password" : L"second new password";
        sheet->GetPasswordEdit()->GetTextCtrl()->SetValue(password);
        sheet->GetConfirmEdit()->GetTextCtrl()->SetValue(password);
        sheet->OnOK();
        EXPECT_TRUE(seenAtBackup.empty());
        // A failed backup adds message 0 ahead of the confirmation, 76, but the password is
        // changed all the same.
        const std::vector<int> told = backupWorks ? std::vector<int>{76} : std::vector<int>{0, 76};
        EXPECT_EQ(ui->MessageIds(), told);
        EXPECT_EQ(sheet->GetReturnCode(), wxID_OK);
        EXPECT_EQ(prefs->GetUnlockMode(), 0);
        EXPECT_TRUE(GetCurrentDatabase()->CheckPassword(WideToAnsi(password)));
    }
    ChangePassword::SetBackupMaker({});
}

TEST_F(SecurityWindowsTest, SetUpStepsMakeAnAccountAndANewVault)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    const CScratchFolder folder;
    // The provider refers to `folder`, so it is removed at the end of the test, before the folder
    // goes out of scope.
    SetCurrentDatabasePathProvider([&] { return folder / "TarnwickDatabase.tdb"; });
    // Lets go of any open database, so that the next one is made under the path just set.
    ASSERT_TRUE(ReleaseCurrentDatabase());
    SetInternetStateSource([] { return true; });
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    ScriptedReply newAccount;
    newAccount.code = 7;
    cloud->script.Script("CheckUser", newAccount);

    auto* email = new CEnterEmailDialog(nullptr);
    windows.push_back(email);
    ShowAndSettle(email);
    email->SetReturnCode(0);
    email->GetEmailEdit()->SetValue(L" Foo@Example.COM ");
    email->OnNext();
    EXPECT_EQ(email->GetReturnCode(), wxID_OK);
    // The address is stored without its outer blanks and in lower case.
    EXPECT_EQ(prefs->GetAccountEmail(), L"foo@example.com");

    auto* password = new CSetPasswordDialog(nullptr, false);
    windows.push_back(password);
    ShowAndSettle(password);
    password->SetReturnCode(0);
    password->GetPasswordEdit()->GetTextCtrl()->SetValue(L"abcdefgh");
    password->GetConfirmEdit()->GetTextCtrl()->SetValue(L"abcdefgh");
    // A hint equal to the password is refused with message 31, and nothing is sent to the service.
    password->GetHintEdit()->SetValue(L"abcdefgh");
    password->OnNext();
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{31});
    EXPECT_EQ(cloud->script.Count("SaveUser"), 0);
    password->GetHintEdit()->SetValue(L"the alphabet");
    password->OnNext();
    EXPECT_EQ(password->GetReturnCode(), wxID_OK);
    EXPECT_TRUE(GetCurrentDatabase()->CheckPassword("abcdefgh"));

    auto* type = new CSetAccountTypeDialog(nullptr);
    windows.push_back(type);
    ShowAndSettle(type);
    EXPECT_FALSE(type->HasFlag(wxCLOSE_BOX));
    type->SetReturnCode(0);
    type->Close();
    Settle();
    EXPECT_EQ(type->GetReturnCode(), 0); // closing does nothing
    type->GetChoice(3)->SetValue(true);
    type->OnNext();
    EXPECT_EQ(type->GetReturnCode(), wxID_OK);
    EXPECT_EQ(prefs->GetSyncMethod(), 3);

    auto* complete = new CSetupCompleteDialog(nullptr);
    windows.push_back(complete);
    ShowAndSettle(complete);
    complete->GetSamplesBox()->SetValue(false);
    complete->OnNext();
    EXPECT_EQ(complete->GetReturnCode(), wxID_OK);
    EXPECT_FALSE(complete->WantsSamples());
    EXPECT_TRUE(prefs->GetSetupComplete());

    // Closes the new vault while its scratch folder still exists.
    ASSERT_TRUE(ReleaseCurrentDatabase());
    SetCurrentDatabasePathProvider({});
}

// Each set-up step opens where the last one was left, at its own size: a
// taller step before it leaves no empty band, a smaller one cuts nothing.
// The password step tells its rule from the start.
TEST_F(SecurityWindowsTest, SetUpStepsKeepThePlaceAndFitTheirOwnContent)
{
    // Places saved earlier would otherwise decide where the first step opens.
    wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
    // Functions, not windows, because a step must be built after the one before it has saved its
    // place.
    const std::function<CWizardStepDlg*()> steps[] = {
        [] { return new CSetAccountTypeDialog(nullptr); },
        [] { return new CEnterEmailDialog(nullptr); },
        [] { return new CSetPasswordDialog(nullptr, false); },
        [] { return new CSetupCompleteDialog(nullptr); },
        [] { return new CSetPasswordDialog(nullptr, false, PasswordStepMode::WithoutCloud); },
    };
    // Moves on by (24, 16) with each step: (40, 30), then (64, 46), and so on, so a step that
    // ignored the saved place would open somewhere else.
    wxPoint place(40, 30);
    wxSize previous;
    for (const auto& make : steps) {
        CWizardStepDlg* step = make();
        windows.push_back(step);
        SCOPED_TRACE(step->GetTitle().utf8_string());
        // The first opens where it is put; nothing is stored yet.
        if (previous == wxSize())
            step->Move(place);
        step->Show();
        ASSERT_TRUE(PumpUntil([&] { return step->IsShownOnScreen() && step->GetPosition() == place; }, 5s))
            << step->GetPosition().x << "," << step->GetPosition().y;
        Settle();
        const wxSize own = step->GetSize();
        // Neighbouring steps differ in height, so one that took over the size of the step before
        // would be noticed.
        EXPECT_NE(own.y, previous.y);
        // An exact match with the sizer's minimum means neither spare space nor cut content.
        EXPECT_EQ(step->GetClientSize(), step->GetSizer()->CalcMin());
        if (auto* password = dynamic_cast<CSetPasswordDialog*>(step)) {
            ASSERT_NE(password->GetRuleText(), nullptr);
            EXPECT_TRUE(password->GetRuleText()->IsShownOnScreen());
            wxString rule = password->GetRuleText()->GetLabel();
            rule.Replace("\n", " ");
            EXPECT_EQ(rule, ChangePassword::TextPasswordRule());
        }
        // The person moved it, then went on.
        place += wxPoint(24, 16);
        step->Move(place);
        // The window manager may apply a move late; saving before it has arrived would store the
        // old place.
        ASSERT_TRUE(PumpUntil([&] { return step->GetPosition() == place; }, 5s));
        SaveDialogPlacement(step);
        previous = own;
        step->Hide();
    }
    // Only the sign-up's password step, with the password fixed, has no rule.
    auto* signUp = new CSetPasswordDialog(nullptr, false, PasswordStepMode::SignUpOnly);
    // Not shown, because the missing rule text can be seen as soon as the step is built; it is
    // listed so that TearDown destroys it.
    windows.push_back(signUp);
    EXPECT_EQ(signUp->GetRuleText(), nullptr);
}

namespace {

// Sends the click straight to the button's handlers and returns once they have run, so the result
// can be checked on the next line. It does not depend on the pointer or on what covers the button.
void Press(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

} // namespace

// The account check cannot reach the service: the e-mail step says so in
// place of NEXT, and "Try Again" or "Continue without cloud" end it.
TEST_F(SecurityWindowsTest, SetUpStepsWithoutTheService)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    SetInternetStateSource([] { return true; });
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    ScriptedReply noAnswer;
    // Stands for a call that got no reply from the server, as opposed to one the server refused.
    noAnswer.code = -2;
    noAnswer.fromServer = false;
    ScriptedReply newAccount;
    newAccount.code = 7;
    for (const bool serviceComesUp : {true, false}) {
        SCOPED_TRACE(serviceComesUp ? "try again" : "without cloud");
        // NEXT uses the first reply and "Try Again" the second, so both are spent by the end of a
        // pass and none is left for the next.
        cloud->script.Script("CheckUser", noAnswer);
        cloud->script.Script("CheckUser", serviceComesUp ? newAccount : noAnswer);
        auto* email = new CEnterEmailDialog(nullptr);
        windows.push_back(email);
        ShowAndSettle(email);
        email->SetReturnCode(0);
        EXPECT_FALSE(email->ShowsNoConnection());
        email->GetEmailEdit()->SetValue(L"Ann@Example.org");
        email->OnNext();
        Settle();
        EXPECT_TRUE(email->ShowsNoConnection());
        EXPECT_FALSE(email->GetNextButton()->IsShown());
        EXPECT_TRUE(email->GetTryAgainButton()->IsShownOnScreen());
        EXPECT_TRUE(email->GetWithoutCloudButton()->IsShownOnScreen());
        EXPECT_EQ(email->GetReturnCode(), 0);
        Press(email->GetTryAgainButton());
        // When the second check also fails, the step stays open until "Continue without cloud"
        // ends it.
        EXPECT_EQ(email->GetReturnCode(), serviceComesUp ? wxID_OK : 0);
        if (!serviceComesUp) {
            Press(email->GetWithoutCloudButton());
            EXPECT_EQ(email->GetReturnCode(), wxID_OK);
        }
        EXPECT_EQ(email->GoesOnWithoutCloud(), !serviceComesUp);
        EXPECT_EQ(prefs->GetAccountEmail(), L"ann@example.org");
    }
    // The lost connection is told inside the step itself, not in a message box.
    EXPECT_TRUE(ui->messages.empty());

    // Cloud sync cannot be chosen; no sync is, and offline mode follows.
    auto* type = new CSetAccountTypeDialog(nullptr, true);
    windows.push_back(type);
    ShowAndSettle(type);
    EXPECT_FALSE(type->GetChoice(1)->IsEnabled());
    EXPECT_TRUE(type->GetChoice(3)->GetValue());
    type->OnNext();
    EXPECT_EQ(type->GetReturnCode(), wxID_OK);
    EXPECT_EQ(prefs->GetSyncMethod(), 3);
    EXPECT_EQ(prefs->GetOfflineMode(), 1);
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 0);
    // The preferences outlive this test, so the offline choice is undone for the ones that follow.
    prefs->SetOfflineMode(0);
    prefs->SetSyncMethod(0);
}

// The sign-up of a vault that moves to the cloud: the password step shows its
// password rows filled and fixed, without the password in them, and signs
// up with the vault's own master password and the hint.
TEST_F(SecurityWindowsTest, SignUpStepAsksOnlyTheHint)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    SetInternetStateSource([] { return true; });
    std::string reason;
    // This fixture opens no vault of its own, so the test makes one here and releases it at the
    // end.
    ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
    auto* password = new CSetPasswordDialog(nullptr, false, PasswordStepMode::SignUpOnly);
    windows.push_back(password);
    ShowAndSettle(password);
    password->SetReturnCode(0);
    for (CPasswordEdit* edit : {password->GetPasswordEdit(), password->GetConfirmEdit()}) {
        EXPECT_FALSE(edit->IsEnabled());
        EXPECT_FALSE(edit->GetTextCtrl()->GetValue().empty());
        // The rows look filled but must not hold the real password, which could otherwise be read
        // out of the control.
        EXPECT_NE(edit->GetTextCtrl()->GetValue(), wxString(kFixturePassword));
    }
    EXPECT_TRUE(password->GetHintEdit()->IsEnabled());
    password->GetHintEdit()->SetValue(L"the usual");
    password->OnNext();
    EXPECT_EQ(password->GetReturnCode(), wxID_OK);
    // An ASSERT, because the next check reads the last recorded call and needs one to exist.
    ASSERT_EQ(cloud->script.Count("SaveUser"), 1);
    // The first argument is the vault's master password although the rows hold other text, so it
    // was not taken from them.
    EXPECT_EQ(cloud->script.Calls().back().args,
              (std::vector<std::wstring>{Utf8ToWide(kFixturePassword), L"the usual", L"0"}));
    ASSERT_TRUE(ReleaseCurrentDatabase());
}
