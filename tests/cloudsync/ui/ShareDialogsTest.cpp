/*
 * Opens the sharing dialogs for real and works them with simulated mouse and keyboard input. Two
 * recorders answer for the person: the fixture's `ui` takes messages and questions, while
 * CModalRecorder takes modal dialogs such as the password prompt. Answers must be queued before
 * the click or call that needs them. The summary dialog talks to an actions object, so its imports
 * and removals can be checked as recorded text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "cloudsync/ui/ProgramCloudSyncViews.h"
#include "cloudsync/ui/ShareActions.h"
#include "cloudsync/ui/ShareDialogs.h"
#include "support/RecordingUIServices.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"
#include "support/ui/ShownDialogTest.h"
#include "support/ui/UserInput.h"

using namespace std::chrono_literals;

namespace {

class ShareDialogsTest : public CShownDialogTest {
protected:
    // ASSERT_TRUE returns only from this helper, so after a failed click the calling test goes on
    // to its own checks.
    static void Click(wxWindow* target) { ASSERT_TRUE(ClickMiddle(target)); }
};

TEST_F(ShareDialogsTest, ShareDialogRefusesABadAddressAndHandsBackTheFields)
{
    // The address given here is the person's own; the second case below types it in other capitals
    // and is still refused.
    auto* share = new GetShareInfoDlg(ShareInfoModel(true, true, L"me@example.com"), nullptr);
    Open(share);
    EXPECT_EQ(share->GetTitle(), L"Share Securely");
    EXPECT_TRUE(share->GetOfflineNotice()->IsShown());
    EXPECT_EQ(share->FindWindow(GetShareInfoDlg::kShareAllId), nullptr);
    // The share's password goes by mail only when the person asks for it.
    EXPECT_FALSE(share->GetSendPasswordBox()->GetValue());
    EXPECT_TRUE(share->GetPasswordEdit()->HasFlag(wxTE_PASSWORD));

    struct Case {
        const wchar_t* email;
        const wchar_t* password;
        const wchar_t* confirm;
        int message;
    };
    // The order matters: the last case leaves a valid address in place and both password edits
    // empty, which is where the accepted attempt below starts.
    for (const Case& c : {Case{L"a@bc", L"abc", L"abc", 256}, Case{L"ME@example.com", L"abc", L"abc", 259},
                          Case{L"you@example.com", L"abc", L"abd", 239}}) {
        // ChangeValue, unlike SetValue, sends no text event, so the fields are judged only when OK
        // is clicked.
        share->GetEmailEdit()->ChangeValue(c.email);
        share->GetPasswordEdit()->ChangeValue(c.password);
        share->GetConfirmEdit()->ChangeValue(c.confirm);
        Click(share->FindWindow(wxID_OK));
        EXPECT_EQ(ui->MessageIds().back(), c.message) << c.email;
        EXPECT_TRUE(share->IsShown()) << c.email;
    }
    // Different passwords empty both fields.
    EXPECT_TRUE(share->GetPasswordEdit()->IsEmpty());
    EXPECT_TRUE(share->GetConfirmEdit()->IsEmpty());

    share->GetPasswordEdit()->ChangeValue(L"abc");
    share->GetConfirmEdit()->ChangeValue(L"abc");
    Click(share->GetSendPasswordBox());
    Click(share->FindWindow(wxID_OK));
    EXPECT_FALSE(share->IsShown());
    EXPECT_EQ(share->GetReturnCode(), wxID_OK);
    const ShareInfoFields fields = share->TakeFields();
    EXPECT_EQ(fields.email, L"you@example.com");
    EXPECT_EQ(fields.password, L"abc");
    EXPECT_TRUE(fields.sendPasswordInEmail);
    EXPECT_EQ(fields.choice, 2);
    // Nothing typed stays in the password edits.
    EXPECT_TRUE(share->GetPasswordEdit()->IsEmpty());
    EXPECT_TRUE(share->GetConfirmEdit()->IsEmpty());
}

// Escape leaves "Share Securely" as its Cancel does, whatever edit has the
// keys.
TEST_F(ShareDialogsTest, EscapeCancelsTheShareDialog)
{
    auto* share = new GetShareInfoDlg(ShareInfoModel(false, false, L"me@example.com"), nullptr);
    Open(share);
    // A code that is neither OK nor Cancel, so the wxID_CANCEL expected below must have been set
    // by Escape.
    share->SetReturnCode(0);
    // Typing puts the focus into the password edit, so Escape has to work from inside a text
    // field.
    ASSERT_TRUE(TypeInto(share->GetPasswordEdit(), "abc"));
    wxUIActionSimulator input;
    ASSERT_TRUE(input.Char(WXK_ESCAPE));
    // The key travels through the system's event queue, so the dialog closes a little after Char
    // returns.
    EXPECT_TRUE(PumpUntil([&] { return !share->IsShown(); }, 5s));
    EXPECT_EQ(share->GetReturnCode(), wxID_CANCEL);
}

// The summary dialog's requests: the program's password dialog, then
// recorded imports and removals that succeed.
class CRecordingActions final : public ISharedSummaryActions {
public:
    explicit CRecordingActions(wxWindow* parent) { m_program.SetDialogParent(parent); }
    std::optional<std::wstring> AskSharePassword() override { return m_program.AskSharePassword(); }
    ShareImportResult ImportShare(std::int32_t referenceId, std::wstring_view password) override
    {
        // Id and password go into one string, so a single comparison checks both, as in "import 41
        // s3cret pass".
        calls.push_back(L"import " + std::to_wstring(referenceId) + L" " + std::wstring(password));
        return ShareImportResult::Imported;
    }
    bool DeleteShare(std::int32_t referenceId) override
    {
        calls.push_back(L"delete " + std::to_wstring(referenceId));
        return true;
    }
    std::vector<std::wstring> calls;

private:
    CProgramShareActions m_program;
};

TEST_F(ShareDialogsTest, SummaryImportsWithTheTypedPasswordAndClosesWhenEmpty)
{
    CModalRecorder person;
    CRecordingActions actions(nullptr);
    auto* summary = new CSharedSummaryDlg(nullptr, actions);
    summary->SetShares({{41, L"ann@example.org", L"Mar 04, 2024 @ 09:15 AM", 2, {"Bank", "M\xc3\xbcnchen"}},
                        {42, L"bob@example.org", L"Mar 05, 2024 @ 10:00 PM", 1, {"Wi-Fi"}}});
    Open(summary);
    CSharesListbox* list = summary->GetSharesList();
    ASSERT_EQ(list->GetItemCount(), 2u);
    EXPECT_EQ(list->GetFirstLineText(0), L"ann@example.org (2)");
    EXPECT_EQ(list->GetSecondLineText(1), L"Mar 05, 2024 @ 10:00 PM");

    // Without a selection "Import now" asks nothing.
    Click(summary->FindWindow(CSharedSummaryDlg::kImportNowId));
    EXPECT_TRUE(person.shown.empty());

    // A click on the first row shows its titles.
    const wxRect first(list->GetScreenPosition(), wxSize(list->GetClientSize().x, list->GetRowHeight()));
    wxUIActionSimulator sim;
    ASSERT_TRUE(sim.MouseMove(first.GetPosition() + wxPoint(20, first.height / 2)));
    ASSERT_TRUE(sim.MouseClick());
    SettleDisplay();
    ASSERT_EQ(summary->GetTitlesList()->GetCount(), 2u);
    EXPECT_EQ(summary->GetTitlesList()->GetString(1), L"M\u00fcnchen");

    // This answers the password dialog with OK and a text containing a blank, which must reach
    // ImportShare whole.
    person.answers = {{wxID_OK, L"s3cret pass"}};
    Click(summary->FindWindow(CSharedSummaryDlg::kImportNowId));
    ASSERT_EQ(person.shown.size(), 1u);
    EXPECT_EQ(person.shown[0].caption, L"Enter the shared item's password");
    EXPECT_EQ(actions.calls, std::vector<std::wstring>{L"import 41 s3cret pass"});
    // A successful import removes its row and empties the titles, but the dialog stays open
    // because share 42 remains. That share has now moved up to row 0, which is why row 0 is
    // selected next and "delete 42" is expected.
    EXPECT_EQ(list->GetItemCount(), 1u);
    EXPECT_EQ(summary->GetTitlesList()->GetCount(), 0u);
    EXPECT_TRUE(summary->GetImported());
    EXPECT_TRUE(summary->IsShown());

    // Refusing the last one closes the dialog.
    summary->SelectShare(0);
    // Refusing a share asks for confirmation first; without this Yes nothing would be deleted.
    ui->answers = {UIAnswer::Yes};
    Click(summary->FindWindow(CSharedSummaryDlg::kDontImportId));
    EXPECT_EQ(actions.calls.back(), L"delete 42");
    EXPECT_FALSE(summary->IsShown());
    // The result is OK although the last share was refused, not imported.
    EXPECT_EQ(summary->GetReturnCode(), wxID_OK);
}

TEST_F(ShareDialogsTest, AlertAndPasswordDialogAnswerTheViews)
{
    CModalRecorder person;
    CProgramCloudSyncViews views;
    // Answers are used in order: OK makes the first alert return true, Cancel makes the second
    // return false.
    person.answers = {{wxID_OK, {}}, {wxID_CANCEL, {}}};
    EXPECT_TRUE(views.ShowSharedRecordsAlert(nullptr));
    EXPECT_FALSE(views.ShowSharedRecordsAlert(nullptr));
    ASSERT_EQ(person.shown.size(), 2u);
    EXPECT_EQ(person.shown[0].caption, L"Shared Record(s)");

    // An empty password is taken as it is; Cancel gives none.
    CProgramShareActions actions;
    // The cancelled answer carries a text on purpose, to show that Cancel drops what was typed.
    person.answers = {{wxID_OK, {}}, {wxID_CANCEL, L"typed"}};
    EXPECT_EQ(actions.AskSharePassword(), std::optional<std::wstring>(L""));
    EXPECT_EQ(actions.AskSharePassword(), std::nullopt);
}

} // namespace
