// The details form made and filled: its rows, the record shown in them, and
// what a click on a row, the icon, a choice or the attachment does.

#include "records/ui/RecordDetailsForm.h"
#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/dcmemory.h>
#include <wx/stattext.h>

#include "controls/ui/ControlLook.h"
#include "security/Activation.h"
#include "controls/EditFieldState.h"
#include "controls/StringTable.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ClipboardText.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/DropListButton.h"
#include "controls/ui/FileDialog.h"
#include "controls/ui/FocusGuard.h"
#include "records/ui/RecordsHost.h"
#include "controls/ui/ResourceImage.h"
#include "controls/ui/ScrollBars.h"
#include "session/SessionState.h"
#include "items/Record.h"
#include "platform/PathNames.h"
#include "platform/ShellOpen.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "platform/SecureMemory.h"
#include "records/ui/ChooseIconDlg.h"
#include "records/ui/FieldRowEvents.h"
#include "records/ui/GeneratePasswordDlg.h"
#include "records/ui/SpecialRows.h"
#include "storage/CurrentDatabase.h"

namespace {

// Message table entry shown when Save As can't write the attachment.
constexpr int kMessageNotSaved = 27;
// Unscaled icon side. Width and height are both multiplied by the horizontal scale, so the icon
// stays square.
constexpr int kIconSize = 64;
// Row ids of the field rows 1 to 8 and of their value edits.
constexpr int kRowIds[kFieldRows] = {2087, 2101, 2102, 2103, 2104, 2105, 2106, 2107};
// Entry i belongs to the same row as kRowIds[i]. Neither table runs on evenly (2087 then 2101,
// 2081 then 2083), so ids are looked up here and must not be computed from a row number.
constexpr int kValueIds[kFieldRows] = {2075, 2076, 2077, 2078, 2079, 2080, 2081, 2083};

// Without preferences the form takes the roomy spacing. CreateContent asks this while it builds
// the rows, not each time a record is shown.
bool CompactForm()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    return prefs != nullptr && prefs->GetCompactView() != 0;
}

// The edits show line ends as "\n" only.
wxString ForEdit(const std::wstring& text)
{
    return EditLineEnds(text);
}

} // namespace

// The rows are made before the handlers are bound, so a handler never meets a row pointer that
// isn't set yet. The model gets a callback to the host, which lets it start the sending of changes
// without knowing the window.
CRecordDetailsForm::CRecordDetailsForm(wxWindow* parent, IRecordsHost& frame)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxTAB_TRAVERSAL | wxBORDER_NONE),
      m_frame(frame), m_model(GetCurrentDatabase(), {[this] { m_frame.StartSendChanges(); }})
{
    SetBackgroundColour(*wxWHITE);
    // One scroll unit is one pixel vertically, and there is no horizontal scrolling. The layout
    // code adds GetViewStart().y directly to pixel positions, so another rate would break each of
    // its sums.
    SetScrollRate(0, 1);
    ShowScrollBarAlways(*this);
    CreateContent();
    Bind(wxEVT_SIZE, &CRecordDetailsForm::OnSize, this);
    // The hook sees Escape, Tab and Ctrl+S before the focused edit does.
    Bind(wxEVT_CHAR_HOOK, &CRecordDetailsForm::OnCharHook, this);
    Bind(wxEVT_MOUSEWHEEL, &CRecordDetailsForm::OnWheel, this);
    // A wheel turn passed on by an edit scrolls the form just as one over the form itself.
    Bind(TW_EVT_EDIT_WHEEL, &CRecordDetailsForm::OnWheel, this);
    Bind(wxEVT_CONTEXT_MENU, &CRecordDetailsForm::OnContextMenu, this);
    for (const int id : {wxID_CUT, wxID_COPY, wxID_PASTE, wxID_UNDO, wxID_REDO, wxID_SELECTALL})
        Bind(wxEVT_MENU, &CRecordDetailsForm::OnEditCommand, this, id);
    Bind(TW_EVT_FIELD_COPY, [this](wxCommandEvent& event) { OnCopyField(event.GetId()); });
    Bind(TW_EVT_FIELD_GENERATE, [this](wxCommandEvent& event) { OnGeneratePassword(event.GetId()); });
    Bind(TW_EVT_FIELD_MASK, [this](wxCommandEvent& event) { OnToggleMask(event.GetId()); });
    // The icon is suggested from the text as typed so far, which needs a shown record to belong
    // to.
    Bind(TW_EVT_DESCRIPTION_LEFT, [this](wxCommandEvent&) {
        if (m_model.GetShown() != nullptr)
            SetIcon(m_model.SuggestIcon(m_description->GetValue().ToStdWstring(), m_frame.GetIconKeywords()));
    });
    // Both drop lists send the same event; whatever doesn't come from the category button is taken
    // as a type choice.
    Bind(TW_EVT_DROP_LIST_CHOSEN, [this](wxCommandEvent& event) {
        if (event.GetId() == kCategoryId)
            OnCategoryChosen(event.GetInt());
        else
            OnTypeChosen(event.GetInt());
    });
    Bind(TW_EVT_EDIT_GREW, [this](wxCommandEvent&) {
        // The row has laid itself out; the rows below it move.
        PlaceRows();
        KeepCaretInView();
    });
    // While an edit runs, a click only moves the caret and needs nothing from here. A source that
    // isn't a window arrives as null, which OnFieldClicked accepts.
    Bind(TW_EVT_EDIT_CLICKED, [this](wxCommandEvent& event) {
        if (!m_model.IsEditing())
            OnFieldClicked(dynamic_cast<wxWindow*>(event.GetEventObject()));
    });
    // The null stands for no control to hold in place on screen when the edit starts.
    Bind(TW_EVT_ATTACHMENT_CLICKED, [this](wxCommandEvent&) { OnFieldClicked(nullptr); });
    Bind(TW_EVT_ATTACHMENT_OPEN, [this](wxCommandEvent&) { OnOpenAttachment(); });
    Bind(TW_EVT_ATTACHMENT_SAVE, [this](wxCommandEvent&) { OnSaveAttachmentAs(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
        if (event.GetId() == kIconButtonId)
            OnChooseIcon();
        else
            event.Skip(); // the star and Login go on to the main window
    });
}

CRecordDetailsForm::~CRecordDetailsForm()
{
    // The edit ends with its form.
    if (m_model.IsEditing())
        g_bEditingField = false;
}

// Makes the child windows once and leaves them hidden; ShowRecord fills and shows them later. They
// belong to the form as their wx parent, so the raw pointers kept here are not deleted by this
// class.
void CRecordDetailsForm::CreateContent()
{
    const CAppResources& resources = CAppResources::Get();
    const int sx = resources.GetScaleX();
    const int sy = resources.GetScaleY();
    const bool compact = CompactForm();
    m_margin = (compact ? 4 : 10) * sx;
    m_rowGap = (compact ? 1 : 5) * sy;
    // The form may still be tiny while it is being built, so the rows start from a workable width.
    // Their real width comes with the first layout.
    const int width = std::max(GetClientSize().x, 500 * sx);

    // The button is 8 pixels larger than its bitmap in each direction: 72 by 72 at scale 1.
    m_iconButton = new wxBitmapButton(this, kIconButtonId, wxBitmap(kIconSize * sx, kIconSize * sx), wxDefaultPosition,
                                      wxSize(kIconSize * sx + 8, kIconSize * sx + 8), wxBORDER_NONE);
    m_iconButton->SetBackgroundColour(*wxWHITE);
    m_iconButton->Hide();
    m_lastModified = new wxStaticText(this, kLastModifiedId, wxEmptyString);
    if (resources.GetUIFontSmall().IsOk())
        m_lastModified->SetFont(resources.GetUIFontSmall());
    m_lastModified->SetForegroundColour(look::kSecondaryText);
    m_lastModified->Hide();

    const wxRect half(0, 0, width / 2, 28 * sy);
    m_category = new CDropListButton();
    m_type = new CDropListButton();
    // Both buttons or none: after a failure both pointers are null. That is why most of the code
    // tests m_category alone before it uses m_type as well.
    if (!m_category->Initialize("", half, this, kCategoryId, *wxWHITE) ||
        !m_type->Initialize("", wxRect(width / 2, 0, width / 2, half.height), this, kTypeId, *wxWHITE)) {
        m_category = m_type = nullptr;
    } else {
        if (resources.GetUIFont().IsOk()) {
            (void)m_category->SetFont(resources.GetUIFont());
            (void)m_type->SetFont(resources.GetUIFont());
        }
        m_category->Hide();
        m_type->Hide();
    }

    // Leaves room for the icon at the left: at scale 1 and width 500 this is 500 - 64 - 100 = 336.
    // The height starts at 0 and is settled when the row is laid out.
    m_description = new CDescriptionWnd;
    (void)m_description->Create(this, kDescriptionId, wxRect(0, 0, width - kIconSize * sx - 100, 0));
    // Row n sits at index n - 1, the order GetFieldRow and the two id tables rely on.
    for (int i = 0; i < kFieldRows; ++i) {
        auto* row = new CFieldWnd;
        (void)row->CreateRow(this, kRowIds[i], kValueIds[i], wxRect(0, 0, width, 0), true);
        row->Hide();
        m_rows.push_back(row);
    }
    m_attachment = new CAttachmentFieldWnd;
    (void)m_attachment->CreateRow(this, kAttachmentId, kAttachmentValueId, wxRect(0, 0, width, 0));
    // The row asks the host through this callback, so the form keeps no copy of the width that
    // could go stale.
    m_attachment->SetColumnWidthSource([this] { return m_frame.GetDetailsColumnWidth(); });
    m_attachment->Hide();
    m_notes = new CNotesFieldWnd;
    (void)m_notes->CreateRow(this, kNotesId, kNotesValueId, wxRect(0, 0, width, 0));
    m_notes->Hide();
    m_description->Hide();
}

// The toolbar is handed over after construction by SetToolbar, so there may be none yet.
void CRecordDetailsForm::ShowToolbarState()
{
    if (m_toolbar != nullptr)
        m_toolbar->ShowViewState(m_model.IsEditing());
}

// Keeps m_categoryRows and m_typeRows in the same order as the lists on screen. A choice arrives
// as a bare index, which OnCategoryChosen and OnTypeChosen turn back into a UID through these
// vectors, so the two must be refilled together.
void CRecordDetailsForm::FillDropLists()
{
    if (m_category == nullptr)
        return;
    const auto fill = [](CDropListButton& button, const std::vector<ChoiceRow>& rows) {
        button.GetList().ResetContent();
        for (const ChoiceRow& row : rows)
            button.GetList().AddString(row.name);
    };
    m_categoryRows = m_model.CategoryRows();
    m_typeRows = m_model.TypeRows();
    fill(*m_category, m_categoryRows);
    fill(*m_type, m_typeRows);
}

// Finds the model's choices by UID, as positions can shift when the lists are refilled. When no
// row matches, the button keeps the selection it had. Showing the buttons here undoes the hiding
// done by ClearForm.
void CRecordDetailsForm::SelectChoices()
{
    if (m_category == nullptr)
        return;
    const auto select = [](CDropListButton& button, const std::vector<ChoiceRow>& rows, const UID& uid) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].uid == uid) {
                button.SetCurSel(static_cast<int>(i));
                break;
            }
        button.Show();
    };
    select(*m_category, m_categoryRows, m_model.SelectedCategoryUid());
    select(*m_type, m_typeRows, m_model.SelectedTypeUid());
}

// Moves the form to another record or switches the same one between reading and editing. False
// means the request was not carried out, either because the running edit stays or because the
// record is gone after a reload. `clicked` only decides where the focus ends up.
bool CRecordDetailsForm::ShowRecord(CRecord* rec, bool editing, wxWindow* clicked)
{
    // SaveBeforeLeaving may exchange rec for a newly loaded object, so below that call rec must be
    // used as it then stands, not as the caller passed it.
    bool reloaded = false;
    // The edit's own copy is asked about even when its record was deleted
    // meanwhile: its save keeps it as a new record.
    if (m_model.IsEditing() && m_model.GetShown() != nullptr && !m_model.IsShowing(rec) &&
        (m_model.HasChanges(ReadRows()) || SyncedDuringEdit()) && !SaveBeforeLeaving(rec, reloaded))
        return false;
    // Gone in the sync, or none asked for: the rebuilt list shows the saved record.
    if (reloaded && rec == nullptr)
        return false;
    // Edit mode shows every row with its Mask button; the flag tells them.
    g_bEditingField = editing;
    // -1 means there is no scroll position to restore. The old values must be read before the
    // model's Show, which changes what IsEditing and IsShowing answer. When a click starts the
    // edit, no edit is running here yet, and OnFieldClicked restores the place itself.
    int oldPosition = -1;
    int oldTotal = 0;
    if (m_model.IsEditing() && m_model.IsShowing(rec)) {
        oldPosition = GetViewStart().y;
        oldTotal = GetVirtualSize().y;
    }
    // From here on the model answers for the new record. ClearForm and ShowToolbarState read its
    // editing state, so this has to come first.
    m_model.Show(rec, editing);
    if (rec == nullptr) {
        ClearForm();
        return true;
    }
    // Nothing between here and Thaw may return early, or the form would stay frozen.
    Freeze();
    // Rebuilt in the order the rows appear: icon, description, shown field rows, notes. The drop
    // lists and the attachment are not Tab stops.
    m_tabOrder.clear();
    ShowToolbarState();
    // exchange(0) takes the request as it reads it, so one change of the lists leads to one
    // refill. The empty test covers the first record shown.
    if (CSessionState::GetInstance().refillDetailLists.exchange(0) != 0 || m_categoryRows.empty())
        FillDropLists();
    SelectChoices();
    (void)m_description->SetFavoriteMark(m_model.GetShown()->IsFavorite());
    SetIcon(m_model.GetIconId());
    m_tabOrder.push_back(m_iconButton);

    // An empty description is hidden while reading, but an edit needs the row to type into.
    const std::wstring description = m_model.Description();
    if (!editing && description.empty()) {
        m_description->Hide();
    } else {
        m_description->SetFieldIndex(0);
        m_description->SetValue(ForEdit(description));
        if (m_model.LoginShown())
            m_description->ShowLoginButton();
        else
            m_description->HideLoginButton();
        m_description->Show();
        LayOut(m_description);
        m_tabOrder.push_back(m_description->GetValueEdit());
    }
    // The label is sized to its new text before PlaceRows, which uses its height to place what
    // follows. A new record has no date to show.
    const std::wstring modified = m_model.LastModifiedText();
    m_lastModified->SetLabel(modified);
    m_lastModified->SetSize(m_lastModified->GetBestSize());
    m_lastModified->Show(!modified.empty() && !m_model.IsNewRecord());
    for (int row = 1; row <= kFieldRows; ++row)
        ShowFieldRow(row);
    m_attachment->SetLabel("Attachment");
    m_attachment->SetValue(m_model.AttachmentName());
    m_attachment->Show();
    LayOut(m_attachment);
    m_notes->SetLabel("Notes");
    m_notes->SetValue(ForEdit(m_model.Notes()));
    m_notes->Show();
    LayOut(m_notes);
    m_tabOrder.push_back(m_notes->GetValueEdit());
    if (m_toolbar != nullptr)
        m_toolbar->SetLocalState(rec->IsLocalOnly());
    // Must follow the layout of all rows: it stacks them by their final heights and sets the
    // scroll height that the next step reads.
    PlaceRows();
    Thaw();
    // Keeps the distance to the bottom when the form's height changes. With position 200 and a
    // height going from 900 to 960, the new position is 960 - 900 + 200 = 260.
    if (oldPosition >= 0)
        ScrollToY(GetVirtualSize().y - oldTotal + oldPosition);
    // The focus stays in a control whose click began the edit. Otherwise it returns to the list,
    // also when an edit starts without a clicked control.
    if (!(editing && clicked != nullptr))
        m_frame.FocusListColumn();
    Refresh();
    return true;
}

// Takes a row number from 1 to 8; the model decides whether the row shows and whether it is
// masked. A hidden row gets no Tab stop, since ShowRecord has emptied the order beforehand.
void CRecordDetailsForm::ShowFieldRow(int row)
{
    CFieldWnd* wnd = GetFieldRow(row);
    const FieldRowShown shown = m_model.FieldRow(row);
    if (!shown.shown) {
        wnd->Hide();
        return;
    }
    wnd->SetFieldIndex(row);
    wnd->SetLabel(shown.label);
    wnd->SetValue(ForEdit(shown.value));
    wnd->UpdateMaskButton(shown.masked);
    wnd->Show();
    LayOut(wnd);
    m_tabOrder.push_back(wnd->GetValueEdit());
}

// The rows are emptied rather than destroyed. In an edit without a record the description and
// field rows remain visible but blank; otherwise they are hidden too.
void CRecordDetailsForm::ClearForm()
{
    // A blank form hides the row that had the focus (Escape in a new record).
    const CHiddenFocusGuard focus(*this, [this] { m_frame.FocusListColumn(); });
    Freeze();
    ShowToolbarState();
    m_tabOrder.clear();
    m_iconButton->Hide();
    if (m_category != nullptr) {
        m_category->Hide();
        m_type->Hide();
    }
    m_description->SetValue("");
    m_description->HideLoginButton();
    m_description->Show(m_model.IsEditing());
    for (CFieldWnd* row : m_rows) {
        row->SetLabel(" ");
        row->SetValue("");
        row->Show(m_model.IsEditing());
    }
    m_attachment->Hide();
    m_notes->Hide();
    m_lastModified->Hide();
    // Height 0 takes away the scroll range left by the last record; -1 sets no width.
    SetVirtualSize(-1, 0);
    Thaw();
    Refresh();
}

// Only paints the button; the model's icon is changed by ChooseIcon. An unknown id falls back to
// icon 0, and without that one the button stays plain white.
void CRecordDetailsForm::SetIcon(int id)
{
    CAppResources& resources = CAppResources::Get();
    CResourceImageList& icons = resources.GetIconLists().GetIconList64();
    const CResourceImage* image = icons.FindById(id);
    if (image == nullptr)
        image = icons.FindById(0);
    // Reloaded once: a missing folder is told once, not for every record.
    if (image == nullptr && !m_iconsReloaded && (m_iconsReloaded = true) && resources.LoadIconImageLists())
        image = resources.GetIconLists().GetIconList64().FindById(0);
    const int size = kIconSize * resources.GetScaleX();
    wxBitmap bitmap(size, size);
    {
        // The inner scope ends the DC before the button gets the bitmap, as a bitmap still
        // selected into a DC must not be used elsewhere.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        // A new bitmap's pixels are undefined, so it is cleared before the icon is drawn or left
        // out.
        dc.Clear();
        if (image != nullptr)
            (void)image->Draw(dc, wxRect(0, 0, size, size));
    }
    m_iconButton->SetBitmap(bitmap);
    m_iconButton->Show();
}
// Takes screen coordinates. A click inside the open list or on its button is left to those
// controls; one anywhere else closes the list.
void CRecordDetailsForm::CloseDropListsOnClick(int x, int y)
{
    for (CDropListButton* button : {m_category, m_type})
        if (button != nullptr && button->IsListShown() && !button->GetListRect().Contains(x, y) &&
            !button->GetScreenRect().Contains(x, y))
            button->CloseList();
}

// Starts the edit of the shown record and keeps the clicked control at the same height on screen,
// although edit mode may show more rows above it. If an edit already runs, only the attachment's
// Save button is hidden. Callers change rows or choices after this call, because it refills the
// form from the record.
void CRecordDetailsForm::OnFieldClicked(wxWindow* control)
{
    if (CheckActivation())
        return;
    if (!m_model.IsEditing() && m_model.GetRecord() != nullptr) {
        // Example: a control 120 pixels below the form's top lands at 300 after the refill, with
        // the view at 50. Scrolling to 50 + 300 - 120 = 230 brings it back to 120, as far as the
        // scroll range allows.
        const int distance = control != nullptr ? control->GetScreenPosition().y - GetScreenPosition().y : 0;
        (void)ShowRecord(m_model.GetRecord(), true, control);
        if (control != nullptr) {
            const int top = ScreenToClient(control->GetScreenPosition()).y;
            ScrollToY(GetViewStart().y + top - distance);
        }
    }
    m_attachment->HideSaveButton(true);
}

// Returns 1 to 8, or 0 for an id that isn't a field row; callers must test for 0 before
// GetFieldRow, which subtracts 1.
int CRecordDetailsForm::RowIndexOf(int rowId) const
{
    for (int i = 0; i < kFieldRows; ++i)
        if (kRowIds[i] == rowId)
            return i + 1;
    return 0;
}

void CRecordDetailsForm::OnCopyField(int rowId)
{
    const int row = RowIndexOf(rowId);
    if (row == 0)
        return;
    // The edit may hold just the mask, so the model gets the row number with the text and decides
    // what is copied.
    const std::wstring text = m_model.CopyText(row, GetFieldRow(row)->GetValue().ToStdWstring());
    // Clipboard failures are silent.
    (void)CopyTextToClipboard(text);
}

void CRecordDetailsForm::OnToggleMask(int rowId)
{
    const int row = RowIndexOf(rowId);
    if (row == 0 || m_model.GetShown() == nullptr)
        return;
    CFieldWnd* wnd = GetFieldRow(row);
    // The text itself tells whether the row is masked; no flag is kept. Unmasking fetches the
    // value from the shown record. During an edit the row isn't masked again, since the mask would
    // replace what was typed.
    if (wnd->GetValue() == kMaskedValue)
        wnd->SetValue(ForEdit(m_model.GetShown()->GetFieldValue(row).GetText()));
    else if (!m_model.IsEditing())
        wnd->SetValue(kMaskedValue);
    // The real value can take a different number of lines than the mask, so the rows below may
    // have to move.
    LayOut(wnd);
    PlaceRows();
}

void CRecordDetailsForm::OnGeneratePassword(int rowId)
{
    const int row = RowIndexOf(rowId);
    if (row == 0)
        return;
    // Empty means cancelled, which leaves the form as it was, without starting an edit.
    std::optional<std::wstring> password;
    if (m_passwordSource) {
        password = m_passwordSource();
    } else {
        CGeneratePasswordDlg dialog(this);
        if (dialog.ShowModal() == wxID_OK)
            password = dialog.GetPassword();
    }
    if (!password)
        return;
    CFieldWnd* wnd = GetFieldRow(row);
    // Comes before SetValue because starting the edit refills the rows and would overwrite the new
    // password.
    OnFieldClicked(wnd->GetValueEdit());
    wnd->SetValue(*password);
    // Wipes this method's own copy once the row has the text.
    SecureClear(*password);
}

void CRecordDetailsForm::OnChooseIcon()
{
    // The edit starts before the dialog opens, so cancelling the dialog doesn't end it.
    OnFieldClicked(nullptr);
    g_bEditingField = true;
    std::optional<int> chosen;
    if (m_iconChooser) {
        chosen = m_iconChooser(m_model.GetIconId());
    } else {
        CChooseIconDlg dialog(this);
        dialog.SetInitialIcon(m_model.GetIconId());
        if (dialog.ShowModal() == wxID_OK)
            chosen = dialog.GetSelectedIconId();
    }
    // The model remembers the choice for the save, while SetIcon only shows it.
    if (chosen) {
        m_model.ChooseIcon(*chosen);
        SetIcon(*chosen);
    }
}

void CRecordDetailsForm::OnTypeChosen(int row)
{
    if (m_typeRows.empty() || m_model.GetShown() == nullptr)
        return;
    // An index outside the list counts as the last row: with 5 rows, both -1 and 7 give 4. The
    // empty list was ruled out above, so the subtraction can't wrap.
    const std::size_t at =
        row >= 0 && row < static_cast<int>(m_typeRows.size()) ? static_cast<std::size_t>(row) : m_typeRows.size() - 1;
    // A copy, not a reference: starting the edit runs ShowRecord, which may refill m_typeRows.
    const UID uid = m_typeRows[at].uid;
    // Choosing the current type again must not start an edit.
    if (uid == m_model.SelectedTypeUid())
        return;
    OnFieldClicked(nullptr);
    (void)m_model.ChooseType(uid);
    SelectChoices();
    SetIcon(m_model.GetIconId());
    // Only labels and Mask buttons follow the new type; the texts in the rows stay as they are.
    const auto labels = m_model.TypeLabels();
    for (int i = 1; i <= kFieldRows; ++i) {
        GetFieldRow(i)->SetLabel(labels[static_cast<std::size_t>(i - 1)]);
        GetFieldRow(i)->UpdateMaskButton(m_model.IsRowMasked(i));
    }
    // New labels can change the rows' layout, so all shown rows are laid out before they are
    // stacked again.
    RelayoutRows();
}

// Follows the same steps as OnTypeChosen, but a category affects neither labels nor icon, so the
// rows need no new layout.
void CRecordDetailsForm::OnCategoryChosen(int row)
{
    if (m_categoryRows.empty() || m_model.GetShown() == nullptr)
        return;
    const std::size_t at = row >= 0 && row < static_cast<int>(m_categoryRows.size()) ? static_cast<std::size_t>(row)
                                                                                     : m_categoryRows.size() - 1;
    // Copied for the same reason as in OnTypeChosen: the edit's start may refill the rows.
    const UID uid = m_categoryRows[at].uid;
    if (uid == m_model.SelectedCategoryUid())
        return;
    OnFieldClicked(nullptr);
    (void)m_model.ChooseCategory(uid);
    SelectChoices();
}

void CRecordDetailsForm::OnOpenAttachment()
{
    const CRecord* record = m_model.GetRecord();
    if (record == nullptr || !record->HasAttachment())
        return;
    // A private folder the program empties; the copy is never executable.
    const std::filesystem::path path = WritePlainAttachment(*record, OpenedAttachmentFolder());
    // An empty path means no copy was written, so there is nothing to open.
    if (path.empty())
        return;
    if (m_opener)
        (void)m_opener(path);
    else
        (void)OpenWithShell(PathToWide(path));
}

void CRecordDetailsForm::OnSaveAttachmentAs()
{
    const CRecord* record = m_model.GetRecord();
    if (record == nullptr || !record->HasAttachment())
        return;
    const std::wstring name = SanitizedAttachmentName(*record);
    std::optional<std::filesystem::path> chosen;
    if (m_saveAsChooser) {
        chosen = m_saveAsChooser(name);
    } else {
        // The path carries the suggested name into the dialog and the user's choice out of it.
        std::filesystem::path path = WideToPath(name);
        if (ShowFileDialog(false, this, L"", L"All Files (*.*)|*.*", path, {}))
            chosen = path;
    }
    // A cancelled dialog leaves `chosen` empty and ends quietly; only a failed write brings up the
    // message.
    if (chosen && !DecipherAttachment(*record, *chosen))
        ShowTableMessage(kMessageNotSaved);
}
