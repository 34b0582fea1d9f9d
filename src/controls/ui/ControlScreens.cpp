/*
 * Builds sample windows from the shared controls and registers the functions that make them under
 * fixed names. The gallery lays out live controls on a dialog, the states window paints hidden
 * buttons cell by cell, and the drop-list window imitates an open list with an ordinary child
 * control. FillCategories and MakeDropButton supply the sample rows and drop-list buttons. Child
 * controls belong to their parent windows, so the caller that destroys a returned window disposes
 * of them too.
 */
#include "controls/ui/ControlScreens.h"

#include <memory>
#include <vector>

#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ui/Buttons.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/ControlLook.h"
#include "controls/ui/DropListButton.h"
#include "controls/ui/Edits.h"
#include "controls/ui/PercentIndicator.h"
#include "controls/ui/ScreenRegistry.h"
#include "controls/ui/TarnDialogEx.h"
#include "controls/ui/TarnEditCtrl.h"
#include "controls/ui/TwoLineListbox.h"

namespace {

// The plus of the list panes' Add button.
constexpr int kAddImage = 463;

// Backups as the cloud backup list shows them.
class CSampleTwoLineList : public CTwoLineListbox {
public:
    using CTwoLineListbox::CTwoLineListbox;
    // The remainder keeps every index inside the three sample rows: row 4 shows row 1 again.
    wxString GetFirstLineText(size_t row) const override { return kRows[row % 3][0]; }
    wxString GetSecondLineText(size_t row) const override { return kRows[row % 3][1]; }

private:
    static constexpr const char* kRows[3][2] = {
        {"Backup of 12 December 2026", "214 records, 3 attachments"},
        {"Backup of 5 December 2026", ""},
        {"Backup of 28 November 2026", "198 records"},
    };
};

void FillCategories(CIconListBox& list)
{
    // The image numbers are the ones under which the gallery dialog loads its pictures, 0 to 3, so
    // a change to either table has to fit the other. Two rows share picture 1.
    const struct {
        const char* text;
        int image;
    } rows[] = {{"All categories", 0}, {"Business", 1}, {"Personal", 1}, {"Unfiled", 3}};
    for (const auto& row : rows)
        list.AddString(row.text, row.image);
}

CDropListButton* MakeDropButton(wxWindow* parent, const wxString& caption, const wxRect& rect)
{
    auto* button = new CDropListButton;
    // The button's list exists only after Initialize has succeeded, so the rows are added after
    // this check. A button that failed is deleted here, and callers get null instead.
    if (!button->Initialize(caption, rect, parent, wxID_ANY)) {
        delete button;
        return nullptr;
    }
    FillCategories(button->GetList());
    return button;
}

// A dialog that keeps the pictures its icon list box shows.
class CGalleryDialog : public CTarnDialogEx {
public:
    CGalleryDialog() : CTarnDialogEx(nullptr, wxID_ANY, "Controls", wxDefaultPosition, wxSize(760, 600))
    {
        const int pictures[] = {445, 443, 441, 451};
        // Each picture is added with its place in the array, which is the number the list rows use
        // to name it.
        for (int i = 0; i < 4; ++i)
            (void)icons.AddFromResource(pictures[i], i);
    }
    // The icon list box is handed a pointer to this list, so it is a member of the dialog and not
    // a local of MakeControlsGallery, which returns while the window is still in use.
    CResourceImageList icons{24};
};

wxStaticText* Caption(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_ANY, text);
}

} // namespace

// Adds the samples from top to bottom to a two-column grid, then fits the dialog around them.
// Controls are made with the dialog as parent even when a nested sizer places them, since sizers
// only arrange windows and do not become their parents.
wxTopLevelWindow* MakeControlsGallery()
{
    auto* dialog = new CGalleryDialog;
    auto* grid = new wxFlexGridSizer(2, wxSize(16, 10));
    // Spare width goes to the control column alone, where the field edit, added with wxEXPAND,
    // stretches to use it.
    grid->AddGrowableCol(1);
    // Every entry must fill exactly two cells, label then control; one cell more or less would
    // shift all later entries into the wrong column. Groups of controls are sizers, not windows,
    // so they add their two cells directly.
    const auto row = [&](const wxString& label, wxWindow* control, int flags = 0) {
        grid->Add(Caption(dialog, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 0, flags);
    };

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new CColorBGButton(dialog, wxID_ANY, "Save", wxDefaultPosition, wxSize(90, 30)));
    buttons->AddSpacer(8);
    buttons->Add(new CColorBGButton(dialog, wxID_ANY, "Delete", wxDefaultPosition, wxSize(90, 30), look::kDanger));
    buttons->AddSpacer(8);
    auto* copy = new CColoredButton(dialog, wxID_ANY, "Copy", wxDefaultPosition, wxSize(70, 26));
    buttons->Add(copy);
    buttons->AddSpacer(8);
    auto* mask = new CColoredButton(dialog, wxID_ANY, "Mask", wxDefaultPosition, wxSize(70, 26));
    mask->SetCheckBox(true);
    (void)mask->SetChecked(true);
    buttons->Add(mask);
    grid->Add(Caption(dialog, "Buttons"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(buttons);

    auto* toolbar = new wxBoxSizer(wxHORIZONTAL);
    auto* add = new CPngButton(dialog, wxID_ANY, "Add", wxDefaultPosition, wxSize(110, 36));
    add->SetImages(kAddImage, -1, wxColour(60, 60, 60));
    toolbar->Add(add);
    auto* iconOnly = new CPngButton(dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(44, 36));
    iconOnly->SetImages(341, 341, wxColour(60, 60, 60));
    toolbar->Add(iconOnly);
    toolbar->AddSpacer(8);
    toolbar->Add(new CToggleButton(dialog, wxID_ANY, "Select", 343, 344, wxDefaultPosition, wxSize(100, 36)));
    auto* sort = new CToggleButton(dialog, wxID_ANY, "Sort", 346, 347, wxDefaultPosition, wxSize(100, 36));
    (void)sort->SetChecked(true);
    toolbar->Add(sort);
    grid->Add(Caption(dialog, "Toolbar"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(toolbar);

    // When the button could not be made the whole entry is left out, label included, which keeps
    // the grid's columns in step.
    if (CDropListButton* drop = MakeDropButton(dialog, "Business", wxRect(0, 0, 220, 34)))
        row("Drop list", drop);

    auto* iconList = new CIconListBox(dialog, wxID_ANY, wxDefaultPosition, wxSize(320, 180), wxBORDER_SIMPLE);
    iconList->SetImageLists(&dialog->icons, nullptr);
    iconList->SetIconSize(24);
    iconList->SetMargin(6);
    FillCategories(*iconList);
    // The dialog loads pictures 0 to 3 only, so 9 tries the list with an image number that has no
    // picture.
    iconList->AddString("A row whose picture is past the end of the list", 9);
    iconList->SetSelection(1);
    row("Icon list", iconList);

    auto* edits = new wxBoxSizer(wxHORIZONTAL);
    auto* search = new CSearchEdit(dialog, wxID_ANY, "Search", wxDefaultPosition, wxSize(200, -1));
    // ChangeValue sets the text without sending a text event, unlike SetValue.
    search->ChangeValue("bank");
    search->ShowCancelButton(true);
    edits->Add(search);
    edits->AddSpacer(12);
    auto* password = new CPasswordEdit(dialog, wxID_ANY, wxDefaultPosition, wxSize(200, -1));
    password->GetTextCtrl()->ChangeValue("correct horse");
    edits->Add(password);
    grid->Add(Caption(dialog, "Search, password"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(edits);

    auto* field = new CTarnEditCtrl(dialog, wxID_ANY, wxDefaultPosition, wxSize(420, 30));
    field->EnableLinks();
    field->SetFramed();
    // The second line gives the edit more text than one row holds, in a control made only 30
    // pixels high, so this sample exercises growing.
    field->SetText("Sign in at https://www.example.org/login\nwith the card number on the back.");
    row("Field edit", field, wxEXPAND);

    auto* gauges = new wxBoxSizer(wxHORIZONTAL);
    // The pairs cover a middling value, both values at zero, and a first value of 100.
    const int values[][2] = {{25, 12}, {0, 0}, {100, 48}};
    for (const auto& v : values) {
        auto* gauge = new CPercentIndicator(dialog, wxID_ANY, wxDefaultPosition, wxSize(80, 80));
        gauge->SetValues(v[0], v[1]);
        gauges->Add(gauge, 0, wxRIGHT, 8);
    }
    grid->Add(Caption(dialog, "Gauges"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(gauges);

    auto* twoLine = new CSampleTwoLineList(dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
    // The height is asked of the control itself, so it follows the row height in use: rows of 40
    // pixels give 3 * 40 + 2 = 122.
    twoLine->SetMinSize(wxSize(320, 3 * twoLine->GetRowHeight() + 2));
    twoLine->SetItemCount(3);
    twoLine->SetSelection(0);
    row("Two-line list", twoLine);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxEXPAND | wxALL, 16);
    // Fitting replaces the 760 by 600 given in the dialog's constructor with the size the content
    // needs, and makes that the smallest size allowed.
    dialog->SetSizerAndFit(outer);
    // The event climbs from the edit to the dialog. Layout first rearranges the controls for the
    // new height, then Fit enlarges the window around them.
    dialog->Bind(TW_EVT_EDIT_GREW, [dialog](wxCommandEvent&) {
        dialog->Layout();
        dialog->Fit();
    });
    dialog->WhitenControls();
    return dialog;
}

namespace {

// Paints each button kind in each state from the buttons' own painting.
class CStatesPanel : public wxPanel {
public:
    // The buttons are real children because their font, label and images are needed for painting,
    // but they stay hidden: only their painted pictures appear. The vector merely points to them;
    // the panel destroys them as its children.
    explicit CStatesPanel(wxWindow* parent) : wxPanel(parent)
    {
        SetBackgroundColour(*wxWHITE);
        // wxAutoBufferedPaintDC requires this background style; the paint handler then has to fill
        // the whole background itself, which its Clear does.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        m_buttons.push_back(new CColorBGButton(this, wxID_ANY, "Save", wxDefaultPosition, kCell));
        auto* colored = new CColoredButton(this, wxID_ANY, "Copy", wxDefaultPosition, kCell);
        m_buttons.push_back(colored);
        auto* png = new CPngButton(this, wxID_ANY, "Add", wxDefaultPosition, kCell);
        png->SetImages(kAddImage, -1, wxColour(60, 60, 60));
        m_buttons.push_back(png);
        m_buttons.push_back(new CToggleButton(this, wxID_ANY, "Select", 343, 344, wxDefaultPosition, kCell));
        auto* drop = new CDropListButton;
        if (drop->Initialize("Personal", wxRect(wxDefaultPosition, kCell), this, wxID_ANY))
            m_buttons.push_back(drop);
        else
            delete drop;
        for (CFlatButton* button : m_buttons)
            button->Hide();
        // Each column takes 110 + 12 = 122 pixels and each row 34 + 12 = 46, so five buttons need
        // 130 + 4 * 122 = 618 by 30 + 5 * 46 = 260.
        SetMinSize(wxSize(kLeft + 4 * (kCell.x + kGap), kTop + static_cast<int>(m_buttons.size()) * (kCell.y + kGap)));
        Bind(wxEVT_PAINT, &CStatesPanel::OnPaint, this);
    }

private:
    static constexpr int kLeft = 130;
    static constexpr int kTop = 30;
    static constexpr int kGap = 12;
    inline static const wxSize kCell{110, 34};

    void OnPaint(wxPaintEvent&)
    {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetTextForeground(wxColour(60, 60, 60));
        const char* columns[] = {"normal", "hovered", "pressed", "disabled"};
        // Entry c is painted under columns[c], so both tables must keep the same order and length.
        const FlatButtonState states[] = {{}, {true, false, false}, {false, true, false}, {false, false, true}};
        for (int c = 0; c < 4; ++c)
            dc.DrawText(columns[c], kLeft + c * (kCell.x + kGap), 6);
        // The names follow the order in which the constructor fills m_buttons. The drop-list
        // button is the only one that may be absent, and it comes last, so the other names still
        // match without it.
        const char* kinds[] = {"CColorBGButton", "CColoredButton", "CPngButton", "CToggleButton", "CDropListButton"};
        for (std::size_t r = 0; r < m_buttons.size(); ++r) {
            const int y = kTop + static_cast<int>(r) * (kCell.y + kGap);
            dc.DrawText(kinds[r], 8, y + 8);
            for (int c = 0; c < 4; ++c) {
                wxBitmap cell(kCell);
                {
                    // The inner block ends the memory DC before the bitmap is drawn, because a
                    // bitmap still selected into a DC must not be drawn to another one.
                    wxMemoryDC memory(cell);
                    // A new memory DC does not know the button's font, and painting code that
                    // measures text on the DC would otherwise get wrong widths.
                    memory.SetFont(m_buttons[r]->GetFont());
                    m_buttons[r]->PaintTo(memory, states[c]);
                }
                dc.DrawBitmap(cell, kLeft + c * (kCell.x + kGap), y);
            }
        }
    }

    std::vector<CFlatButton*> m_buttons;
};

} // namespace

// The panel's minimum size, set in its constructor, reaches the frame through the sizer, so the
// frame opens just large enough for all cells.
wxTopLevelWindow* MakeControlsStates()
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Button states");
    auto* panel = new CStatesPanel(frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    frame->SetSizerAndFit(sizer);
    return frame;
}

wxTopLevelWindow* MakeDropListOpen()
{
    // The list is drawn where it opens, inside the window, so that a picture
    // of the window shows it (the real list is a pop-up of its own).
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Drop list", wxDefaultPosition, wxSize(300, 260));
    // A frame stretches its only child over its client area, so this window needs no sizer.
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(225, 233, 241));
    CDropListButton* button = MakeDropButton(panel, "Business", wxRect(20, 20, 240, 34));
    if (button != nullptr) {
        // This list is separate from the one inside the button, which stays closed, so it has to
        // be filled and given its selection here.
        auto* list = new CDropList(panel, wxID_ANY);
        FillCategories(*list);
        list->SetSelection(1);
        const int height = DropListOpenHeight(static_cast<std::size_t>(list->GetCount()), list->GetRowHeight(), 400);
        // The top, 54, is the button's top of 20 plus its height of 34, and the left edge and
        // width repeat the button's; change them together.
        list->SetSize(20, 54, 240, height);
    }
    return frame;
}

void RegisterControlScreens()
{
    // The functions themselves are passed, so this code makes no window while registering.
    RegisterScreen("controls-gallery", MakeControlsGallery);
    RegisterScreen("controls-states", MakeControlsStates);
    RegisterScreen("drop-list-open", MakeDropListOpen);
}
