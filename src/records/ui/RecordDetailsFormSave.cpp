// Starting, saving and leaving an edit in the details form: new records,
// duplicates, the question before a changed edit is left, the favourite star.

#include "records/ui/RecordDetailsForm.h"

#include "controls/EditFieldState.h"
#include "controls/StringTable.h"
#include "items/Record.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/ui/RecordsHost.h"
#include "records/ui/SpecialRows.h"
#include "session/SessionState.h"

namespace {

constexpr int kMessageSaveFailed = 27;
constexpr int kMessageSaveChanges = 26;

} // namespace

RowTexts CRecordDetailsForm::ReadRows() const
{
    RowTexts rows;
    rows.description = m_description->GetValue().ToStdWstring();
    for (int i = 0; i < kFieldRows; ++i) {
        const CFieldWnd* row = m_rows[static_cast<std::size_t>(i)];
        rows.labels[static_cast<std::size_t>(i)] = row->GetLabel().ToStdWstring();
        rows.values[static_cast<std::size_t>(i)] = row->GetValue().ToStdWstring();
        rows.masked[static_cast<std::size_t>(i)] = row->IsMasked();
    }
    rows.notes = m_notes->GetValue().ToStdWstring();
    rows.attachmentName = m_attachment->GetValue().ToStdWstring();
    rows.pendingFile = m_attachment->GetPendingFile();
    rows.attachmentChanged = m_attachment->IsChanged();
    return rows;
}

void CRecordDetailsForm::NewRecord()
{
    CRecord* none = nullptr;
    bool reloaded = false;
    if (!SaveBeforeLeaving(none, reloaded))
        return;
    (void)m_model.StartNewRecord(*CAppPrefMgr::GetInstance()->GetPrefs());
    StartEditingNew();
}

void CRecordDetailsForm::StartEditingNew()
{
    (void)ShowRecord(m_model.GetRecord(), true, nullptr);
    ScrollToY(0);
    g_bEditingField = true;
    SetFocus();
    if (m_tabOrder.size() > 1) {
        if (auto* edit = dynamic_cast<CTarnEditCtrl*>(m_tabOrder[1]))
            edit->GetTextCtrl()->SetFocus();
    }
    m_lastModified->Hide();
    PlaceRows();
}

void CRecordDetailsForm::DuplicateRecord(CRecord* source)
{
    bool reloaded = false;
    if (source == nullptr || !SaveBeforeLeaving(source, reloaded) || source == nullptr)
        return;
    std::filesystem::path plainCopy;
    (void)m_model.StartDuplicate(*source, plainCopy);
    StartEditingNew();
    if (!plainCopy.empty())
        m_attachment->SetPendingFile(plainCopy);
}

bool CRecordDetailsForm::SaveRecord()
{
    if (!m_model.Save(ReadRows()))
        return false;
    g_bEditingField = false;
    return true;
}

void CRecordDetailsForm::OnSave()
{
    if (!m_model.IsEditing())
        return;
    if (SaveRecord())
        m_frame.RefreshRecordList(m_model.GetRecord());
    else
        ShowTableMessage(kMessageSaveFailed);
}

bool CRecordDetailsForm::SyncedDuringEdit()
{
    return CSessionState::GetInstance().reloadAfterEdit.load() != 0;
}

bool CRecordDetailsForm::PromptSaveChanges(bool refresh)
{
    wxWindow* focus = wxWindow::FindFocus();
    if (!m_model.IsEditing() || m_model.GetShown() == nullptr)
        return true;
    // Nothing to ask; but an edit left after a sync ends as one dropped, and
    // so reads the sync's changes in.
    const bool changed = m_model.HasChanges(ReadRows());
    if (!changed && !SyncedDuringEdit())
        return true;
    switch (changed ? ShowTableMessage(kMessageSaveChanges) : UIAnswer::No) {
    case UIAnswer::Yes:
        // A save that failed keeps the edit: leaving would lose the text.
        if (!SaveRecord()) {
            ShowTableMessage(kMessageSaveFailed);
            return false;
        }
        if (refresh)
            m_frame.RefreshRecordList(m_model.GetRecord());
        return true;
    case UIAnswer::No:
        if (refresh)
            m_frame.CancelCurrentEdit();
        else
            m_model.Discard();
        return true;
    default:
        if (focus != nullptr)
            focus->SetFocus();
        return false;
    }
}

bool CRecordDetailsForm::SaveBeforeLeaving(CRecord*& target, bool& reloaded)
{
    const RecordRef named = target != nullptr ? RecordRef::Of(*target) : RecordRef{};
    const int reloads = m_model.GetReloads();
    if (!PromptSaveChanges(false))
        return false;
    reloaded = m_model.GetReloads() != reloads;
    if (reloaded) {
        // The save read the vault again (a sync finished during the edit):
        // `target` and the list's rows died with the old lists.
        target = m_model.FindRecord(named);
        m_frame.RefreshRecordList(target != nullptr ? target : m_model.GetRecord());
    }
    return true;
}

bool CRecordDetailsForm::DiscardEdits()
{
    const int reloads = m_model.GetReloads();
    m_model.Discard();
    g_bEditingField = false;
    return m_model.GetReloads() != reloads;
}

void CRecordDetailsForm::LeaveEditMode()
{
    // As the toolbar's Cancel: the form shows the list's record again, not a
    // blank one beside a selected row after a new record.
    m_frame.CancelCurrentEdit();
}

void CRecordDetailsForm::RefreshFavoriteMark()
{
    // Outside an edit the star shows the listed record, which a command may
    // have changed since it was shown.
    m_model.ReadAgain();
    if (m_model.GetShown() != nullptr)
        (void)m_description->SetFavoriteMark(m_model.GetShown()->IsFavorite());
}

void CRecordDetailsForm::ToggleFavouriteInEdit()
{
    m_model.ToggleFavourite();
    RefreshFavoriteMark();
}
