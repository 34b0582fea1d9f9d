/*
 * Draws a bar with a round menu button at the left and a title centred in the rest. The button
 * reports presses and keys through a callback that leads to OpenMenu, which shows the button as
 * pressed while the menu is open. The title is cut to fit when it is set and when the bar changes
 * size, and painting uses that stored result. Both windows paint their whole area themselves.
 */
#include "app/ui/TopBar.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include "controls/ui/ColumnSplitter.h"

namespace {

constexpr int kButtonSize = 45;
constexpr int kButtonLeft = 10;
constexpr int kBarHeight = 47;
constexpr wchar_t kButtonTip[] = L"Click here to see everything you can do with Tarnwick";

// The round button: a ring in the system's bar colours, lighter while its
// menu is open, darker outlined while the mouse is over it or it has focus.
class CAppButton final : public wxWindow {
public:
    // wxWANTS_CHARS lets Return reach the key handler instead of being taken for dialog
    // navigation.
    CAppButton(wxWindow* parent, int size, std::function<void()> open)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(size, size), wxBORDER_NONE | wxWANTS_CHARS),
          m_open(std::move(open))
    {
        // wxAutoBufferedPaintDC requires this style; OnPaint therefore has to fill the background
        // itself.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetToolTip(kButtonTip);
        Bind(wxEVT_PAINT, &CAppButton::OnPaint, this);
        Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { SetHot(true); });
        Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { SetHot(false); });
        Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { Refresh(); });
        Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent&) { Refresh(); });
        // The menu runs its own loop: not inside the press that opens it.
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { CallAfter([this] { m_open(); }); });
        Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
            const int key = event.GetKeyCode();
            if (key == WXK_RETURN || key == WXK_SPACE || key == WXK_DOWN)
                m_open();
            else
                event.Skip();
        });
    }

    bool AcceptsFocusFromKeyboard() const override { return true; }

    void SetImage(const wxBitmap& image)
    {
        m_image = image;
        Refresh();
    }
    void SetPressed(bool pressed)
    {
        m_pressed = pressed;
        Refresh();
        // Painted at once, because the menu's own loop starts right after this call.
        Update();
    }

private:
    void SetHot(bool hot)
    {
        m_hot = hot;
        Refresh();
    }

    void OnPaint(wxPaintEvent&)
    {
        wxAutoBufferedPaintDC dc(this);
        // The window is square and the ring round, so the corners take the bar's colour.
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (!gc)
            return;
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        const bool highlighted = m_hot || HasFocus();
        const wxColour face = wxSystemSettings::GetColour(m_pressed ? wxSYS_COLOUR_3DLIGHT : wxSYS_COLOUR_BTNFACE);
        const wxColour line =
            wxSystemSettings::GetColour(highlighted ? wxSYS_COLOUR_3DDKSHADOW : wxSYS_COLOUR_BTNSHADOW);
        wxRect rect = GetClientRect();
        // A 45 pixel button leaves 41 after this margin: the ring is drawn 40 wide, and the emblem
        // 28.7 wide, starting at 2 + 6.15 = 8.15.
        rect.Deflate(2);
        gc->SetBrush(wxBrush(face));
        gc->SetPen(wxPen(line));
        gc->DrawEllipse(rect.x, rect.y, rect.width - 1, rect.height - 1);
        if (m_image.IsOk()) {
            // The emblem is square: it fits inside the ring.
            const double side = std::min(rect.width, rect.height) * 0.7;
            gc->DrawBitmap(m_image, rect.x + (rect.width - side) / 2, rect.y + (rect.height - side) / 2, side, side);
        }
    }

    std::function<void()> m_open;
    wxBitmap m_image;
    bool m_hot = false;
    bool m_pressed = false;
};

} // namespace

CTopBar::CTopBar(wxWindow* parent, int scaleX, int scaleY)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, kBarHeight * scaleY), wxTAB_TRAVERSAL | wxBORDER_NONE),
      m_scaleX(scaleX)
{
    SetBackgroundColour(BarBackgroundColour());
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(-1, kBarHeight * scaleY));
    // The smaller scale is used for both sides, so the button stays round. At scale 1 it is 45
    // high in a bar of 47 and sits 1 pixel from the top.
    const int side = kButtonSize * std::min(scaleX, scaleY);
    m_button = new CAppButton(this, side, [this] { OpenMenu(); });
    m_button->SetPosition(wxPoint(kButtonLeft * scaleX, (kBarHeight * scaleY - side) / 2));
    Bind(wxEVT_PAINT, &CTopBar::OnPaint, this);
    Bind(wxEVT_SIZE, &CTopBar::OnSize, this);
}

// Defined here because the header only declares wxMenu, and unique_ptr needs the complete type to
// delete it.
CTopBar::~CTopBar() = default;

void CTopBar::SetMenu(std::unique_ptr<wxMenu> menu)
{
    // Deletes the earlier menu, so that one must not be open at this moment.
    m_menu = std::move(menu);
}

void CTopBar::SetButtonImage(const wxBitmap& image)
{
    // The cast holds because the constructor makes m_button a CAppButton and nothing replaces it
    // later.
    static_cast<CAppButton*>(m_button)->SetImage(image);
    m_hasButtonImage = image.IsOk();
}

void CTopBar::SetTitle(const wxString& title)
{
    m_title = title;
    FitTitle();
    Refresh();
}

void CTopBar::OpenMenu()
{
    if (!m_menu)
        return;
    auto* button = static_cast<CAppButton*>(m_button);
    button->SetPressed(true);
    // Commands of the menu travel up from the button to the frame.
    button->PopupMenu(m_menu.get(), 0, button->GetSize().y);
    // Reached only once the menu has closed, since PopupMenu waits for that.
    button->SetPressed(false);
}

wxRect CTopBar::TitleArea() const
{
    const wxSize client = GetClientSize();
    // GetRight is the last pixel inside the button, hence the + 1. At scale 1 the button covers 10
    // to 54, so the title area starts at 65, and a bar 800 wide leaves 725 for it.
    const int left = m_button->GetRect().GetRight() + 1 + kButtonLeft * m_scaleX;
    return {left, 0, std::max(client.x - left - kButtonLeft * m_scaleX, 0), client.y};
}

void CTopBar::FitTitle()
{
    wxClientDC dc(this);
    // Must be the font OnPaint draws with, or the cut would not match the drawn width.
    dc.SetFont(GetFont());
    m_shownTitle = wxControl::Ellipsize(m_title, dc, wxELLIPSIZE_END, TitleArea().width, wxELLIPSIZE_FLAGS_NONE);
}

void CTopBar::OnSize(wxSizeEvent& event)
{
    FitTitle();
    Refresh();
    event.Skip();
}

void CTopBar::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(*wxBLACK);
    // Centred in the area right of the button; cut at its end when too wide.
    const wxRect area = TitleArea();
    const wxSize extent = dc.GetTextExtent(m_shownTitle);
    // A title 225 wide in an area of 725 that starts at 65 is drawn at 65 + 250 = 315. The floor
    // of 0 keeps a title that is too wide from running under the button.
    const int x = area.x + std::max((area.width - extent.x) / 2, 0);
    const int y = area.y + (area.height - extent.y) / 2;
    dc.DrawText(m_shownTitle, x, y);
}
