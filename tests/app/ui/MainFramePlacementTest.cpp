#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/dialog.h>

#include "app/ui/MainFrame.h"
#include "controls/ProgramResources.h"
#include "support/ui/EventPump.h"
#include "support/ui/WindowManager.h"

namespace {

// Whether the toolkit sizes `window` by the frame the manager drew round it.
bool SizedByItsFrame(wxTopLevelWindow& window)
{
    int extents[4] = {};
    if (!CTestWindowManager::FrameExtents(window.GetHandle(), extents))
        return false;
    return window.GetSize() - window.GetClientSize() == wxSize(extents[0] + extents[1], extents[2] + extents[3]);
}

// Whether the display has made `window` the size the toolkit says it is,
// inside the manager's frame, with nothing left queued to change it.
bool Settled(wxTopLevelWindow& window)
{
    int extents[4] = {};
    wxSize onServer;
    return !wxTheApp->HasPendingEvents() && CTestWindowManager::FrameExtents(window.GetHandle(), extents) &&
           CTestWindowManager::SizeOnServer(window.GetHandle(), onServer.x, onServer.y) &&
           window.GetSize() == onServer + wxSize(extents[0] + extents[1], extents[2] + extents[3]);
}

// A start after the unlock dialog, under a window manager that draws a
// resize handle below the main window but none below the dialog: the toolkit
// guesses the main window's frame from the dialog's, and learns better only
// once it shows.
TEST(MainFramePlacementTest, TheRestoredWindowKeepsTheSizeItWasSavedWith)
{
    InstallResources(GetProgramResources());
    wxConfigBase* store = wxConfigBase::Get();
    store->DeleteGroup("/WindowPlacement");
    store->Write("/WindowPlacement/MainWindowRect", "40,30,1040,767");
    store->Write("/WindowPlacement/Flags", 0L);
    store->Write("/WindowPlacement/ShowCmd", 1L);
    CTestWindowManager manager;
    ASSERT_TRUE(manager.IsReady()) << manager.Error();

    auto* dialog = new wxDialog(nullptr, wxID_ANY, "Unlock", wxPoint(300, 300), wxSize(400, 300));
    dialog->Show();
    ASSERT_TRUE(PumpUntil([&] { return SizedByItsFrame(*dialog); }));
    int dialogFrame[4] = {};
    EXPECT_TRUE(CTestWindowManager::FrameExtents(dialog->GetHandle(), dialogFrame));

    auto* frame = new CMainFrame(CMainFrame::Options{.scaleX = 1, .scaleY = 1, .recordsView = false});
    EXPECT_EQ(frame->GetSize(), wxSize(1000, 737));
    bool framed = false;
    frame->Bind(wxEVT_SIZE, [&](wxSizeEvent& event) {
        event.Skip();
        framed = framed || SizedByItsFrame(*frame);
    });
    frame->Show();
    EXPECT_TRUE(PumpUntil([&] { return framed && Settled(*frame); }));
    EXPECT_EQ(frame->GetSize(), wxSize(1000, 737));
    int frameFrame[4] = {};
    EXPECT_TRUE(CTestWindowManager::FrameExtents(frame->GetHandle(), frameFrame));
    EXPECT_NE(frameFrame[3], dialogFrame[3]) << "the guess was right: nothing tried";

    frame->Close();
    // Hidden, the dialog loses its frame, and the toolkit's guess for later
    // windows goes back to none, as the tests after this one expect.
    dialog->Hide();
    EXPECT_TRUE(PumpUntil([&] { return dialog->GetSize() == dialog->GetClientSize(); }));
    dialog->Destroy();
    PumpPending();
    wxString saved;
    store->Read("/WindowPlacement/MainWindowRect", &saved);
    const wxArrayString parts = wxSplit(saved, ',');
    ASSERT_EQ(parts.size(), 4u) << saved;
    // The position is the manager's to choose; the size is the person's.
    long left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(parts[0].ToLong(&left) && parts[1].ToLong(&top) && parts[2].ToLong(&right) && parts[3].ToLong(&bottom));
    EXPECT_EQ(wxSize(static_cast<int>(right - left), static_cast<int>(bottom - top)), wxSize(1000, 737)) << saved;
    store->DeleteGroup("/WindowPlacement");
    InstallResources({});
}

} // namespace
