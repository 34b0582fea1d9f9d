/*
 * Shows a status strip from a small model that holds the text and the busy state. The two Show
 * methods change the model first, and UpdateControls then copies it to the label and the
 * indicator, so a new state needs both steps in that order. A left click goes to the model
 * together with the stored callback; the strip itself does not decide whether it runs.
 */
#include "app/ui/SyncInfoView.h"

#include <wx/activityindicator.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/ColumnSplitter.h"
#include "controls/ui/Separator.h"

CSyncInfoView::CSyncInfoView(wxWindow* parent, std::function<void()> syncNow)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_syncNow(std::move(syncNow))
{
    SetBackgroundColour(BarBackgroundColour());
    // One scale for both directions keeps the indicator square: at scale 2 it is 32 by 32 pixels
    // and the strip at least 64 high.
    const int scale = CAppResources::Get().GetScaleY();
    m_separator = new CSeparator(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 3));
    m_indicator = new wxActivityIndicator(this, wxID_ANY, wxDefaultPosition, wxSize(16 * scale, 16 * scale));
    m_status = new wxStaticText(this, wxID_ANY, wxString(m_model.GetText()), wxDefaultPosition, wxDefaultSize,
                                wxST_ELLIPSIZE_END);
    m_status->SetForegroundColour(wxColour(60, 60, 60));
    m_status->SetFont(CAppResources::Get().GetFont(8));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_indicator, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5 * scale);
    row->Add(m_status, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 5 * scale);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_separator, 0, wxEXPAND);
    sizer->Add(row, 1, wxEXPAND | wxTOP | wxBOTTOM, 4 * scale);
    SetSizer(sizer);
    SetMinSize(wxSize(-1, 32 * scale));

    // The hand and the click only with cloud sync, as it is when the mouse
    // comes.
    for (wxWindow* window :
         {static_cast<wxWindow*>(this), static_cast<wxWindow*>(m_status), static_cast<wxWindow*>(m_indicator)}) {
        // Mouse events do not travel from a child window to its parent, so the panel and both
        // children get their own handlers.
        window->Bind(wxEVT_ENTER_WINDOW, [window](wxMouseEvent& event) {
            window->SetCursor(CSyncStripModel::TakesClicks() ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
            event.Skip();
        });
        window->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            OnClick();
            event.Skip();
        });
    }
    // Comes after the controls are made, and sets the indicator to match the model from the start.
    UpdateControls();
}

void CSyncInfoView::OnClick()
{
    (void)CSyncStripModel::OnClick(m_syncNow);
}

void CSyncInfoView::ShowSyncInProgress()
{
    m_model.ShowSyncInProgress();
    UpdateControls();
}

void CSyncInfoView::ShowLastSyncTime()
{
    m_model.ShowLastSyncTime();
    UpdateControls();
}

void CSyncInfoView::UpdateControls()
{
    m_status->SetLabel(wxString(m_model.GetText()));
    if (m_model.IsBusy())
        m_indicator->Start();
    else
        m_indicator->Stop();
    // The new text may differ in width, so the row is laid out again.
    Layout();
}
