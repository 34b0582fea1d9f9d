/*
 * Builds the navigation column from an entry list, an account panel and a sync strip, and passes
 * what the person does there on to others. A click on an entry goes through ChooseEntry to the
 * navigation model, whose answer sets the selection; the panel and the strip call the frame
 * directly. The entries stay empty until FillEntries runs.
 */
#include "app/ui/AnchorPane.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "security/ui/AccountInfoView.h"
#include "security/ui/AccountViews.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ColumnSplitter.h"
#include "controls/ui/IconListBox.h"
#include "app/ui/MainFrame.h"
#include "app/ui/SyncInfoView.h"

namespace {

constexpr int kEntryIconSize = 32;
constexpr int kEntryMargin = 10;
constexpr int kAccountSettingsPage = 2;

} // namespace

CAnchorPane::CAnchorPane(wxWindow* parent, CMainFrame& frame, CNavigationModel& navigation)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE), m_frame(frame),
      m_navigation(navigation)
{
    SetBackgroundColour(*wxWHITE);
    m_entries = new CIconListBox(this, kEntryListId);
    m_entries->SetIconSize(kEntryIconSize);
    m_entries->SetMargin(kEntryMargin);
    m_entries->SetIconsAloneWhenCut(true);
    m_accountPanel = new CAccountInfoView(this, [this] { m_frame.ShowSettingsView(kAccountSettingsPage); });
    m_syncStrip = new CSyncInfoView(this, [this] { m_frame.OnSyncNow(); });

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Only the list stretches; the panel and the strip keep their own heights below it.
    sizer->Add(m_entries, 1, wxEXPAND);
    sizer->Add(m_accountPanel, 0, wxEXPAND);
    sizer->Add(m_syncStrip, 0, wxEXPAND);
    SetSizer(sizer);

    // The choice runs after the list's own click handling is over: a view
    // switch destroys windows and may ask questions.
    m_entries->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
        const int index = event.GetSelection();
        CallAfter([this, index] { ChooseEntry(index); });
    });
    Bind(wxEVT_SIZE, &CAnchorPane::OnSize, this);
}

void CAnchorPane::FillEntries()
{
    const auto entries = NavigationEntries();
    // The entries and both image lists are emptied first, so a second call starts again at
    // position 0.
    m_entries->ResetContent();
    m_images.Clear();
    m_selectedImages.Clear();
    for (const NavEntry& entry : entries) {
        (void)m_images.AddFromResource(entry.imageId, entry.imageId);
        (void)m_selectedImages.AddFromResource(entry.imageId, entry.imageId);
    }
    m_entries->SetImageLists(&m_images, &m_selectedImages);
    // Each text takes the image at its own position, which fits because the images were added in
    // the same order of entries.
    int index = 0;
    for (const NavEntry& entry : entries)
        m_entries->AddString(wxString(entry.text.data(), entry.text.size()), index++);
    m_entries->SetSelection(0);
    const wxFont& font = CAppResources::Get().GetUIFont();
    if (font.IsOk()) {
        m_accountPanel->SetFont(font);
        m_syncStrip->SetFont(font);
    }
    RefreshAccountInfo();
}

void CAnchorPane::SelectCurrentMode()
{
    m_entries->SetSelection(m_navigation.GetNavMode());
}

int CAnchorPane::GetMinimumHeight() const
{
    // The panel and the strip are measured at each call, so a changed font or text counts the next
    // time.
    return NavigationMinimumHeight(m_entries->GetCount(), kEntryIconSize, kEntryMargin,
                                   CAppResources::Get().GetScaleY(), m_accountPanel->GetEffectiveMinSize().y,
                                   m_syncStrip->GetEffectiveMinSize().y);
}

void CAnchorPane::ShowSyncInProgress()
{
    // Disabled while the sync runs, so that a click cannot ask for a second one.
    m_syncStrip->Disable();
    m_syncStrip->ShowSyncInProgress();
}

void CAnchorPane::ShowSyncFinished()
{
    m_syncStrip->ShowLastSyncTime();
    m_syncStrip->Enable();
}

void CAnchorPane::RefreshAccountInfo()
{
    // The member is a plain wxWindow, so the interface is looked up by cast; a panel without it is
    // left alone.
    if (auto* panel = dynamic_cast<IAccountPanel*>(m_accountPanel))
        panel->RefreshAccountInfo();
}

void CAnchorPane::ChooseEntry(int index)
{
    // The model answers with the entry to show as selected, which need not be the one clicked.
    const int select = m_navigation.OnEntryChosen(index, m_frame);
    // The frame may be closing after the choice (a cancelled password update).
    if (!IsBeingDeleted())
        m_entries->SetSelection(select);
}

void CAnchorPane::OnSize(wxSizeEvent& event)
{
    // Skipped so that the panel's own size handling still lays out the sizer.
    event.Skip();
    if (ShouldKeepNavigationWidth(event.GetSize().x))
        m_frame.KeepNavigationWidth(event.GetSize().x);
}
