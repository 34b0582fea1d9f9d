#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/panel.h>

class wxMenu;

// The bar across the top of the main window: the round application button,
// which opens the application menu, and the window's title centred.
class CTopBar final : public wxPanel {
public:
    CTopBar(wxWindow* parent, int scaleX, int scaleY);
    ~CTopBar() override;

    // The menu the button opens; the bar owns it.
    void SetMenu(std::unique_ptr<wxMenu> menu);
    wxMenu* GetMenu() const { return m_menu.get(); }
    // The picture drawn on the button; without one the button is the ring only.
    void SetButtonImage(const wxBitmap& image);
    bool HasButtonImage() const { return m_hasButtonImage; }
    void SetTitle(const wxString& title);

    // Opens the menu below the button, as a click does.
    void OpenMenu();
    wxWindow* GetButton() const { return m_button; }

    // The title as it fits: whole, or cut with an ellipsis.
    wxString GetShownTitle() const { return m_shownTitle; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    wxRect TitleArea() const;
    void FitTitle();

    int m_scaleX;
    wxWindow* m_button;
    std::unique_ptr<wxMenu> m_menu;
    wxString m_title;
    wxString m_shownTitle;
    bool m_hasButtonImage = false;
};
