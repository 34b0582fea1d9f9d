// The check of the window pictures against the committed ones, on a drawn
// window: a panel with a button, a framed list of passwords drawn anew at
// every opening, and a progress bar that pulses.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <wx/image.h>

#include "controls/ui/PictureCheck.h"

namespace {

// The list covers rows 20 to 109, the bar 116 to 119 and the button 128 to 151. With no overlap, a
// case below can change one part and leave the others as drawn.
const wxRect kList(20, 20, 160, 90);
const wxRect kBar(20, 116, 160, 4);
const wxRect kButton(20, 128, 60, 24);
const wxColour kPanel(246, 245, 244);
const wxColour kFrame(205, 199, 194);
const wxColour kSelection(53, 132, 228);

wxRect Inside(const wxRect& rect)
{
    // Takes the one-pixel frame off all four sides: kList (20, 20, 160, 90) becomes (21, 21, 158,
    // 88).
    return wxRect(rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2);
}

void Fill(wxImage& image, const wxRect& rect, const wxColour& colour)
{
    image.SetRGB(rect, colour.Red(), colour.Green(), colour.Blue());
}

// The window as one opening draws it: `seed` picks the passwords' glyphs,
// `pulse` where the bar's pulse is.
wxImage DrawWindow(unsigned seed, int pulse)
{
    wxImage image(200, 160);
    Fill(image, wxRect(0, 0, 200, 160), kPanel);
    Fill(image, kButton, kFrame);
    Fill(image, Inside(kButton), wxColour(236, 236, 236));
    // A frame is a filled rectangle whose inside is painted over, and the selection and glyphs go
    // on top, so these fills must keep their order.
    Fill(image, kList, kFrame);
    Fill(image, Inside(kList), *wxWHITE);
    Fill(image, wxRect(kList.x + 1, kList.y + 1, kList.width - 2, 14), kSelection);
    // The standard fixes the numbers this generator gives, so one seed draws the same glyphs on
    // every run and platform.
    std::mt19937 random(seed);
    for (int row = 0; row < 6; ++row) {
        // Row 5 starts at 20 + 4 + 5 * 14 = 94 and its glyphs end at pixel row 102, clear of the
        // frame at 109. Row 0 falls on the selection, hence its white ink.
        const int top = kList.y + 4 + row * 14;
        const wxColour ink = row == 0 ? *wxWHITE : wxColour(40, 40, 40);
        for (int x = kList.x + 6; x < kList.x + 90; x += 7) {
            const int height = 5 + int(random() % 4);
            Fill(image, wxRect(x, top + 9 - height, 1 + int(random() % 4), height), ink);
        }
    }
    Fill(image, kBar, wxColour(200, 200, 200));
    // The pulse is 30 wide on a bar of 160, so `pulse` may go up to 130 before it is drawn past
    // the bar's end.
    Fill(image, wxRect(kBar.x + pulse, kBar.y, 30, kBar.height), wxColour(53, 132, 228));
    return image;
}

// Copies kList and kBar while the program starts, so it must stay below them: objects of one file
// are initialised in the order they are defined.
const std::vector<MovingRegion> kMoving = {{kList, true}, {kBar, false}};

TEST(PictureCheck, AnotherOpeningIsTheSamePicture)
{
    const wxImage committed = DrawWindow(1, 10);
    std::string why;
    EXPECT_TRUE(SamePicture(committed, committed, kMoving, why)) << why;
    // Other passwords, the pulse elsewhere.
    EXPECT_TRUE(SamePicture(DrawWindow(2, 100), committed, kMoving, why)) << why;
    // The renderer's rounding, within what it was measured to vary.
    wxImage rounded = DrawWindow(3, 60);
    // Bright bytes go down and dark ones up, so that 255 or a low value does not wrap round and
    // turn a rounding error into a large change.
    for (unsigned char* p = rounded.GetData(); p < rounded.GetData() + 200 * 160 * 3; ++p)
        *p = static_cast<unsigned char>(*p > 127 ? *p - kRenderTolerance : *p + kRenderTolerance);
    EXPECT_TRUE(SamePicture(rounded, committed, kMoving, why)) << why;
}

TEST(PictureCheck, AChangeAnywhereIsSeenInsideMovingPartsToo)
{
    // Lowers all three channels without a check for wrapping, so `levels` must not exceed the
    // darkest channel in the rectangle. In the list that is the ink's 40, which 8 takes to 32.
    const auto tint = [](wxImage& image, const wxRect& rect, int levels) {
        for (int y = rect.y; y <= rect.GetBottom(); ++y)
            for (int x = rect.x; x <= rect.GetRight(); ++x)
                image.SetRGB(x, y, static_cast<unsigned char>(image.GetRed(x, y) - levels),
                             static_cast<unsigned char>(image.GetGreen(x, y) - levels),
                             static_cast<unsigned char>(image.GetBlue(x, y) - levels));
    };
    struct Case {
        const char* name;
        std::function<void(wxImage&)> change;
    };
    const Case cases[] = {
        {"the list blanked inside its frame", [](wxImage& image) { Fill(image, Inside(kList), *wxWHITE); }},
        {"the list blanked whole", [](wxImage& image) { Fill(image, kList, kPanel); }},
        {"the list's rows tinted", [&](wxImage& image) { tint(image, Inside(kList), 8); }},
        {"the list shorter", [](wxImage& image) {
             // kList ends at row 109, so the panel colour covers rows 103 to 109 and a new frame
             // line goes on row 103. The last glyphs end at row 102 and stay whole: just the
             // list's height changes.
             Fill(image, wxRect(kList.x, kList.GetBottom() - 6, kList.width, 7), kPanel);
             Fill(image, wxRect(kList.x, kList.GetBottom() - 6, kList.width, 1), kFrame);
         }},
        {"the list without its selection",
         [](wxImage& image) { Fill(image, wxRect(kList.x + 1, kList.y + 1, kList.width - 2, 14), *wxWHITE); }},
        {"the panel tinted by 8 levels", [&](wxImage& image) { tint(image, wxRect(0, 0, 200, 18), 8); }},
        {"the panel tinted by 3 levels", [&](wxImage& image) { tint(image, wxRect(0, 0, 200, 18), 3); }},
        {"the bar's trough in another colour", [](wxImage& image) { Fill(image, kBar, wxColour(160, 160, 160)); }},
        {"the button pressed", [](wxImage& image) { Fill(image, Inside(kButton), wxColour(220, 220, 220)); }},
        {"a stray line", [](wxImage& image) { Fill(image, wxRect(100, 128, 1, 20), wxColour(0, 0, 0)); }},
    };
    const wxImage committed = DrawWindow(1, 10);
    for (const Case& c : cases) {
        // Seed and pulse differ from the committed picture here too, so a change has to be told
        // apart from the movement that is allowed.
        wxImage fresh = DrawWindow(2, 100);
        c.change(fresh);
        std::string why;
        EXPECT_FALSE(SamePicture(fresh, committed, kMoving, why)) << c.name;
    }
    std::string why;
    // The same window with one row added: the size alone differs, and the reason names the fresh
    // picture's size first.
    EXPECT_FALSE(SamePicture(DrawWindow(1, 10).Size(wxSize(200, 161), wxPoint()), committed, kMoving, why));
    EXPECT_EQ(why, "size 200x161 against 200x160");
}

} // namespace
