/*
 * Builds the update window from ready-made check results and looks at what it offers. The model
 * takes the result and the running version, and the window takes two callbacks, the second of
 * which receives the address to open. A newer release must give notes and a download button, the
 * latest version a heading without either.
 */
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/textctrl.h>

#include "app/ui/UpdateDlg.h"
#include "support/ui/ShownDialogTest.h"

namespace {

class UpdateDlgTest : public CShownDialogTest {};

TEST_F(UpdateDlgTest, NewerVersionShowsItsNotesAsTextAndOpensTheDownload)
{
    UpdateCheckResult result;
    result.outcome = UpdateOutcome::Newer;
    result.release = {"8.1.0", L"<script>alert(1)</script> Faster sync", "", "https://example.org/8.1.deb"};
    // Filled by the second callback, whose comma expression stores the address and then returns
    // true.
    std::wstring opened;
    auto* update = new CUpdateDlg(nullptr, CUpdateWindowModel(result, "8.0.0"), [] { return false; },
                                  [&](std::wstring_view address) { return opened = address, true; });
    Open(update);
    ASSERT_NE(update->GetNotes(), nullptr);
    // The tags must come out letter for letter, which shows that the notes are not read as markup.
    EXPECT_EQ(update->GetNotes()->GetValue(), L"<script>alert(1)</script> Faster sync");
    ASSERT_NE(update->GetDownloadButton(), nullptr);
    // No backup: the download page opens and the window is done.
    ui->answers = {UIAnswer::No};
    ASSERT_TRUE(ClickMiddle(update->GetDownloadButton()));
    EXPECT_EQ(opened, L"https://example.org/8.1.deb");
    EXPECT_EQ(update->GetReturnCode(), wxID_OK);
}

TEST_F(UpdateDlgTest, LatestVersionOffersNoDownload)
{
    UpdateCheckResult result;
    result.outcome = UpdateOutcome::Latest;
    auto* update = new CUpdateDlg(nullptr, CUpdateWindowModel(result, "8.0.0"), [] { return true; },
                                  [](std::wstring_view) { return true; });
    Open(update);
    EXPECT_EQ(update->GetDownloadButton(), nullptr);
    EXPECT_EQ(update->GetNotes(), nullptr);
    EXPECT_NE(update->FindWindow(CUpdateDlg::kHeadingId), nullptr);
    // The version in the heading is the one given to the model; the result itself names no release
    // here.
    EXPECT_EQ(update->FindWindow(CUpdateDlg::kHeadingId)->GetLabel(), L"You have the latest version (8.0.0).");
}

} // namespace
