/*
 * Draws a separator into a small red bitmap and reads the pixels back, so that whatever it left
 * unpainted still shows red. The same drawing is done for a separator in a panel and for one in a
 * dialog, as the background is painted just in the second case.
 */
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include "controls/ui/Separator.h"

namespace {

// What Draw leaves on a red 200 × 3 bitmap.
wxImage DrawnOn(CSeparator& separator)
{
    separator.SetSize(wxSize(200, 3));
    wxBitmap bitmap(200, 3);
    {
        // The DC ends with this block, which frees the bitmap for the conversion below.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        separator.Draw(dc);
    }
    return bitmap.ConvertToImage();
}

wxColour At(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST(SeparatorTest, EtchedLineAndTheBackgroundOnlyInADialog)
{
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "pane");
    auto* panel = new wxPanel(frame);
    // The panel owns the separator, so destroying the frame at the end deletes both.
    const wxImage paneImage = DrawnOn(*new CSeparator(panel));
    EXPECT_EQ(At(paneImage, 0, 0), *wxRED);
    EXPECT_EQ(At(paneImage, 1, 1), *wxRED);
    // Both ends and the middle: the line leaves two pixels free on either side, 0 and 1 on the
    // left, 198 and 199 on the right.
    for (const int x : {2, 100, 197}) {
        EXPECT_EQ(At(paneImage, x, 1), shadow) << x;
        EXPECT_EQ(At(paneImage, x, 2), light) << x;
    }
    EXPECT_EQ(At(paneImage, 198, 1), *wxRED);

    auto* dialog = new wxDialog(nullptr, wxID_ANY, "dialog");
    const wxImage dialogImage = DrawnOn(*new CSeparator(dialog));
    EXPECT_EQ(At(dialogImage, 0, 0), face);
    EXPECT_EQ(At(dialogImage, 199, 1), face);
    EXPECT_EQ(At(dialogImage, 50, 1), shadow);
    frame->Destroy();
    dialog->Destroy();
}

} // namespace
