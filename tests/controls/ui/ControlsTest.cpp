/*
 * Runs the program's own controls in a real frame and checks what they draw and what they report.
 * Drawing is mostly checked by painting a control or a row into a bitmap and reading its pixels,
 * which needs no visible window. Input is checked with simulated mouse and keys, for which the
 * frame must be on screen and the event loop pumped before the result is read. Handlers on the
 * frame and the panel count the events that travel up from the controls, and each test compares
 * those counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "controls/Palette.h"
#include "controls/ControlGeometry.h"
#include "controls/ProgramResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/ControlLook.h"
#include "controls/ui/ControlScreens.h"
#include "controls/ui/IconListBox.h"
#include "controls/ui/IconListCtrl.h"
#include "controls/ui/DropListButton.h"
#include "controls/ui/Edits.h"
#include "controls/ui/PercentIndicator.h"
#include "controls/ui/ScreenCapture.h"
#include "controls/ui/TarnDialogEx.h"
#include "controls/ui/TarnEditCtrl.h"
#include "controls/ui/TwoLineListbox.h"
#include "support/ui/EventPump.h"
#include "support/ui/Pixels.h"
#include "support/ui/TestPictures.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each channel may be off by the tolerance on its own, which allows for smoothing at edges.
bool Near(const wxImage& image, int x, int y, int r, int g, int b, int tolerance = 3)
{
    return std::abs(image.GetRed(x, y) - r) <= tolerance && std::abs(image.GetGreen(x, y) - g) <= tolerance &&
           std::abs(image.GetBlue(x, y) - b) <= tolerance;
}

// The first row from the top holding a pixel that `is` picks; -1 for none.
template <typename Pick> int FirstRowWhere(const wxImage& image, Pick is)
{
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (is(image, x, y))
                return y;
    return -1;
}

// Paints the button in a state the caller chooses, without touching the button's real state or the
// screen. Areas the button leaves unpainted stay black and so stand out in a comparison.
wxImage Probe(const CFlatButton& button, const FlatButtonState& state)
{
    // The inner block ends the DC before the bitmap is read, since a bitmap still selected into a
    // DC must not be converted.
    wxBitmap bitmap(button.GetClientSize(), 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        button.PaintTo(dc, state);
    }
    return bitmap.ConvertToImage();
}

class CBackups : public CTwoLineListbox {
public:
    using CTwoLineListbox::CTwoLineListbox;
    wxString GetFirstLineText(size_t row) const override { return row == 0 ? "Monday backup" : "Tuesday backup"; }
    // Only the first row has a second line; the empty text of the other is the case the row
    // drawing test needs.
    wxString GetSecondLineText(size_t row) const override { return row == 0 ? "214 records" : ""; }
};

// Counts what the controls tell their owners.
struct Heard {
    int searchChanged = 0;
    int grew = 0;
    int clicked = 0;
    int focusLost = 0;
    int buttons = 0;
    std::vector<wxString> links;
    std::vector<std::pair<int, int>> chosen; // id, row
};

class ControlsTest : public ::testing::Test {
protected:
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    Heard heard;
    wxUIActionSimulator sim;

    void SetUp() override
    {
        InstallResources(GetProgramResources());
        // A global shared by the edits. It is cleared before and after each test, so that one
        // test's editing state cannot reach the next.
        g_bEditingField = false;
        frame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxSize(640, 480));
        panel = new wxPanel(frame);
        frame->Bind(TW_EVT_SEARCH_CHANGED, [this](wxCommandEvent&) { ++heard.searchChanged; });
        frame->Bind(TW_EVT_EDIT_GREW, [this](wxCommandEvent&) { ++heard.grew; });
        frame->Bind(TW_EVT_EDIT_CLICKED, [this](wxCommandEvent&) { ++heard.clicked; });
        frame->Bind(TW_EVT_EDIT_FOCUS_LOST, [this](wxCommandEvent&) { ++heard.focusLost; });
        // This one sits on the panel and skips the event, so that it also reaches the frame, where
        // the link test has its opener. The counters bound to the frame are the end of the way for
        // their events.
        panel->Bind(TW_EVT_OPEN_LINK, [this](wxCommandEvent& e) {
            heard.links.push_back(e.GetString());
            e.Skip();
        });
        frame->Bind(TW_EVT_DROP_LIST_CHOSEN,
                    [this](wxCommandEvent& e) { heard.chosen.emplace_back(e.GetId(), e.GetInt()); });
        frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++heard.buttons; });
    }
    void TearDown() override
    {
        // Destroy only puts the frame on the list of windows to delete. Pumping lets that happen
        // while the images are still installed; the order of these lines matters.
        frame->Destroy();
        PumpPending();
        InstallResources({});
        g_bEditingField = false;
    }

    // Being on screen does not mean being laid out and painted, so a few more rounds of the event
    // loop follow. A failed ASSERT in this or the other helpers leaves only the helper, not the
    // test that called it.
    void Show()
    {
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen(); }, 5s));
        for (int i = 0; i < 5; ++i)
            PumpPending();
    }

    // Moves the real pointer, so the point is in screen coordinates and the frame has to be shown
    // first.
    void MoveTo(const wxPoint& screen)
    {
        ASSERT_TRUE(sim.MouseMove(screen));
        for (int i = 0; i < 3; ++i)
            PumpPending();
    }
    // A click at a point of the window, in its client coordinates.
    void ClickAt(wxWindow* window, const wxPoint& client)
    {
        MoveTo(window->ClientToScreen(client));
        ASSERT_TRUE(sim.MouseClick());
        for (int i = 0; i < 5; ++i)
            PumpPending();
    }
    void Click(wxWindow* window)
    {
        const wxSize size = window->GetClientSize();
        ClickAt(window, wxPoint(size.x / 2, size.y / 2));
    }
};

} // namespace

TEST_F(ControlsTest, ColourButtonsDrawPressedLowerDisabledWashedAndBluishBorders)
{
    auto* save = new CColorBGButton(panel, wxID_ANY, "Save", wxDefaultPosition, wxSize(100, 30));
    const wxImage normal = Probe(*save, {});
    const wxImage pressed = Probe(*save, {false, true, false});
    const wxImage disabled = Probe(*save, {false, false, true});
    EXPECT_TRUE(Near(normal, 3, 3, palette::kAccent.r, palette::kAccent.g, palette::kAccent.b))
        << PixelAt(normal, 3, 3);
    // Halfway towards white.
    const auto washed = [](unsigned char c) { return (c + 255 + 1) / 2; };
    EXPECT_TRUE(
        Near(disabled, 3, 3, washed(palette::kAccent.r), washed(palette::kAccent.g), washed(palette::kAccent.b)))
        << PixelAt(disabled, 3, 3);
    // Picks the light caption by its red channel; the accent face has to stay below 150 there.
    const auto caption = [](const wxImage& image, int x, int y) { return image.GetRed(x, y) > 150; };
    const int top = FirstRowWhere(normal, caption);
    // Row 0 would mean that the face itself was taken for caption, and -1 that no caption was
    // found.
    ASSERT_GT(top, 0);
    EXPECT_EQ(FirstRowWhere(pressed, caption), top + 1);

    auto* copy = new CColoredButton(panel, wxID_ANY, "", wxDefaultPosition, wxSize(60, 24));
    copy->SetFaceColor(*wxWHITE);
    // Pressed shows in the border alone: the chosen white face stays, while the top edge turns
    // from grey to 220, 220, 250 and the bottom edge, row 23 of 24, is darker than the top.
    const wxImage face = Probe(*copy, {false, true, false});
    EXPECT_EQ(PixelAt(face, 30, 12), "255,255,255");
    EXPECT_TRUE(Near(face, 30, 0, 220, 220, 250, 1)) << PixelAt(face, 30, 0);
    EXPECT_TRUE(Near(face, 30, 23, 200, 200, 250, 1)) << PixelAt(face, 30, 23);
    EXPECT_TRUE(Near(Probe(*copy, {}), 30, 0, 240, 240, 240, 1));

    // As a check box it stays pressed while checked.
    copy->SetCheckBox(true);
    Show();
    Click(copy);
    EXPECT_TRUE(copy->IsChecked());
    // Painted with the default state, so the pressed border can only come from the check itself.
    EXPECT_TRUE(Near(Probe(*copy, {}), 30, 0, 220, 220, 250, 1));
    EXPECT_EQ(heard.buttons, 1);
}

TEST_F(ControlsTest, FlatButtonsClickBySpaceAndEnterAndNotWhileDisabled)
{
    auto* save = new CColorBGButton(panel, wxID_ANY, "Save", wxPoint(10, 10), wxSize(100, 30));
    auto* other = new CColorBGButton(panel, wxID_ANY, "Other", wxPoint(200, 10), wxSize(100, 30));
    Show();
    MoveTo(save->GetScreenRect().GetPosition() + wxPoint(5, 5));
    save->SetFocus();
    // Simulated keys go to whichever window has the focus, so they must not be sent before the
    // button has it.
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == save; }, 5s));
    ASSERT_TRUE(sim.Char(WXK_SPACE));
    ASSERT_TRUE(sim.Char(WXK_RETURN));
    EXPECT_TRUE(PumpUntil([&] { return heard.buttons == 2; }, 5s));

    save->Disable();
    Click(save);
    EXPECT_EQ(heard.buttons, 2);
    // A press that is let go outside the button is no click.
    MoveTo(other->GetScreenRect().GetPosition() + wxPoint(5, 5));
    ASSERT_TRUE(sim.MouseDown());
    PumpPending();
    // The release lands 40 pixels left of this button and 60 below its top, at (160, 70) in the
    // panel. That is clear of both buttons, so the first one cannot take it for a click either.
    MoveTo(other->GetScreenRect().GetPosition() + wxPoint(-40, 60));
    ASSERT_TRUE(sim.MouseUp());
    for (int i = 0; i < 5; ++i)
        PumpPending();
    EXPECT_EQ(heard.buttons, 2);
    Click(other);
    EXPECT_EQ(heard.buttons, 3);
}

TEST_F(ControlsTest, PngButtonCentresALoneImageAndLightensUnderTheMouse)
{
    auto* alone = new CPngButton(panel, wxID_ANY, "", wxPoint(10, 10), wxSize(44, 36));
    // The same picture serves both states, so the only difference to be seen later is the
    // background under the mouse.
    alone->SetImages(341, 341, wxColour(60, 60, 60));
    auto* other = new CPngButton(panel, wxID_ANY, "Other", wxPoint(200, 10), wxSize(100, 36));

    // What the button should show: its image alone, centred, on the pane.
    CResourceImage image;
    ASSERT_TRUE(image.LoadFromResource(341, 0, 24));
    // With a caption width of 0 the layout centres the image alone, and the reference picture is
    // drawn from the same layout and the same loader as the button should use.
    const PngButtonLayout layout = LayoutPngButton(44, 36, 24, 24, 0, ScreenScaleX());
    wxBitmap expected(44, 36, 24);
    {
        wxMemoryDC dc(expected);
        dc.SetBackground(wxBrush(look::kPane));
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(MakeSmoothContext(dc));
        image.Draw(*gc, wxRect(layout.imageX, layout.imageY, 24, 24));
    }
    const wxImage want = expected.ConvertToImage();
    const wxImage got = Probe(*alone, {});
    int differing = 0;
    // The outermost rows and the last two columns are left out, so only the image and the pane
    // around it are compared, with a tolerance of 8 for smoothing.
    for (int y = 2; y < 34; ++y)
        for (int x = 0; x < 42; ++x)
            differing += Near(got, x, y, want.GetRed(x, y), want.GetGreen(x, y), want.GetBlue(x, y), 8) ? 0 : 1;
    EXPECT_EQ(differing, 0);

    Show();
    MoveTo(alone->GetScreenRect().GetPosition() + wxPoint(3, 20));
    EXPECT_TRUE(PumpUntil([&] { return alone->IsHovered(); }, 5s));
    // Each channel is 10 lighter than the pane: 225, 233, 241 becomes 235, 243, 251. The pixel at
    // (2, 30) lies left of the centred image, so it shows pure background and needs no tolerance.
    EXPECT_TRUE(Near(Probe(*alone, alone->GetState()), 2, 30, 235, 243, 251, 0));
    MoveTo(other->GetScreenRect().GetPosition() + wxPoint(50, 20));
    EXPECT_TRUE(PumpUntil([&] { return !alone->IsHovered(); }, 5s));
    EXPECT_TRUE(Near(Probe(*alone, alone->GetState()), 2, 30, 225, 233, 241, 0));
    EXPECT_EQ(heard.buttons, 0) << "hovering is no click";
}

TEST_F(ControlsTest, ToggleButtonFlipsOnEachClickAndStillReportsIt)
{
    auto* select = new CToggleButton(panel, wxID_ANY, "Select", 343, 344, wxPoint(10, 10), wxSize(110, 36));
    const wxImage off = Probe(*select, {});
    Show();
    Click(select);
    EXPECT_TRUE(select->IsChecked());
    const wxImage on = Probe(*select, {});
    // The on picture replaces the off one; the caption turns blue.
    int changed = 0;
    // The picture's area at the left of the button. More than 20 differing pixels are asked for,
    // so a stray smoothed pixel does not count as a new picture.
    for (int y = 6; y < 30; ++y)
        for (int x = 0; x < 24; ++x)
            changed += PixelAt(off, x, y) != PixelAt(on, x, y) ? 1 : 0;
    EXPECT_GT(changed, 20);
    // Looks right of x 24 only, where the caption is, so blue in the picture cannot pass for it.
    // Thin strokes are smoothed, hence the wide tolerance of 30; a result of 0 or more means that
    // some row held the colour.
    EXPECT_GE(FirstRowWhere(on,
                            [](const wxImage& i, int x, int y) {
                                return x > 24 &&
                                       Near(i, x, y, palette::kAccent.r, palette::kAccent.g, palette::kAccent.b, 30);
                            }),
              0);
    Click(select);
    EXPECT_FALSE(select->IsChecked());
    EXPECT_EQ(PixelAt(Probe(*select, {}), 12, 18), PixelAt(off, 12, 18));
    EXPECT_EQ(heard.buttons, 2);
    // SetChecked returns the state from before the call: unchecked after the second click, then
    // checked by the call just made.
    EXPECT_FALSE(select->SetChecked(true));
    EXPECT_TRUE(select->SetChecked(false));
    EXPECT_EQ(heard.buttons, 2) << "setting the state is no click";
}

TEST_F(ControlsTest, CutCaptionsKeepTheirCountAndNavigationRowsDropTheirText)
{
    wxBitmap scratch(8, 8);
    wxMemoryDC measure(scratch);
    // The captions are measured in the font the rows use below; another font would give other
    // widths and make the limits meaningless.
    measure.SetFont(ControlFont(10));
    const wxString caption = "All Categories (10000)";
    const int full = measure.GetTextExtent(caption).x;
    EXPECT_EQ(FitCaption(caption, measure, full), caption);
    // One pixel too few, half the width, and barely more than the count itself. The name gives way
    // in each case, while the count in brackets stays whole and the result still fits.
    for (const int width : {full - 1, full / 2, measure.GetTextExtent(" (10000)").x + 4}) {
        const wxString shown = FitCaption(caption, measure, width);
        EXPECT_TRUE(shown.EndsWith("(10000)")) << shown;
        EXPECT_NE(shown, caption);
        EXPECT_LE(measure.GetTextExtent(shown).x, width) << shown;
    }

    // Too narrow for "Dashboard": no row shows a cut caption.
    const auto rowPixels = [&](bool iconsAlone) {
        auto* list = new CIconListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(60, 100));
        list->SetRowFont(ControlFont(10));
        list->SetIconsAloneWhenCut(iconsAlone);
        list->AddString("Vault");
        list->AddString("Dashboard");
        wxBitmap bitmap(60, list->GetRowHeight());
        {
            wxMemoryDC dc(bitmap);
            list->DrawRow(dc, wxRect(bitmap.GetSize()), 0, false);
        }
        list->Destroy();
        const wxImage image = bitmap.ConvertToImage();
        int inked = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                inked += image.GetRed(x, y) < 200 ? 1 : 0;
        return inked;
    };
    EXPECT_GT(rowPixels(false), 0) << "the short caption shows in an ordinary list";
    EXPECT_EQ(rowPixels(true), 0);
}

TEST_F(ControlsTest, IconListRowsShowIconsByPositionAndKeepObjectsOfTheCurrentFilling)
{
    CResourceImageList icons(24);
    // The list holds this one image at position 0. Rows name their icon by that position, not by
    // the resource id.
    ASSERT_TRUE(icons.AddFromResource(445, 0));
    auto* list = new CIconListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(240, 200));
    list->SetImageLists(&icons, nullptr);
    list->SetIconSize(24);
    int a = 0, b = 0;
    list->AddString("old", 0);
    list->SetItemObject(0, &a);
    // Emptying the list must also drop the object of the old row 0, or the new row 0 would start
    // with the pointer to a.
    list->ResetContent();
    EXPECT_EQ(list->AddString("with icon", 0), 0);
    // This row has no text either, so any coloured pixel in its icon area could only come from an
    // icon.
    EXPECT_EQ(list->AddString("", 1), 1); // past the end
    // An index of -1 asks for no icon. The 300 characters are cut to 255, as the length check
    // below shows.
    EXPECT_EQ(list->AddString(wxString('x', 300), -1), 2);
    list->SetItemObject(0, &b);
    list->SetItemText(0, "renamed");
    EXPECT_EQ(list->GetItemObject(0), &b);
    EXPECT_EQ(list->GetItemText(0), "renamed");
    EXPECT_EQ(list->GetItemText(2).length(), 255u);
    EXPECT_EQ(list->GetTotalHeight(), 3 * list->GetRowHeight());

    const int h = list->GetRowHeight();
    const auto draw = [&](int row) {
        wxBitmap bitmap(240, h, 24);
        {
            wxMemoryDC dc(bitmap);
            list->DrawRow(dc, wxRect(0, 0, 240, h), row, false);
        }
        return bitmap.ConvertToImage();
    };
    const auto iconPixels = [&](const wxImage& image) {
        // The icon starts one scaled margin from the left and the top; only that square of 24
        // pixels is counted, which keeps the caption out.
        const int m = 10 * ScreenScaleX();
        int count = 0;
        for (int y = m; y < m + 24; ++y)
            for (int x = m; x < m + 24; ++x)
                count += PixelAt(image, x, y) != "255,255,255" ? 1 : 0;
        return count;
    };
    EXPECT_GT(iconPixels(draw(0)), 30);
    EXPECT_EQ(iconPixels(draw(1)), 0);
}

TEST_F(ControlsTest, GaugeDrawsTheArcFromTheTopClockwise)
{
    auto* gauge = new CPercentIndicator(panel, wxID_ANY, wxDefaultPosition, wxSize(80, 80));
    const auto draw = [&](int percent) {
        gauge->SetValues(percent, percent);
        wxBitmap bitmap(gauge->GetClientSize(), 24);
        {
            wxMemoryDC dc(bitmap);
            gauge->PaintTo(dc);
        }
        return bitmap.ConvertToImage();
    };
    const RingGeometry ring = LayoutRing(80, 80, 0, ScreenScaleX());
    const double r = ring.size / 2;
    // Reads the pixel on the ring at an angle. As y grows downwards, 0 is the right, 90 the bottom
    // and 270 the top, and the angle runs clockwise. At 315 the point is 0.71 r right of the
    // centre and 0.71 r above it.
    const auto at = [&](const wxImage& image, double degrees) {
        const double a = degrees * M_PI / 180;
        return PixelAt(image, static_cast<int>(std::lround(ring.left + r + r * std::cos(a))),
                       static_cast<int>(std::lround(ring.top + r + r * std::sin(a))));
    };
    // Anti-aliasing may move a colour by a step.
    const auto is = [](const std::string& pixel, int red, int green, int blueLevel) {
        int pr = 0, pg = 0, pb = 0;
        return std::sscanf(pixel.c_str(), "%d,%d,%d", &pr, &pg, &pb) == 3 && std::abs(pr - red) <= 3 &&
               std::abs(pg - green) <= 3 && std::abs(pb - blueLevel) <= 3;
    };
    const auto blue = [&](const std::string& p) {
        return is(p, palette::kAccent.r, palette::kAccent.g, palette::kAccent.b);
    };
    const auto grey = [&](const std::string& p) { return is(p, 229, 229, 229); };
    // A quarter runs from the top (270) to the right (360). So 315 lies inside it, while 45 lies
    // just past its end and 225 just before its start.
    const wxImage quarter = draw(25);
    EXPECT_TRUE(blue(at(quarter, 315))); // between the top and the right
    EXPECT_TRUE(grey(at(quarter, 45)));
    EXPECT_TRUE(grey(at(quarter, 225)));
    const wxImage none = draw(0);
    for (const double d : {45.0, 135.0, 225.0, 315.0})
        EXPECT_TRUE(grey(at(none, d))) << d;
    const wxImage full = draw(100);
    for (const double d : {45.0, 135.0, 225.0, 315.0})
        EXPECT_TRUE(blue(at(full, d))) << d;

    // Wider than tall: the circle sits at the left, sized by the height.
    gauge->SetSize(200, 60);
    // Half runs from the top over the right side to the bottom, so the ring's right edge is blue
    // and its left edge grey. At x 150 there is only background, because the circle is no wider
    // than the 60 pixels of height.
    const wxImage wide = draw(50);
    const RingGeometry small = LayoutRing(200, 60, 50, ScreenScaleX());
    EXPECT_TRUE(blue(PixelAt(wide, static_cast<int>(small.left + small.size), 30)));
    EXPECT_TRUE(grey(PixelAt(wide, static_cast<int>(small.left), 30)));
    EXPECT_EQ(PixelAt(wide, 150, 30), "255,255,255");
}

TEST_F(ControlsTest, TwoLineRowWithoutSecondTextDrawsTitleAndSeparatorOnly)
{
    auto* list = new CBackups(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 200));
    list->SetItemCount(2);
    const int h = list->GetRowHeight();
    const auto draw = [&](size_t row) {
        wxBitmap bitmap(300, h, 24);
        {
            wxMemoryDC dc(bitmap);
            list->DrawRow(dc, wxRect(0, 0, 300, h), row, false, false);
        }
        return bitmap.ConvertToImage();
    };
    // The expected places come from the layout function and not from fixed numbers, so the test
    // holds at other screen scales too.
    const TwoLineLayout layout = LayoutTwoLineRow({0, 0, 300, h}, ScreenScaleX(), ScreenScaleY(), 0);
    const auto inked = [&](const wxImage& image, int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 300; ++x)
                count += PixelAt(image, x, y) != "255,255,255" ? 1 : 0;
        return count;
    };
    const wxImage full = draw(0);
    const wxImage titleOnly = draw(1);
    const int secondTop = h / 2 + 4; // below the title line
    EXPECT_GT(inked(full, secondTop, layout.separatorY), 10);
    EXPECT_EQ(inked(titleOnly, secondTop, layout.separatorY), 0);
    // Makes sure the row was drawn at all, as an entirely white picture would also pass the check
    // for a missing second line.
    EXPECT_GT(inked(titleOnly, layout.titleTop, secondTop), 10);
    EXPECT_EQ(PixelAt(titleOnly, 150, layout.separatorY), "200,200,200");
    // White directly above the separator shows that the line begins exactly at its own row.
    EXPECT_EQ(PixelAt(titleOnly, 150, layout.separatorY - 1), "255,255,255");
}

// The toolkit's list selects row -1 for End, Home and the like when it has no
// rows, and asserts. Ours ignore those keys then, and still move with rows.
TEST_F(ControlsTest, EmptyListsIgnoreTheKeysThatMoveTheSelection)
{
    // Static because the handler is a plain function pointer, so its lambda cannot capture locals.
    // The count is set back below, since statics keep their value if the test runs again in the
    // same process.
    static int asserts = 0;
    static wxString failed;
    asserts = 0;
    const wxAssertHandler_t old = wxSetAssertHandler(
        [](const wxString& file, int line, const wxString&, const wxString& condition, const wxString&) {
            ++asserts;
            failed << file << ":" << line << " " << condition << "\n";
        });
    auto* iconList = new CIconListBox(panel, wxID_ANY);
    auto* iconCtrl = new CIconListCtrl(panel, wxID_ANY);
    auto* twoLines = new CBackups(panel, wxID_ANY);
    // Hands the key straight to the list's event handler, so neither focus nor a visible window is
    // needed.
    const auto press = [](wxVListBox& list, int key) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetEventObject(&list);
        list.GetEventHandler()->ProcessEvent(event);
    };
    const int keys[] = {WXK_END, WXK_HOME, WXK_DOWN, WXK_UP, WXK_PAGEDOWN, WXK_PAGEUP, WXK_NUMPAD_END};
    for (wxVListBox* list :
         {static_cast<wxVListBox*>(iconList), static_cast<wxVListBox*>(iconCtrl), static_cast<wxVListBox*>(twoLines)}) {
        for (const int key : keys)
            press(*list, key);
        EXPECT_EQ(list->GetSelectedCount(), 0u);
    }
    EXPECT_EQ(asserts, 0) << failed;
    // With two rows, End must move from row 0 to row 1, which proves that the keys are ignored
    // only while a list is empty.
    twoLines->SetItemCount(2);
    twoLines->SetSelection(0);
    press(*twoLines, WXK_END);
    EXPECT_EQ(twoLines->GetSelection(), 1);
    // Restored only after the last key press, so an assert there is counted as well.
    wxSetAssertHandler(old);
    EXPECT_EQ(asserts, 0) << failed;
}

TEST_F(ControlsTest, SearchBoxReportsTypingAndClearing)
{
    auto* search = new CSearchEdit(panel, wxID_ANY, "Search", wxPoint(10, 10), wxSize(220, -1));
    Show();
    ClickAt(search, wxPoint(20, search->GetClientSize().y / 2));
    search->SetFocus();
    PumpPending();
    ASSERT_TRUE(sim.Text("ab"));
    ASSERT_TRUE(PumpUntil([&] { return search->GetValue() == "ab"; }, 5s));
    // One event for each typed character; emptying the box through its button adds a single one,
    // whatever the length of the text.
    EXPECT_EQ(heard.searchChanged, 2);
    EXPECT_TRUE(search->IsCancelShown());

    // The cancel button sits at the right end.
    ClickAt(search, wxPoint(search->GetClientSize().x - 12, search->GetClientSize().y / 2));
    EXPECT_TRUE(PumpUntil([&] { return search->GetValue().empty(); }, 5s));
    EXPECT_EQ(heard.searchChanged, 3);
    EXPECT_FALSE(search->IsCancelShown());
}

TEST_F(ControlsTest, EyeShowsAndHidesThePassword)
{
    auto* password = new CPasswordEdit(panel, wxID_ANY, wxPoint(10, 10), wxSize(220, 32));
    // ChangeValue sets the text without sending a text event.
    password->GetTextCtrl()->ChangeValue("secret");
    Show();
    // Probed before the click, as the picture to compare with: the eye must look different while
    // the password is shown.
    const wxImage hiddenEye = Probe(*password->GetEyeButton(), {});
    EXPECT_FALSE(password->IsTextVisible());
    Click(password->GetEyeButton());
    EXPECT_TRUE(password->IsRevealed());
    EXPECT_TRUE(password->IsTextVisible());
    const wxImage shownEye = Probe(*password->GetEyeButton(), {});
    // Compares the first 22 * 22 * 3 = 1452 bytes of the two pictures, three bytes to a pixel. The
    // length is given because the data is not a string and may contain zeros; the eye button must
    // have at least that many pixels.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(hiddenEye.GetData()), 22 * 22 * 3),
              std::string(reinterpret_cast<const char*>(shownEye.GetData()), 22 * 22 * 3));
    Click(password->GetEyeButton());
    EXPECT_FALSE(password->IsRevealed());
    EXPECT_FALSE(password->IsTextVisible());
    EXPECT_EQ(password->GetTextCtrl()->GetValue(), "secret");
    EXPECT_EQ(heard.buttons, 0) << "the eye is the edit's own";
}

TEST_F(ControlsTest, DropListOpensChoosesAndClosesOnItsButton)
{
    // Built in two steps: nothing of it can be used until Initialize has given it a parent, a
    // place and its id, which is the id that later comes with the chosen event.
    auto* drop = new CDropListButton;
    ASSERT_TRUE(drop->Initialize("Business", wxRect(20, 20, 220, 34), panel, 1101));
    for (const char* text : {"All categories", "Business", "Personal"})
        drop->GetList().AddString(text, 1);
    Show();

    Click(drop);
    ASSERT_TRUE(PumpUntil([&] { return drop->IsListShown() && drop->GetList().IsShownOnScreen(); }, 5s));
    // Three rows open a list four rows high.
    EXPECT_EQ(drop->GetList().GetScreenRect().GetHeight(), 4 * drop->GetList().GetRowHeight());
    // The real pop-up, as the person sees it.
    const wxImage popup = CaptureScreen(wxRect(frame->GetScreenPosition(), wxSize(300, 250)));
    EXPECT_TRUE(popup.IsOk() && popup.SaveFile(TestPicturePath("drop-list-popup.png").string(), wxBITMAP_TYPE_PNG));
    const int rowHeight = drop->GetList().GetRowHeight();
    // The middle of the third row, two and a half row heights down, so the event must carry row 2.
    ClickAt(&drop->GetList(), wxPoint(60, 2 * rowHeight + rowHeight / 2));
    ASSERT_TRUE(PumpUntil([&] { return !heard.chosen.empty(); }, 5s));
    EXPECT_EQ(heard.chosen, (std::vector<std::pair<int, int>>{{1101, 2}}));
    EXPECT_EQ(drop->GetLabel(), "Personal");
    EXPECT_FALSE(drop->IsListShown());

    // A click on the button closes the open list and does not open it again,
    // also when it makes a double click with the click that opened it.
    const int doubleClick = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    // A second click within the double click time arrives as a different event from a slow one, so
    // both ways have to close the list. The wait is at least 600 ms, which also covers a system
    // that reports no double click time (-1).
    for (const bool slowly : {false, true}) {
        Click(drop);
        ASSERT_TRUE(PumpUntil([&] { return drop->IsListShown(); }, 5s));
        if (slowly)
            wxMilliSleep(std::max(doubleClick, 500) + 100);
        Click(drop);
        EXPECT_TRUE(PumpUntil([&] { return !drop->IsListShown(); }, 5s)) << slowly;
        // Gives a list that would open again from the same click the time to do so before the
        // check.
        for (int i = 0; i < 10; ++i)
            PumpPending();
        EXPECT_FALSE(drop->IsListShown()) << slowly;
        // Keeps the click that opens the list in the next round from pairing with the one that
        // just closed it.
        wxMilliSleep(std::max(doubleClick, 500) + 100);
    }
    Click(drop);
    EXPECT_TRUE(PumpUntil([&] { return drop->IsListShown(); }, 5s));
    // So does a click anywhere else.
    ClickAt(panel, wxPoint(500, 400));
    EXPECT_TRUE(PumpUntil([&] { return !drop->IsListShown(); }, 5s));
    EXPECT_EQ(heard.chosen.size(), 1u);
    EXPECT_EQ(heard.buttons, 0);

    // Selecting from code changes the caption but sends no event, and a row past the end, such as
    // 7 of 3, leaves everything as it was.
    drop->SetCurSel(0);
    EXPECT_EQ(drop->GetLabel(), "All categories");
    drop->SetCurSel(7);
    EXPECT_EQ(drop->GetLabel(), "All categories");
    EXPECT_EQ(heard.chosen.size(), 1u);
}

TEST_F(ControlsTest, FieldEditTakesFocusOnlyAfterAClick)
{
    auto* value = new CTarnEditCtrl(panel, 5, wxPoint(10, 10), wxSize(300, 40));
    auto* label = new CTarnEditCtrl(panel, 6, wxPoint(10, 80), wxSize(300, 40));
    label->SetInactive();
    value->SetText("value");
    label->SetText("label");
    Show();

    // Asking for the focus from code must not start an edit, so the text control refuses it until
    // the field has been clicked.
    value->GetTextCtrl()->SetFocus();
    PumpPending();
    EXPECT_NE(wxWindow::FindFocus(), value->GetTextCtrl());
    EXPECT_EQ(value->GetFrame(), EditFrame::White);

    // An inactive field ignores the click entirely: no event, no editing flag and no blue frame.
    Click(label);
    EXPECT_EQ(heard.clicked, 0);
    EXPECT_FALSE(g_bEditingField);
    EXPECT_EQ(label->GetFrame(), EditFrame::White);

    Click(value);
    EXPECT_TRUE(PumpUntil([&] { return heard.clicked == 1; }, 5s));
    EXPECT_TRUE(g_bEditingField);
    EXPECT_EQ(value->GetFrame(), EditFrame::Blue);
    EXPECT_EQ(wxWindow::FindFocus(), value->GetTextCtrl());

    // Clicked again while the other field is being edited; the count stays at 1, so the inactive
    // field cannot take over the edit.
    Click(label);
    EXPECT_EQ(heard.clicked, 1);
    EXPECT_NE(wxWindow::FindFocus(), label->GetTextCtrl());
    EXPECT_EQ(label->GetFrame(), EditFrame::White);
}

TEST_F(ControlsTest, LinkClickOnlyAsksToOpenTheLink)
{
    // The frame sends links to the opener of record links; a stand-in
    // xdg-open writes down what it was given.
    const fs::path bin = fs::path(std::getenv("HOME")) / "link-bin";
    const fs::path opened = fs::path(std::getenv("HOME")) / "opened.txt";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "xdg-open");
        // Written under another name and then renamed, so the file appears under its final name
        // only when complete. The test waits for that name and reads it at once. Each argument
        // goes on a line of its own, so the comparison also shows that only one was passed.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << opened.native() << ".part\"\n"
               << "mv \"" << opened.native() << ".part\" \"" << opened.native() << "\"\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The old value is read when the guard is built, before PATH is changed, and its destructor
    // puts it back even when an ASSERT leaves the test early.
    struct PathGuard {
        std::string old = std::getenv("PATH");
        ~PathGuard() { setenv("PATH", old.c_str(), 1); }
    } path;
    // The folder goes in front, so its xdg-open is found before one installed on the system.
    setenv("PATH", (bin.native() + ":" + path.old).c_str(), 1);
    OpenRecordLinksOf(*frame);

    auto* edit = new CTarnEditCtrl(panel, 5, wxPoint(10, 10), wxSize(400, 80));
    edit->EnableLinks();
    const wxString text = "First line\nSecond line\nsee https://example.org/a?b=1 here";
    edit->SetText(text);
    Show();
    // A position two characters into the host name, which is inside the link. It is turned into a
    // point, and the small offset puts the click on the letter and not on its edge.
    const long at = text.Find("example") + 2;
    const wxPoint place = edit->GetTextCtrl()->PositionToCoords(at);
    ASSERT_NE(place, wxDefaultPosition);
    ClickAt(edit->GetTextCtrl(), place + wxPoint(2, 6));
    ASSERT_TRUE(PumpUntil([&] { return !heard.links.empty(); }, 5s));
    for (int i = 0; i < 5; ++i)
        PumpPending();
    // The link ends at the space, so the word behind it is not part of it. Following a link must
    // not start an edit either.
    EXPECT_EQ(heard.links, std::vector<wxString>{"https://example.org/a?b=1"});
    EXPECT_EQ(heard.clicked, 0);
    EXPECT_FALSE(g_bEditingField);
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(opened); }, 5s));
    std::ifstream got(opened);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "https://example.org/a?b=1\n");
}

TEST_F(ControlsTest, TypedLinesGrowTheEditOnceEachAndDeletingNeverShrinksIt)
{
    auto* edit = new CTarnEditCtrl(panel, 5, wxPoint(10, 10), wxSize(300, 30));
    int growths = 0;
    int lastHeight = edit->GetSize().y;
    // Runs each time the edit grows and checks that the new size is already in place when the
    // event arrives. The event is skipped so that the frame's counter hears it as well, and the
    // two counts are compared below.
    panel->Bind(TW_EVT_EDIT_GREW, [&](wxCommandEvent& event) {
        EXPECT_GT(edit->GetSize().y, lastHeight);
        lastHeight = edit->GetSize().y;
        ++growths;
        event.Skip();
    });
    Show();
    Click(edit);
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == edit->GetTextCtrl(); }, 5s));
    const int start = edit->GetSize().y;
    for (int line = 0; line < 5; ++line) {
        ASSERT_TRUE(sim.Text("line"));
        ASSERT_TRUE(sim.Char(WXK_RETURN));
    }
    // Waits for all five line breaks, since simulated keys arrive through the event loop.
    ASSERT_TRUE(PumpUntil([&] { return edit->GetText().Freq('\n') == 5; }, 5s));
    PumpPending();
    EXPECT_GT(edit->GetSize().y, start + 3 * edit->GetTextCtrl()->GetCharHeight());
    EXPECT_GE(growths, 4);
    EXPECT_EQ(heard.grew, growths);

    const int grown = edit->GetSize().y;
    // Emptying the text must leave the height alone and send no further event.
    edit->GetTextCtrl()->SetValue("");
    PumpPending();
    EXPECT_EQ(edit->GetSize().y, grown);
    EXPECT_EQ(heard.grew, growths);
}

TEST_F(ControlsTest, DialogBaseShowsItsControlsOnWhite)
{
    CTarnDialogEx dialog(nullptr, wxID_ANY, "dialog");
    auto* text = new wxStaticText(&dialog, wxID_ANY, "text");
    auto* check = new wxCheckBox(&dialog, wxID_ANY, "check");
    // Sends the event that normally comes when a dialog is shown, so the colours can be checked
    // without showing it.
    dialog.InitDialog();
    EXPECT_EQ(dialog.GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(text->GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(check->GetBackgroundColour(), *wxWHITE);
}

TEST_F(ControlsTest, ScreensOfTheControls)
{
    const struct {
        const char* name;
        wxTopLevelWindow* (*make)();
    } screens[] = {
        {"controls-gallery", MakeControlsGallery},
        {"controls-states", MakeControlsStates},
        {"drop-list-open", MakeDropListOpen},
    };
    for (const auto& screen : screens) {
        wxTopLevelWindow* window = screen.make();
        ASSERT_NE(window, nullptr) << screen.name;
        window->Move(0, 0);
        window->Show();
        ASSERT_TRUE(PumpUntil([&] { return window->IsShownOnScreen(); }, 5s));
        for (int i = 0; i < 20; ++i) {
            // Twenty rounds with a pause of 10 ms each give the window time to finish painting
            // before its picture is saved.
            PumpPending();
            wxMilliSleep(10);
        }
        EXPECT_TRUE(SaveWindowPicture(*window, TestPicturePath(std::string(screen.name) + ".png"))) << screen.name;
        // Each window is gone before the next is made, so none can cover the one being pictured.
        window->Destroy();
        PumpPending();
    }
}

TEST_F(ControlsTest, FieldEditHandsTheWheelToItsParentAndReportsFocusLoss)
{
    auto* edit = new CTarnEditCtrl(panel, 5, wxPoint(10, 10), wxSize(300, 40));
    auto* other = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(10, 100));
    int wheelDelta = 0;
    panel->Bind(TW_EVT_EDIT_WHEEL, [&](wxMouseEvent& event) { wheelDelta += event.GetWheelRotation(); });
    Show();

    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.SetEventObject(edit->GetTextCtrl());
    // The event is built by hand and given to the inner text control, where a real wheel turn over
    // the field would arrive. The panel must receive the same rotation, one notch of -120, as the
    // field's own wheel event.
    edit->GetTextCtrl()->ProcessWindowEvent(wheel);
    EXPECT_EQ(wheelDelta, -120);

    Click(edit);
    ASSERT_TRUE(PumpUntil([&] { return edit->GetFrame() == EditFrame::Blue; }, 5s));
    // Counted from here, because the click itself may already have moved the focus about.
    const int lost = heard.focusLost;
    other->SetFocus();
    EXPECT_TRUE(PumpUntil([&] { return heard.focusLost == lost + 1; }, 5s));
    // Still in the edit that the click started: framed, not focused.
    EXPECT_EQ(edit->GetFrame(), EditFrame::Grey);
}
