/*
 * Checks the views used while cloud sync has no real ones: the backup view shows a fixed text, and
 * both sharing calls refuse, with a single message between them.
 */
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/stattext.h>

#include "cloudsync/ui/PlaceholderCloudSyncViews.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace {

TEST(PlaceholderCloudSyncViewsTest, TheBackupViewSaysWhatWillComeAndSharingIsRefused)
{
    CModalRecorder person;
    CPlaceholderCloudSyncViews views;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main");

    wxWindow* view = views.CreateBackupView(frame);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetParent(), frame);
    bool saysWhatComes = false;
    for (const wxWindow* child : view->GetChildren())
        if (auto* text = dynamic_cast<const wxStaticText*>(child))
            saysWhatComes = text->GetLabel() == kBackupViewPlaceholderText;
    EXPECT_TRUE(saysWhatComes);

    EXPECT_EQ(views.ShowShareDialog(true, frame), std::nullopt);
    // One entry to begin with, so the emptiness check below proves that a refusal clears the
    // caller's vector.
    std::vector<ReceivedShare> shares(1);
    EXPECT_FALSE(views.ParseReceivedShares("{\"intStatus\":1}", shares));
    EXPECT_TRUE(shares.empty());
    ASSERT_EQ(person.shown.size(), 1u);
    EXPECT_EQ(person.shown[0].text, kSharingNotAvailableText);

    frame->Destroy();
    PumpPending();
}

} // namespace
