#pragma once

#include <wx/font.h>
#include <wx/vlbox.h>

#include "controls/IconRowRecords.h"
#include "controls/ui/CachedLook.h"
#include "controls/ui/ResourceImage.h"

// An owner-drawn list of one-line rows, each with an optional icon taken by
// its position in an image list, and an object of the owner's.
class CIconListBox : public wxVListBox {
public:
    CIconListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE);

    // The text is cut to 255 characters; imagePosition -1 shows no icon.
    int AddString(const wxString& text, int imagePosition = -1);
    void SetItemText(int index, const wxString& text);
    wxString GetItemText(int index) const;
    // The row's image position; -1 for none or outside the rows.
    int GetItemImage(int index) const;
    void* GetItemObject(int index) const;
    void SetItemObject(int index, void* object);
    // Empties the box for a new filling.
    void ResetContent();
    int GetCount() const { return static_cast<int>(m_rows.GetCount()); }

    // Not owned; either may be null.
    void SetImageLists(const CResourceImageList* icons, const CResourceImageList* selectedIcons);
    void SetMargin(int pixels);
    void SetIconSize(int pixels);
    void SetBackColor(const wxColour& colour);
    void SetSelectedBackColor(const wxColour& colour);
    void SetTextColor(const wxColour& colour);
    void SetSelectedTextColor(const wxColour& colour);
    void SetRowFont(const wxFont& font);
    // Whether the rows show their icons alone once any caption no longer
    // fits whole (a navigation list), rather than shortened captions.
    void SetIconsAloneWhenCut(bool iconsAlone) { m_iconsAloneWhenCut = iconsAlone; }

    // All rows' heights together.
    int GetTotalHeight() const;
    virtual int GetRowHeight() const;
    // Draws one row as the list does (pictures and probes).
    void DrawRow(wxDC& dc, const wxRect& rect, int index, bool selected) const;

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC&, const wxRect&, size_t) const override {}
    wxCoord OnMeasureItem(size_t n) const override;
    wxVisualAttributes GetDefaultAttributes() const override;

    int m_margin = 10;
    int m_iconSize = 32;
    // The screen's scale, read once: each reading asks the X server.
    int m_scaleX = 1;
    int m_scaleY = 1;

private:
    CIconRowRecords m_rows;
    const CResourceImageList* m_icons = nullptr;
    const CResourceImageList* m_selectedIcons = nullptr;
    wxColour m_back = *wxWHITE;
    wxColour m_selectedBack = wxColour(204, 228, 255);
    wxColour m_textColour = wxColour(60, 60, 60);
    wxColour m_selectedText = wxColour(0, 50, 100);
    wxFont m_font;
    bool m_iconsAloneWhenCut = false;
    CCachedLook m_look;
};

// The pop-up list of a drop-list button: 24-pixel icons on the pane colour,
// the chosen row in the accent blue.
class CDropList : public CIconListBox {
public:
    CDropList(wxWindow* parent, wxWindowID id);
    int GetRowHeight() const override;

private:
    CResourceImageList m_dropIcons{24};
    CResourceImageList m_dropSelectedIcons{24};
};
