/*
 * Drives the icon list control with made-up rows, mostly by drawing single rows into a bitmap and
 * comparing pixel colours; the window is shown only where scrolling, selection or painting on
 * screen matters. The fixture loads the real icons, puts the list in a frame and offers one row
 * source, whose count, name and read counter the tests set and inspect. The last test does without
 * the fixture and renders two whole screens to PNG files.
 */
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/panel.h>

#include "controls/ProgramResources.h"
#include "controls/ui/CachedLook.h"
#include "controls/ui/IconImageLists.h"
#include "controls/ui/IconListCtrl.h"
#include "controls/ui/IconScreens.h"
#include "controls/ui/ScreenCapture.h"
#include "support/ui/EventPump.h"
#include "support/ui/Pixels.h"
#include "support/ui/TestPictures.h"

namespace fs = std::filesystem;

namespace {

// Makes up each row when asked, so 100000 rows cost no memory. U+00AF separates the lines of a
// row's text, and image ids wrap at 330: row 331 shows icon 1. The count can change at any time,
// but the list has to be told through RefreshRows.
class CRows : public IIconListRows {
public:
    std::size_t count = 0;
    std::size_t reads = 0;
    std::wstring name = L"Row ";
    std::size_t GetRowCount() const override { return count; }
    bool GetRow(std::size_t row, std::wstring& text, int& imageId) const override
    {
        // GetRow is const in the interface, so counting needs the cast; it is valid because the
        // fixture's object is not itself const.
        ++const_cast<CRows*>(this)->reads;
        text = name + std::to_wstring(row) + L"\u00AFsecond line\u00AFthird line";
        imageId = static_cast<int>(row % 330);
        return true;
    }
};

// "r,g,b", so that failures show the colours.
const std::string kHighlight = "204,228,255";
const std::string kWhite = "255,255,255";
const std::string kSeparator = "211,211,211";

class IconListCtrlTest : public ::testing::Test {
protected:
    CIconImageLists icons;
    CRows rows;
    wxFrame* frame = nullptr;
    CIconListCtrl* list = nullptr;

    void SetUp() override
    {
        InstallResources(GetProgramResources());
        ASSERT_TRUE(LoadIconImageLists(icons, fs::path(TW_RESOURCES_DIR) / "icons", {}));
        frame = new wxFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxSize(400, 360));
        list = new CIconListCtrl(frame, wxID_ANY, wxDefaultPosition, frame->GetClientSize());
        list->SetImageList(&icons.GetIconList48());
        list->SetItemFont("Open Sans", 10);
    }
    // Destroy only queues a top-level window for deletion, so pending events are pumped before the
    // resources are withdrawn. The list goes with the frame, its parent, while the icons and rows
    // it points to are fixture members and outlive both.
    void TearDown() override
    {
        frame->Destroy();
        PumpPending();
        InstallResources({});
    }

    // Draws one row off screen, without showing the frame. The bitmap starts out black, so a pixel
    // the row fails to paint matches neither the white nor the highlight colour.
    wxImage Draw(std::size_t row, bool highlighted, int width, int height)
    {
        wxBitmap bitmap(width, height, 24);
        {
            // The inner scope ends the device context, which releases the bitmap before it is
            // converted.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            list->DrawRow(dc, wxRect(0, 0, width, height), row, 0, highlighted);
        }
        return bitmap.ConvertToImage();
    }
};

// Compares the RGB bytes, three to a pixel. Sizes are compared first, so the second buffer is
// never read past its end.
bool SameImages(const wxImage& a, const wxImage& b)
{
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

} // namespace

TEST_F(IconListCtrlTest, ItemHeightsFollowTheIconAt96Dpi)
{
    // The expected heights are plain pixel numbers and hold only at scale 1.
    if (list->GetScaleX() != 1)
        GTEST_SKIP() << "the display is not at 96 DPI";
    list->SetLineCount(1);
    EXPECT_EQ(list->GetItemHeight(), 40);
    list->SetLineCount(2);
    EXPECT_EQ(list->GetItemHeight(), 68);
}

TEST_F(IconListCtrlTest, DrawnRowHasItsBackgroundIconAndSeparator)
{
    list->SetLineCount(2);
    rows.count = 3;
    list->SetRows(&rows);
    // Sizes come from the list itself, so the sampled points below follow the display scale.
    const int h = list->GetItemHeight();
    const int icon = list->GetMetrics().iconSize;
    const int margin = list->GetMetrics().margin;

    const wxImage selected = Draw(0, true, 300, h);
    EXPECT_EQ(PixelAt(selected, 295, 2), kHighlight);
    // The separator takes only the bottom pixel line, h - 1; the line just above it must still be
    // background.
    EXPECT_EQ(PixelAt(selected, 150, h - 2), kHighlight);
    for (const int x : {0, 150, 299})
        EXPECT_EQ(PixelAt(selected, x, h - 1), kSeparator) << x;
    // Icon 0 sits in the icon square: its tile colour, not the background.
    const std::string tile = PixelAt(selected, margin + 4, margin + icon / 2);
    EXPECT_NE(tile, kHighlight);
    EXPECT_NE(tile, kWhite);

    const wxImage plain = Draw(1, false, 300, h);
    EXPECT_EQ(PixelAt(plain, 295, 2), kWhite);
    EXPECT_EQ(PixelAt(plain, 150, h - 1), kSeparator);

    // Check mode puts the round mark first and moves the icon right.
    list->ToggleCheckMode();
    ASSERT_TRUE(list->ToggleItemCheck(0));
    const wxImage checked = Draw(0, false, 300, h);
    const int mark = list->GetScaleX() * 24;
    // Four pixels left of and above the centre of the mark. At scale 1 the mark is 24 wide, so x
    // is margin + 8.
    EXPECT_EQ(PixelAt(checked, margin + mark / 2 - 4, h / 2 - 4), "0,127,255"); // inside the blue disc
    // Half a margin beyond the mark is still background; the icon's colours must show further
    // right.
    EXPECT_EQ(PixelAt(checked, margin + mark + margin / 2, h / 2), kWhite);
    EXPECT_NE(PixelAt(checked, margin + mark + 2 * margin + 4, margin + icon / 2), kWhite);
}

TEST_F(IconListCtrlTest, CheckModeTogglingAndRowsAddedLater)
{
    list->SetLineCount(3);
    rows.count = 5;
    list->SetRows(&rows);

    // The second round shows that check mode can be entered again after it was left.
    for (int round = 0; round < 2; ++round) {
        list->ToggleCheckMode();
        ASSERT_TRUE(list->IsCheckMode());
        EXPECT_TRUE(list->ToggleItemCheck(1));
        list->ToggleCheckMode();
        EXPECT_FALSE(list->IsCheckMode());
    }
    // Leaving the mode drops the checks, and outside it a toggle is refused.
    EXPECT_EQ(list->GetCheckedCount(), 0);
    EXPECT_FALSE(list->ToggleItemCheck(1));

    list->ToggleCheckMode();
    list->CheckAll();
    EXPECT_EQ(list->GetCheckedCount(), 5);
    // The rows that can be checked are those present when check mode was entered. With 5 then and
    // 8 now, row 6 is refused and CheckAll still gives 5.
    rows.count = 8;
    list->RefreshRows();
    EXPECT_FALSE(list->ToggleItemCheck(6));
    list->CheckAll();
    EXPECT_EQ(list->GetCheckedCount(), 5);
    list->UncheckAll();
    EXPECT_EQ(list->GetCheckedCount(), 0);
}

TEST_F(IconListCtrlTest, ShownListOfManyRowsScrollsSelectsAndKeepsSideKeys)
{
    list->SetLineCount(3);
    rows.count = 100000;
    list->SetRows(&rows);
    frame->Show();
    // Painting happens in the event loop, so wait until the list is on screen and has asked for at
    // least one row.
    ASSERT_TRUE(PumpUntil([&] { return list->IsShownOnScreen() && rows.reads > 0; }));
    // Only the rows on screen were read.
    EXPECT_LT(rows.reads, 100u);

    list->ToggleCheckMode();
    list->SelectRow(50001);
    list->SelectRow(50002);
    EXPECT_EQ(list->GetSelectedCount(), 2u); // several rows in check mode
    list->ScrollToRow(50000);
    PumpPending();
    EXPECT_EQ(list->GetVisibleRowsBegin(), 50000u);
    EXPECT_TRUE(list->ToggleItemCheck(50001));
    EXPECT_EQ(list->GetCheckedCount(), 1);

    // No horizontal scrolling: the side arrows are taken and do nothing.
    for (const int key : {WXK_LEFT, WXK_RIGHT}) {
        // The key press is built by hand and needs no keyboard focus. ProcessEvent returns true
        // only if a handler took the event without skipping it.
        wxKeyEvent press(wxEVT_KEY_DOWN);
        press.m_keyCode = key;
        press.SetEventObject(list);
        EXPECT_TRUE(list->GetEventHandler()->ProcessEvent(press));
        PumpPending();
        EXPECT_EQ(list->GetVisibleRowsBegin(), 50000u);
    }

    // Out of check mode one row at most is selected.
    list->ToggleCheckMode();
    // Rows 50001 and 50002 were both selected; leaving check mode has to reduce them to one.
    // Selecting row 7 then replaces that one instead of adding to it.
    EXPECT_EQ(list->GetSelectedCount(), 1u);
    list->SelectRow(7);
    EXPECT_EQ(list->GetSelectedCount(), 1u);
    EXPECT_EQ(list->GetSelectedRow(), 7);
    EXPECT_FALSE(list->HasScrollbar(wxHORIZONTAL));
}

TEST_F(IconListCtrlTest, CutLinesAreKeptByWidthAndFont)
{
    list->SetLineCount(2);
    rows.count = 2;
    rows.name = L"A name far too long for the narrow rows of this list, cut with an ellipsis ";
    list->SetRows(&rows);
    const int h = list->GetItemHeight();
    const wxImage wide = Draw(0, false, 300, h);
    const wxImage narrow = Draw(0, false, 200, h);
    // Drawn again after the kept cuts are dropped: the same pictures, so no
    // width was given another width's cut.
    list->SetItemFont("Open Sans", 10);
    // The widths now come in the other order, 200 before 300, so a cut kept from the narrow row
    // would show up in the wide one. The last draw repeats 200 after 300 for the opposite case.
    EXPECT_TRUE(SameImages(Draw(0, false, 200, h), narrow));
    EXPECT_TRUE(SameImages(Draw(0, false, 300, h), wide));
    EXPECT_TRUE(SameImages(Draw(0, false, 200, h), narrow));
}

TEST_F(IconListCtrlTest, PaintsNothingOutsideTheListAndReadsTheThemeOnce)
{
    // The list shows two rows and part of a third above the frame's own
    // magenta; the third row's icon and separator lie below the list. (A
    // second child keeps the frame from stretching the list over it.)
    list->SetLineCount(2);
    rows.count = 10;
    rows.name = L"A name far too long for the narrow rows of this list, cut with an ellipsis ";
    list->SetRows(&rows);
    const int h = list->GetItemHeight();
    // With rows 68 pixels high this gives 2 * 68 + 22 = 158, so only the top 22 pixels of the
    // third row fit.
    list->SetSize(0, 0, 300, 2 * h + h / 3);
    frame->SetBackgroundColour(wxColour(255, 0, 255));
    auto* aside = new wxPanel(frame, wxID_ANY, wxPoint(380, 0), wxSize(10, 10));
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return list->IsShownOnScreen() && rows.reads > 0; }));
    for (int i = 0; i < 5; ++i)
        PumpPending();
    // Refresh marks the whole list for painting and Update paints it at once, so the capture
    // follows a full repaint.
    list->Refresh();
    list->Update();
    const wxRect listRect = list->GetScreenRect();
    // GetBottomLeft is still inside the list, hence the one pixel down. The strip is one row high,
    // enough to hold whatever the third row might spill.
    const wxImage shown = CaptureScreen(wxRect(listRect.GetBottomLeft() + wxPoint(0, 1), wxSize(300, h)));
    ASSERT_TRUE(shown.IsOk());
    // Every third pixel in both directions is sampled.
    for (int y = 0; y < shown.GetHeight(); y += 3)
        for (int x = 0; x < shown.GetWidth(); x += 3)
            ASSERT_EQ(PixelAt(shown, x, y), "255,0,255") << x << "," << y;

    // The colours and font the paint takes are the toolkit's, read once and
    // again after a theme change.
    EXPECT_EQ(list->GetForegroundColour(), wxListBox::GetClassDefaultAttributes().colFg);
    // The reader counts its calls: the first Get runs it, the second is answered from the kept
    // value, and the one after the colour change runs it again. The event goes to the panel, a
    // window this object was never given.
    CCachedLook look;
    int reads = 0;
    const auto read = [&] {
        ++reads;
        return wxVisualAttributes();
    };
    (void)look.Get(read);
    (void)look.Get(read);
    EXPECT_EQ(reads, 1);
    wxSysColourChangedEvent changed;
    changed.SetEventObject(aside);
    aside->GetEventHandler()->ProcessEvent(changed);
    (void)look.Get(read);
    EXPECT_EQ(reads, 2);
}

TEST(IconScreens, RenderTheListAndTheIconSets)
{
    InstallResources(GetProgramResources());
    CIconImageLists icons;
    ASSERT_TRUE(LoadIconImageLists(icons, fs::path(TW_RESOURCES_DIR) / "icons", {}));
    const wxBitmap listScreen = RenderIconListScreen(icons);
    const wxBitmap sets = RenderIconSetsScreen(icons);
    ASSERT_TRUE(listScreen.IsOk());
    ASSERT_TRUE(sets.IsOk());
    // The picture must be taller than 15 rows of each size, 720 + 960 = 1680 pixels.
    EXPECT_GT(sets.GetHeight(), 15 * 48 + 15 * 64);
    // Written into the build folder so that anyone can look.
    EXPECT_TRUE(SaveScreenPng(listScreen, TestPicturePath("icon-list.png")));
    EXPECT_TRUE(SaveScreenPng(sets, TestPicturePath("icon-sets.png")));
    // As in the fixture, pending events are handled before the resources are withdrawn.
    PumpPending();
    InstallResources({});
}
