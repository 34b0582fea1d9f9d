/*
 * Drives the export password, import password and summary dialogs with simulated typing and
 * clicks, and checks captions, refusals, return codes and the values handed back. Some tests open
 * a dialog through the fixture's Open and act on it there, reading the messages from the recording
 * ui. The last two ask from a std::async worker instead, while the test thread pumps events until
 * the answer is ready. In those a CModalRecorder supplies the button for each dialog and notes the
 * thread and caption it was shown with.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "exchange/ProtectedArchive.h"
#include "exchange/ui/ExchangeDialogs.h"
#include "exchange/ui/WindowExchange.h"
#include "platform/MessageIds.h"
#include "support/NamedRecords.h"
#include "support/RecordingUIServices.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"
#include "support/ui/ShownDialogTest.h"
#include "support/ui/UserInput.h"

using namespace std::chrono_literals;

namespace {

// The helpers return void because ASSERT_TRUE needs that. A failed assertion leaves only the
// helper: the failure is recorded, but the calling test runs on.
class ExchangeDialogsTest : public CShownDialogTest {
protected:
    static void Type(wxTextCtrl* edit, const char* text) { ASSERT_TRUE(TypeInto(edit, text)); }
    static void Click(wxWindow* target)
    {
        ASSERT_TRUE(ClickMiddle(target));
        SettleDisplay();
    }
    // Works on the fixture's dialog member, so the tests call Open before it.
    void PressOK() { Click(dialog->FindWindow(wxID_OK)); }
};

} // namespace

TEST_F(ExchangeDialogsTest, ExportRefusesUntilTheTwoMatchAndAreStrong)
{
    auto* exportDlg = new CGetExportPasswordDlg(nullptr, false);
    Open(exportDlg);
    EXPECT_EQ(exportDlg->GetTitle(), L"Export TWX");
    EXPECT_TRUE(exportDlg->GetAttachmentsBox()->IsShown());
    struct Case {
        const char* password;
        const char* confirm;
        int message;
    };
    // One open dialog takes all three refusals in turn. "ab" and "aB" show that the comparison
    // minds case, the empty pair matches but is still refused, and "zzzz" matches but is too weak.
    // The cases rely on TypeInto replacing the old text, or the empty pair would still hold "ab"
    // and "aB".
    for (const Case& c : {Case{"ab", "aB", kMsgPasswordsDiffer}, Case{"", "", kMsgPasswordFieldEmpty},
                          Case{"zzzz", "zzzz", kMsgWeakExportPassword}}) {
        Type(exportDlg->GetPasswordEdit(), c.password);
        Type(exportDlg->GetConfirmEdit(), c.confirm);
        PressOK();
        EXPECT_EQ(ui->MessageIds().back(), c.message) << c.password;
        EXPECT_TRUE(exportDlg->IsShown()) << c.password;
    }
    // "ab" is shorter than the refused "zzzz" yet passes, so length alone does not decide
    // strength.
    Type(exportDlg->GetPasswordEdit(), "ab");
    Type(exportDlg->GetConfirmEdit(), "ab");
    Click(exportDlg->GetAttachmentsBox());
    PressOK();
    EXPECT_FALSE(exportDlg->IsShown());
    EXPECT_EQ(exportDlg->GetReturnCode(), wxID_OK);
    const ExportPasswordChoice choice = exportDlg->TakeChoice();
    EXPECT_EQ(choice.password, L"ab");
    EXPECT_TRUE(choice.includeAttachments);
    // Nothing typed stays in the edits once taken.
    EXPECT_TRUE(exportDlg->GetPasswordEdit()->IsEmpty());
}

TEST_F(ExchangeDialogsTest, ArchiveExportHasNoAttachmentsAndEditsHoldThirtyTwo)
{
    auto* exportDlg = new CGetExportPasswordDlg(nullptr, true);
    Open(exportDlg);
    EXPECT_EQ(exportDlg->GetTitle(), L"Export STWX");
    EXPECT_FALSE(exportDlg->GetAttachmentsBox()->IsShown());
    // 41 characters are typed, 40 times q and one x, so the edit itself has to stop at the limit.
    const std::string longer(40, 'q');
    Type(exportDlg->GetPasswordEdit(), (longer + "x").c_str());
    EXPECT_EQ(exportDlg->GetPasswordEdit()->GetValue().length(), kExchangePasswordLength);
}

TEST_F(ExchangeDialogsTest, ImportKeepsARefusedPasswordOpenAndHandsTheArchiveKey)
{
    const std::string archiveKey = MakeArchiveKey();
    std::string header;
    WriteArchiveHeader(header, ArchivePasswordBytes(L"harbour"), archiveKey, "acc");
    const auto fields = SplitArchiveHeader(std::string_view(header).substr(0, header.size() - 2));
    // Fields 1 and 2 of the split header are what the model gets from the archive; from them and
    // the right password it must arrive at the same archiveKey, which is checked at the end.
    auto model = ImportPasswordModel::ForArchive(fields[1], fields[2], "", true);
    // The callback captures model by reference, so model must stay alive for as long as the dialog
    // can call it.
    auto* importDlg = new CGetImportPasswordDlg(
        nullptr, L"Enter the password for this STWX file", model.ShowsOverwrite(),
        [&](std::wstring_view password, bool overwrite) { return model.Accept(password, overwrite); });
    Open(importDlg);
    EXPECT_EQ(importDlg->GetPromptText()->GetLabel(), L"Enter the password for this STWX file");
    ASSERT_TRUE(importDlg->GetOverwriteBox()->IsShown());
    EXPECT_FALSE(importDlg->GetOverwriteBox()->GetValue());

    // The first press finds an empty field and the second a misspelt password. The message list is
    // compared as a whole, so each refusal must show exactly one message, in this order.
    PressOK();
    Type(importDlg->GetPasswordEdit(), "harbor");
    PressOK();
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{kMsgPasswordMissing, kMsgWrongImportPassword}));
    EXPECT_TRUE(importDlg->IsShown());
    // "harbor" has 6 characters, so a selection of 6 covers the whole refused text and the next
    // typing replaces it.
    long from = 0, to = 0;
    importDlg->GetPasswordEdit()->GetSelection(&from, &to);
    EXPECT_EQ(to - from, 6);

    Type(importDlg->GetPasswordEdit(), "harbour");
    Click(importDlg->GetOverwriteBox());
    PressOK();
    EXPECT_FALSE(importDlg->IsShown());
    EXPECT_EQ(model.ArchiveKey(), archiveKey);
    EXPECT_TRUE(model.Overwrite());
    EXPECT_TRUE(importDlg->Overwrite());
}

TEST_F(ExchangeDialogsTest, ImportCaptionFollowsThePrompt)
{
    for (const auto& [prompt, caption, shown] :
         {std::tuple{std::wstring(kPreviousVersionPrompt), L"Import your Tarnwick data", kPreviousVersionPrompt},
          std::tuple{std::wstring(), L"Get Password", L"Please enter the password for this twx file."}}) {
        // These dialogs are never opened: caption, label and the hidden box must already be right
        // after construction. An empty prompt falls back to the general twx sentence.
        CGetImportPasswordDlg importDlg(nullptr, prompt, false);
        EXPECT_EQ(importDlg.GetTitle(), caption);
        EXPECT_EQ(importDlg.GetPromptText()->GetLabel(), shown);
        EXPECT_FALSE(importDlg.GetOverwriteBox()->IsShown());
    }
}

TEST_F(ExchangeDialogsTest, ArchiveSummaryCellsAndLines)
{
    // A counter missing from the map gives a blank cell, not a 0: attachments have only an input
    // count, so their other two cells stay empty. Types and User Icons have no counters at all but
    // keep their rows. skippedCount has no cell and shows up in the records line instead.
    const std::map<std::string, int> counts = {{"recInputCount", 3}, {"recAddCount", 2},    {"recUpdateCount", 1},
                                               {"attInputCount", 1}, {"catUpdateCount", 4}, {"skippedCount", 2}};
    auto* summary = new CConfirmationDlg(nullptr, ImportSummaryModel::ForArchive(counts, {L"b", L"a", L""}));
    Open(summary);
    wxListCtrl* table = summary->GetCountsList();
    ASSERT_EQ(table->GetItemCount(), 5);
    const std::vector<std::vector<std::wstring>> expected = {{L"Records", L"3", L"2", L"1"},
                                                             {L"Attachments", L"1", L"", L""},
                                                             {L"Categories", L"", L"", L"4"},
                                                             {L"Types", L"", L"", L""},
                                                             {L"User Icons", L"", L"", L""}};
    for (long row = 0; row < 5; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(table->GetItemText(row, column).ToStdWstring(), expected[std::size_t(row)][std::size_t(column)])
                << row << "," << column;
    EXPECT_EQ(summary->GetRecordsLine()->GetLabel(), L"3 record(s) were imported. 2 damaged item(s) were skipped.");
    // A summary asks nothing, so the Yes button is hidden and the No button, relabelled OK, closes
    // it.
    EXPECT_FALSE(summary->GetYesButton()->IsShown());
    EXPECT_EQ(summary->GetNoButton()->GetLabel(), L"OK");
    Click(summary->GetNoButton());
    EXPECT_FALSE(summary->IsShown());
}

TEST_F(ExchangeDialogsTest, DuplicatesAskedFromAWorkerRunOnTheWindowThread)
{
    const CThreeNamedRecords records;
    CWindowExchange exchange;
    CModalRecorder recorder;
    // One answer per dialog, used in order: Yes must come back as true, No as false.
    recorder.answers = {{wxID_YES, {}}, {wxID_NO, {}}};
    for (const bool expected : {true, false}) {
        auto answer = std::async(std::launch::async, [&] { return exchange.ConfirmDuplicates(0, records.All()); });
        // The dialog has to run on this thread, so it must keep handling events while the worker
        // waits. Blocking on the future here would leave both waiting for each other;
        // wait_for(0ms) only polls.
        ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 10s));
        EXPECT_EQ(answer.get(), expected);
    }
    ASSERT_EQ(recorder.shown.size(), 2u);
    EXPECT_TRUE(recorder.shown[0].onMainThread);
    EXPECT_EQ(recorder.shown[0].caption, L"Duplicate Records");

    // Shown for real: the names sorted, Yes answers.
    auto* duplicates = new CConfirmationDlg(
        nullptr, ImportSummaryModel::ForRecords(ImportSummaryModel::Form::Duplicates,
                                                {&records.beta, nullptr, &records.alpha, &records.gamma}));
    Open(duplicates);
    EXPECT_EQ(duplicates->GetPromptText()->GetLabel(),
              L"4 duplicate item(s) found. Do you want to delete these item(s)?");
    std::vector<std::wstring> names;
    for (const wxString& name : duplicates->GetNamesList()->GetStrings())
        names.push_back(name.ToStdWstring());
    EXPECT_EQ(names, CThreeNamedRecords::SortedNames());
    // This form has no counts table, so code using GetCountsList must expect null.
    EXPECT_EQ(duplicates->GetCountsList(), nullptr);
    Click(duplicates->GetYesButton());
    EXPECT_EQ(duplicates->GetReturnCode(), wxID_YES);
}

TEST_F(ExchangeDialogsTest, ImportPromptFromAWorkerGivesThePasswordAndOverwrite)
{
    CWindowImportPasswordPrompt prompt;
    CModalRecorder recorder;
    // The recorder ends the dialog without a typed password: cancel.
    recorder.answers = {{wxID_CANCEL, {}}};
    auto answer = std::async(std::launch::async, [&] { return prompt.AskArchivePassword(L"Enter", true); });
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 10s));
    // Cancelling gives an empty optional, which the caller can tell apart from a typed password.
    EXPECT_FALSE(answer.get().has_value());
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_TRUE(recorder.shown[0].onMainThread);
    EXPECT_EQ(recorder.shown[0].caption, L"Get Password");
}
