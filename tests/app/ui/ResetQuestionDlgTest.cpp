/*
 * Opens the reset question as a shown window and answers it by mouse and by keyboard, checking its
 * caption, its button labels and the answer each way leaves behind.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "app/AccountCommands.h"
#include "app/ui/ResetQuestionDlg.h"
#include "support/ui/ShownDialogTest.h"
#include "support/ui/UserInput.h"

namespace {

class ResetQuestionDlgTest : public CShownDialogTest {};

// Each button is clicked as a person would, and says what its answer does.
TEST_F(ResetQuestionDlgTest, EachButtonNamesWhatItsAnswerDoes)
{
    struct Case {
        int id;
        const wchar_t* label;
        UIAnswer answer;
    };
    const Case cases[] = {
        {CResetQuestionDlg::kExportId, L"Export, then erase", UIAnswer::Yes},
        {CResetQuestionDlg::kEraseId, L"Erase without exporting", UIAnswer::No},
        {wxID_CANCEL, L"Cancel", UIAnswer::Cancel},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh window, so the answer read below cannot be left over from the
        // button before.
        auto* question = new CResetQuestionDlg(nullptr);
        Open(question);
        EXPECT_EQ(question->GetTitle(), wxString(kResetCaption.data()));
        wxWindow* button = question->FindWindow(c.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetLabel(), c.label);
        ASSERT_TRUE(ClickMiddle(button));
        EXPECT_EQ(question->GetAnswer(), c.answer) << c.label;
        question->Destroy();
        // The window was just destroyed here, so the fixture must not keep a pointer to it.
        dialog = nullptr;
    }
}

// Escape answers as Cancel does.
TEST_F(ResetQuestionDlgTest, EscapeIsCancel)
{
    auto* question = new CResetQuestionDlg(nullptr);
    Open(question);
    wxUIActionSimulator input;
    ASSERT_TRUE(input.Char(WXK_ESCAPE));
    // The simulated key arrives as an ordinary input event, so the window hides only while events
    // are pumped; five seconds is the limit.
    EXPECT_TRUE(PumpUntil([&] { return !question->IsShown(); }, std::chrono::seconds(5)));
    EXPECT_EQ(question->GetAnswer(), UIAnswer::Cancel);
}

} // namespace
