/*
 * Runs the row of six buttons under the details column: which ones show, where they stand and what
 * a click does. Visibility is kept in the button windows themselves, so the methods that change
 * the set first show or hide buttons and then call LayoutButtons, which reads the visibility back
 * to work out the places. The set comes from ToolbarForMode, or from fixed rules in
 * SetItemEditMode. A click travels up to the panel and becomes one call on IRecordsHost.
 */
#include "records/ui/RecordToolbar.h"

#include <wx/settings.h>

#include "controls/ui/ControlLook.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/FocusGuard.h"
#include "records/ui/RecordsHost.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordEditModel.h"
#include "records/RecordToolbarLayout.h"

namespace {
const wxColour kToolbarBackground(225, 233, 241);
constexpr int kNoSync = 3;

// Asked afresh on each call, with nothing cached here, so a changed preference counts from the
// next state change.
int SyncMethod()
{
    return CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod();
}
} // namespace

CRecordToolbar::CRecordToolbar(wxWindow* parent, IRecordsHost& frame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE), m_frame(frame)
{
    SetBackgroundColour(kToolbarBackground);
    SetFont(CAppResources::Get().GetFont(10));
    m_makeLocal = new CPngButton(this, kMakeLocalId, "Make Local");
    m_share = new CPngButton(this, kShareId, "Share");
    m_duplicate = new CPngButton(this, kDuplicateId, "Duplicate");
    m_trash = new CPngButton(this, kTrashId, "Trash");
    m_makeLocal->SetImages(355, -1, *wxBLACK);
    m_share->SetImages(345, -1, *wxBLACK);
    m_duplicate->SetImages(340, -1, *wxBLACK);
    m_trash->SetImages(339, -1, *wxBLACK);
    m_save =
        new CColorBGButton(this, kSaveId, "Save", wxDefaultPosition, wxDefaultSize, look::kAccent, look::kAccentText);
    m_cancel = new CColorBGButton(this, kCancelId, "Cancel", wxDefaultPosition, wxDefaultSize, look::kDanger,
                                  look::kAccentText);
    m_save->Hide();
    m_cancel->Hide();
    // Button clicks are command events that climb from child to parent, so this one handler on the
    // panel serves all six.
    Bind(wxEVT_BUTTON, &CRecordToolbar::OnButton, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        LayoutButtons();
    });
}

CFlatButton* CRecordToolbar::GetButton(int id) const
{
    switch (id) {
    case kMakeLocalId:
        return m_makeLocal;
    case kShareId:
        return m_share;
    case kDuplicateId:
        return m_duplicate;
    case kTrashId:
        return m_trash;
    case kSaveId:
        return m_save;
    case kCancelId:
        return m_cancel;
    default:
        return nullptr;
    }
}

void CRecordToolbar::SetLocalState(bool localOnly)
{
    const ToolbarFace face = MakeLocalFace(localOnly, SyncMethod());
    m_makeLocal->SetImages(face.image, -1, *wxBLACK);
    m_makeLocal->SetLabel(face.text);
    m_makeLocal->Refresh(true);
}

// Only hides Make Local; bringing it back is left to ShowViewState, which sets the whole row
// again.
void CRecordToolbar::UpdateButtons()
{
    if (SyncMethod() == kNoSync)
        m_makeLocal->Hide();
    LayoutButtons();
}

void CRecordToolbar::HideAllButtons()
{
    // Trash is not in this list and keeps its visibility, which SetItemEditMode sets. The casts
    // give the braced list one element type, since the buttons are of two classes.
    for (wxWindow* button :
         {static_cast<wxWindow*>(m_save), static_cast<wxWindow*>(m_cancel), static_cast<wxWindow*>(m_makeLocal),
          static_cast<wxWindow*>(m_share), static_cast<wxWindow*>(m_duplicate)})
        button->Hide();
    LayoutButtons();
}

void CRecordToolbar::ShowViewState(bool editing)
{
    // Save and Cancel take the focus when clicked, and hide as the edit ends.
    const CHiddenFocusGuard focus(*this, [this] { m_frame.FocusListColumn(); });
    // The guard is made before the first button hides and lives until the function returns, so it
    // spans the layout too.
    const ToolbarShown shown = ToolbarForMode(editing, SyncMethod());
    m_makeLocal->Show(shown.makeLocal);
    m_duplicate->Show(shown.duplicate);
    m_share->Show(shown.share);
    m_trash->Show(shown.trash);
    m_save->Show(shown.save);
    m_cancel->Show(shown.cancel);
    LayoutButtons();
}

void CRecordToolbar::SetItemEditMode(bool editing)
{
    const CHiddenFocusGuard focus(*this, [this] { m_frame.FocusListColumn(); });
    for (wxWindow* button :
         {static_cast<wxWindow*>(m_makeLocal), static_cast<wxWindow*>(m_duplicate), static_cast<wxWindow*>(m_share)})
        button->Hide();
    m_trash->Show(!editing);
    m_save->Show(editing);
    m_cancel->Show(editing);
    LayoutButtons();
}

void CRecordToolbar::LayoutButtons()
{
    std::array<ToolbarRect, kToolbarButtons> rects{};
    const auto& resources = CAppResources::Get();
    // The index ties this array to `buttons` and `rects`, so all three must keep the same order.
    // IsShown gives a button's own flag, whatever its parents do, so this works before the window
    // is on screen.
    const std::array<bool, 4> visible{m_makeLocal->IsShown(), m_duplicate->IsShown(), m_share->IsShown(),
                                      m_trash->IsShown()};
    if (!LayoutToolbar(m_frame.GetDetailsColumnWidth(), GetClientSize().y,
                       wxSystemSettings::GetMetric(wxSYS_BORDER_X, this), resources.GetScaleX(), resources.GetScaleY(),
                       visible, rects))
        return;
    CFlatButton* buttons[] = {m_makeLocal, m_duplicate, m_share, m_trash, m_save, m_cancel};
    for (int i = 0; i < kToolbarButtons; ++i) {
        const ToolbarRect& r = rects[static_cast<std::size_t>(i)];
        // Save and Cancel are placed even while hidden. The kSave test must come first, because
        // `visible` has four entries and must not be indexed for those two. A hidden view button
        // keeps its old rectangle, so showing one needs another layout.
        if (i >= kSave || visible[static_cast<std::size_t>(i)])
            buttons[i]->SetSize(r.x, r.y, r.width, r.height);
    }
    // Painted with the window: painting at once would draw a search field
    // whose icon the toolkit has not placed yet.
    Refresh();
}

void CRecordToolbar::OnButton(wxCommandEvent& event)
{
    // The frame acts on the item of the view shown.
    switch (event.GetId()) {
    case kMakeLocalId:
        m_frame.ToggleMakeLocal();
        break;
    case kDuplicateId:
        m_frame.DuplicateSelectedRecord();
        break;
    case kShareId:
        m_frame.ShareSelectedRecord();
        break;
    case kTrashId:
        m_frame.DeleteCurrentItem();
        break;
    case kSaveId:
        m_frame.SaveCurrentItem();
        break;
    case kCancelId:
        m_frame.CancelCurrentEdit();
        break;
    default:
        event.Skip();
        break;
    }
}
