#pragma once

#include <climits>

#include <wx/colour.h>
#include <wx/font.h>

#include "controls/ui/FlatButton.h"
#include "controls/ui/IconListBox.h"

class CDropListPopup;

// A button that shows the current choice and a small triangle; a click
// opens its list under it, a choice closes it, sets the caption and sends
// TW_EVT_DROP_LIST_CHOSEN (the button's id, the row). A click on the button
// or anywhere outside the open list closes it.
class CDropListButton : public CFlatButton {
public:
    CDropListButton();
    ~CDropListButton() override;

    // wxNullColour for a colour means its default: the pane colour and its
    // light hover (the hover argument is then not used), text RGB(50, 50,
    // 50); a null font means 10-point "Open Sans". False when a window could
    // not be made.
    [[nodiscard]] bool Initialize(const wxString& caption, const wxRect& rect, wxWindow* parent, wxWindowID id,
                                  const wxColour& background = wxNullColour, const wxColour& hover = wxNullColour,
                                  const wxColour& text = wxNullColour, const wxColour& second = wxNullColour,
                                  const wxFont* font = nullptr);

    // The list's rows; the owner fills it with AddString and SetItemObject.
    CDropList& GetList() { return *m_list; }
    const CDropList& GetList() const { return *m_list; }
    bool SetFont(const wxFont& font) override;
    // Ignores an index outside the rows; sends nothing.
    void SetCurSel(int index);
    void SetCaptionFollowsChoice(bool follows) { m_captionFollowsChoice = follows; }
    // The owner's cap on the open list's height (its record list's height).
    void SetMaxListHeight(int pixels) { m_maxListHeight = pixels; }

    bool IsListShown() const { return m_open; }
    void OpenList();
    void CloseList();
    // A mouse press at a screen point that misses the button and the open
    // list closes the list.
    void CloseListOnClick(const wxPoint& screen);
    // Where the list opens now, in screen coordinates.
    wxRect GetListRect() const;

protected:
    void Paint(wxDC& dc, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const override;
    void OnClick() override;
    bool ShowsHover() const override { return !m_open; }

private:
    friend class CDropListPopup;
    void Choose(int row);
    void ListClosed();

    CDropListPopup* m_popup = nullptr;
    CDropList* m_list = nullptr;
    wxColour m_background;
    wxColour m_hover;
    wxColour m_text;
    wxColour m_second; // kept, not drawn
    bool m_captionFollowsChoice = true;
    bool m_open = false;
    int m_maxListHeight = INT_MAX;
};
