/*
 * Runs the list side of the records window: search, sorting, filters, select mode, password
 * review, type-ahead and the list itself. A user's action goes to m_model first, which holds the
 * shown rows, the current row and the checks. SyncList then copies that state to the widgets, and
 * FillFilters and DoLayout follow where filter rows or visible buttons may have changed. Opening,
 * sharing and adding records go out through m_frame, and RefreshRecordList brings the pane up to
 * date after a change. InitList must have finished before DoLayout places anything.
 */
#include "records/ui/RecordListPane.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/DropListButton.h"
#include "controls/ui/Edits.h"
#include "controls/ui/FocusGuard.h"
#include "records/ui/RecordsHost.h"
#include "items/Record.h"
#include "platform/Clock.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/ui/RecordListCtrl.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

const wxColour kBackground(225, 233, 241);
const wxColour kHeaderBackground(255, 255, 224);
constexpr int kHeaderImage = 462;
// The Move menu's entries are numbered from here, categories then types.
constexpr int kFirstMoveId = 4000;
// Typed letters within this time extend the type-ahead text.
constexpr std::int64_t kTypeAheadNanoseconds = 1'000'000'000;

// A caption's position is the number of its sort field: ShowSortMenu ticks by it and passes it to
// the model. Moving an entry changes what it sorts by, and the menu loop counts on seven entries.
const wchar_t* const kSortItems[] = {L"Name",          L"Category",       L"Type",           L"Most Visited",
                                     L"Date Modified", L"Recently Added", L"Recently Viewed"};
const wchar_t* const kReviewCaptions[] = {L"", L"Repeated Passwords", L"Weak Passwords", L"Old Passwords"};

} // namespace

// Without a current database there is neither model nor list. InitList then returns before it sets
// m_initialised, so nothing is laid out, and the handlers test m_model or m_list before they work.
CRecordListPane::CRecordListPane(wxWindow* parent, IRecordsHost& frame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE), m_frame(frame),
      m_db(GetCurrentDatabase())
{
    SetBackgroundColour(kBackground);
    SetFont(CAppResources::Get().GetFont(10));
    if (m_db != nullptr)
        m_model = std::make_unique<CRecordListModel>(*m_db, *CAppPrefMgr::GetInstance()->GetPrefs(), *this);

    m_select = new CToggleButton(this, kSelectId, "Select", 343, 344);
    m_search = new CSearchEdit(this, kSearchId, "Search");
    m_sort = new CToggleButton(this, kSortId, "Sort", 346, 347);
    m_header = new wxPanel(this, wxID_ANY);
    m_header->SetBackgroundColour(kHeaderBackground);
    CResourceImage headerImage;
    const int sx = CAppResources::Get().GetScaleX();
    // An image that does not load leaves an empty bitmap, so the header still has an icon control
    // for DoLayout to measure.
    m_headerIcon = new wxStaticBitmap(
        m_header, wxID_ANY,
        headerImage.LoadFromResource(kHeaderImage, kHeaderImage, 20 * sx) ? *headerImage.GetBitmap() : wxBitmap());
    m_headerText = new wxStaticText(m_header, wxID_ANY, "");
    m_header->Hide();
    if (m_model != nullptr) {
        m_list = new CRecordListCtrl(this, kListId, *m_model);
        m_list->SetBackgroundColour(*wxWHITE);
    }
    m_selectAll = new CPngButton(this, kSelectAllId, "Select All");
    m_share = new CPngButton(this, kShareId, "Share");
    m_move = new CPngButton(this, kMoveId, "Move");
    m_delete = new CPngButton(this, kDeleteId, "Delete");
    m_add = new CPngButton(this, kAddId, "Add");
    for (CPngButton* button : {m_selectAll, m_share, m_move, m_delete})
        button->Hide();

    Bind(wxEVT_SIZE, &CRecordListPane::OnSize, this);
    Bind(wxEVT_BUTTON, &CRecordListPane::OnButton, this);
    Bind(TW_EVT_SEARCH_CHANGED, &CRecordListPane::OnSearchChanged, this);
    m_typingPause.SetOwner(this);
    // Bound by the timer's id, so that another timer's event sent to the pane does not count as
    // the end of typing.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTypingPaused(); }, m_typingPause.GetId());
    Bind(TW_EVT_DROP_LIST_CHOSEN, &CRecordListPane::OnFilterChosen, this);
    if (m_list != nullptr) {
        m_list->Bind(wxEVT_LISTBOX, &CRecordListPane::OnListSelected, this);
        // The second press of a double click comes as a double click only.
        const auto press = [this](wxMouseEvent& event) {
            const auto duidAt = [this](const wxPoint& point) -> std::int32_t {
                const int row = m_list->VirtualHitTest(point.y);
                const auto& shown = m_model->Shown();
                return row != wxNOT_FOUND && row < static_cast<int>(shown.size())
                           ? shown[static_cast<std::size_t>(row)]->GetLocalId()
                           : 0;
            };
            // The id is kept and not the record's pointer, since asking to leave the view may save
            // and read the lists again, which ends the old records. 0 stands for a point with no
            // record under it.
            const std::int32_t clicked = duidAt(event.GetPosition());
            // Unsaved edits that the person keeps swallow the click.
            if (!m_frame.CanLeaveCurrentView())
                return;
            // A save on the way rebuilt the rows: the click meant the record
            // that was under it, wherever it went.
            if (clicked != 0 && duidAt(event.GetPosition()) != clicked) {
                // If the record is no longer among the shown rows, the click selects nothing.
                // Otherwise SelectShownDuid has made it the current row, and SelectRow then treats
                // it like a row the person chose.
                if (m_model->SelectShownDuid(clicked)) {
                    m_model->SelectRow(m_model->GetCurrentRow());
                    SyncList();
                }
                // The event is not skipped on this path, or the control would go on to select
                // whatever row is now under the pointer. Its own press handling does not run, so
                // the focus is set by hand.
                m_list->SetFocus();
                return;
            }
            // The mark and the check are dealt with before Skip lets the control make its own
            // selection, which comes back through OnListSelected.
            ClickList(event.GetPosition());
            event.Skip();
        };
        m_list->Bind(wxEVT_LEFT_DOWN, press);
        m_list->Bind(wxEVT_LEFT_DCLICK, press);
        m_list->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent&) { ToggleSelectMode(); });
        m_list->Bind(wxEVT_CHAR, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_RETURN) {
                const int row = m_list->GetSelectedRow();
                if (row != wxNOT_FOUND && row < static_cast<int>(m_model->Shown().size()))
                    m_frame.ShowRecordDetails(m_model->Shown()[static_cast<std::size_t>(row)]);
                return;
            }
            const wxChar c = event.GetUnicodeKey();
            // Codes below 32, such as Tab and Escape, and keys held with Ctrl or Alt stay with the
            // control. Shift does not count as a modifier here, so capitals are typed ahead too.
            if (c >= 32 && c != WXK_NONE && !event.HasModifiers()) {
                TypeAhead(c);
                return;
            }
            event.Skip();
        });
    }
    InitList();
}

CRecordListPane::~CRecordListPane()
{
    // m_rows and the model are members and are destroyed before the base class destroys the child
    // windows. The list must let go of the rows first, or it would outlive what it points to.
    if (m_list != nullptr)
        m_list->SetRows(nullptr);
    if (m_model != nullptr)
        CAppPrefMgr::GetInstance()->GetPrefs()->SetKey76(m_model->GetLastSearchText());
}

// Does its work once: after a full run m_initialised turns a second call away. The flag is set
// just before DoLayout, which would return without it.
void CRecordListPane::InitList()
{
    if (m_initialised || m_model == nullptr)
        return;
    auto& resources = CAppResources::Get();
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    m_list->SetItemFont(resources.GetUIFontFace(), resources.GetUIFontSize());
    m_list->SetImageList(&resources.GetIconLists().GetIconList48());
    m_list->SetLineCount(prefs->GetCompactView() != 0 ? 1 : 3);
    // The adapter gets its model before the list gets the adapter, and the rows are built before
    // SyncList shows them.
    m_rows.SetModel(m_model.get());
    m_list->SetRows(&m_rows);
    m_model->Rebuild(nullptr);
    SyncList();

    // A provisional size, as DoLayout gives both drop lists their real places at the end.
    const wxRect half(0, 0, 100, 28 * resources.GetScaleY());
    m_category = new CDropListButton();
    m_type = new CDropListButton();
    // One failure drops both pointers. Code elsewhere relies on this: it tests m_category alone
    // and then uses m_type as well.
    if (!m_category->Initialize("", half, this, kCategoryId) || !m_type->Initialize("", half, this, kTypeId)) {
        m_category = m_type = nullptr;
    }
    FillFilters();

    m_selectAll->SetImages(434, -1, *wxBLACK);
    m_share->SetImages(345, -1, *wxBLACK);
    m_move->SetImages(341, -1, *wxBLACK);
    m_delete->SetImages(339, -1, *wxBLACK);
    m_add->SetImages(463, -1, *wxBLACK);

    const std::wstring kept = prefs->GetKey76();
    if (!kept.empty())
        m_search->SetValue(kept);
    m_initialised = true;
    DoLayout();
}

// Switches between the normal list and a password review; mode 0 has an empty caption and brings
// the filters back. The header lies in the same strip as the two filters, so one is hidden
// whenever the other is shown.
void CRecordListPane::ShowPasswordAudit(int mode)
{
    if (m_model == nullptr)
        return;
    m_model->ShowPasswordAudit(mode);
    const bool review = m_model->GetAuditMode() != 0;
    for (wxWindow* w : {static_cast<wxWindow*>(m_category), static_cast<wxWindow*>(m_type)})
        if (w != nullptr)
            w->Show(!review);
    m_header->Show(review);
    // The caption follows the mode the model reports, not the argument. That mode must stay within
    // 0 to 3, the entries of kReviewCaptions: 2 gives "Weak Passwords".
    m_headerText->SetLabel(kReviewCaptions[m_model->GetAuditMode()]);
    m_sort->Enable(!review);
    SyncList();
    DoLayout();
}

void CRecordListPane::RefreshRecordList(const CRecord* record)
{
    if (m_model == nullptr)
        return;
    // The filters are filled here: the pause has nothing left to do.
    m_typingPause.Stop();
    // In a review the audit is run again and `record` plays no part. Otherwise a given record is
    // handed to Rebuild, and null asks the model to collect its rows afresh.
    if (m_model->GetAuditMode() != 0)
        m_model->ApplyPasswordAudit(true);
    else if (record != nullptr)
        m_model->Rebuild(record);
    else
        m_model->Recollect();
    // A search that would have hidden the record asked for has ended.
    if (!m_model->IsSearchActive() && !m_search->GetValue().empty())
        m_search->ChangeText(wxEmptyString);
    SyncList();
    FillFilters();
}

// False when there is no model or the record is not among the shown rows; the widgets are then
// left as they are.
bool CRecordListPane::SelectRecordByDuid(std::int32_t duid)
{
    if (m_model == nullptr || !m_model->SelectShownDuid(duid))
        return false;
    SyncList();
    return true;
}

void CRecordListPane::FocusList()
{
    if (m_list != nullptr)
        m_list->SetFocus();
}

void CRecordListPane::FocusSearch()
{
    m_search->SetFocus();
}

// Does in the search box what the Delete key does: removes the selection, or else the character
// after the caret. With "abcd" and the caret at 1, `to` becomes 2, "b" goes and the caret stays at
// 1. At the end of the text nothing happens.
void CRecordListPane::SendDeleteKey()
{
    long from = 0;
    long to = 0;
    m_search->GetSelection(&from, &to);
    if (from == to) {
        if (to >= m_search->GetLastPosition())
            return;
        ++to;
    }
    // The change reaches OnSearchChanged like a typed one.
    m_search->Remove(from, to);
    m_search->SetInsertionPoint(from);
}

// Rewrites one row of the category list in place, without filling it again. Of 12 rows, the
// favourites are row 10 and the local-only ones row 11, so CategoryRows must keep these two last
// and in this order.
void CRecordListPane::UpdateSpecialFilterCounts(int code)
{
    if (m_model == nullptr || m_category == nullptr)
        return;
    const std::wstring text = m_model->SpecialFilterText(code);
    CDropList& rows = m_category->GetList();
    // Favourites is the second-to-last row, local only the last.
    const int row = rows.GetCount() - (code == kFavoritesCountCode ? 2 : 1);
    if (text.empty() || row < 0)
        return;
    rows.SetItemText(row, text);
    // The closed button carries its own copy of the chosen row's text, which would go on showing
    // the old count.
    if (rows.GetSelection() == row) {
        m_category->SetLabel(text);
        m_category->Refresh();
    }
}

void CRecordListPane::RedrawCurrentItem()
{
    if (m_list == nullptr)
        return;
    const int row = m_list->GetSelectedRow();
    if (row != wxNOT_FOUND)
        m_list->RedrawItem(static_cast<std::size_t>(row));
}

void CRecordListPane::CloseDropListsOnClick(int x, int y)
{
    for (CDropListButton* button : {m_category, m_type})
        if (button != nullptr)
            button->CloseListOnClick(wxPoint(x, y));
}

// With no model there is nothing to delete, and that counts as success.
bool CRecordListPane::DeleteCurrentRecord()
{
    // A done delete refreshes the list through the host.
    return m_model == nullptr || m_model->DeleteCurrentRecord();
}

void CRecordListPane::SelectAll()
{
    if (m_model == nullptr)
        return;
    m_model->SelectAll();
    SelectModeChanged();
}

void CRecordListPane::ExitSelectMode()
{
    if (m_model == nullptr || !m_model->IsSelectMode())
        return;
    m_model->ExitSelectMode();
    SelectModeChanged();
}

int CRecordListPane::GetListHeight() const
{
    return m_list != nullptr ? m_list->GetSize().y : 0;
}

std::vector<CRecord*> CRecordListPane::GetCheckedRecords()
{
    if (m_model == nullptr)
        return {};
    // Read before the call, because fetching the records may end select mode, and the widgets must
    // then be brought in line.
    const bool on = m_model->IsSelectMode();
    auto records = m_model->GetCheckedRecords();
    if (on)
        SelectModeChanged();
    return records;
}

// On failure the widgets are left alone; after a copy they are matched to the model again, select
// mode included.
bool CRecordListPane::CopyCheckedRecordsTo(CRecordList& list, CItemOwner& owner)
{
    if (m_model == nullptr || !m_model->CopyCheckedRecordsTo(list, owner))
        return false;
    SelectModeChanged();
    return true;
}

void CRecordListPane::SelectModeChanged()
{
    SyncList();
    DoLayout();
}

void CRecordListPane::ShowRecordDetails(CRecord* record)
{
    m_frame.ShowRecordDetails(record);
}

bool CRecordListPane::ShowsRecordDetails(const CRecord* record) const
{
    return m_frame.ShowsRecordDetails(record);
}

void CRecordListPane::StartSendChanges()
{
    m_frame.StartSendChanges();
}

void CRecordListPane::SyncList()
{
    // A list exists only where a model does, so this one test covers the uses of m_model below.
    if (m_list == nullptr)
        return;
    // Changing the list's selection may raise the same event as a person's click. While the flag
    // is set OnListSelected ignores it, so the model's own state is not sent back to it as a new
    // choice.
    m_syncing = true;
    if (m_list->IsCheckMode() != m_model->IsSelectMode())
        m_list->ToggleCheckMode();
    m_list->RefreshRows();
    // ToggleItemCheck can only flip a check, so the two sides are compared first. This comes after
    // RefreshRows, when the list's rows match the model's again.
    if (m_model->IsSelectMode())
        for (std::size_t i = 0; i < m_model->Shown().size(); ++i)
            if (m_list->IsItemChecked(i) != m_model->IsChecked(static_cast<int>(i)))
                (void)m_list->ToggleItemCheck(i);
    m_list->ShowSelectedRow(m_model->GetCurrentRow());
    m_list->Refresh();
    m_syncing = false;
    // Every key comes here: the buttons are painted again only for a change.
    if (m_select->IsChecked() != m_model->IsSelectMode())
        (void)m_select->SetChecked(m_model->IsSelectMode());
    if (m_selectAll->GetLabel() != m_model->SelectAllText())
        m_selectAll->SetLabel(m_model->SelectAllText());
    ShowSelectButtons();
}

void CRecordListPane::ShowSelectButtons()
{
    // A clicked button has the focus, and those of select mode hide with it.
    const CHiddenFocusGuard focus(*this, [this] { FocusList(); });
    const bool on = m_model != nullptr && m_model->IsSelectMode();
    // The four buttons and Add share the bottom strip, so one set is hidden whenever the other is
    // shown.
    for (CPngButton* button : {m_selectAll, m_share, m_move, m_delete})
        button->Show(on);
    m_add->Show(!on);
}

// Loads both drop lists and, beside each, the UIDs of its rows in the same order. OnFilterChosen
// gets only a row number and finds the filter by it, so rows and UIDs must be filled together.
void CRecordListPane::FillFilters()
{
    if (m_model == nullptr || m_category == nullptr)
        return;
    auto fill = [](CDropListButton& button, const std::vector<FilterRow>& rows, int selected, std::vector<UID>& uids) {
        button.GetList().ResetContent();
        uids.clear();
        for (const FilterRow& row : rows) {
            button.GetList().AddString(row.text, row.image);
            uids.push_back(row.uid);
        }
        button.SetCurSel(selected);
    };
    int selected = 0;
    const auto categories = m_model->CategoryRows(selected);
    // The one `selected` serves both lists, so the categories are filled before TypeRows sets it
    // for the types.
    fill(*m_category, categories, selected, m_categoryUids);
    const auto types = m_model->TypeRows(selected);
    fill(*m_type, types, selected, m_typeUids);
    const bool enabled = m_model->FiltersEnabled();
    m_category->Enable(enabled);
    m_type->Enable(enabled);
    m_sort->Enable(enabled);
}

void CRecordListPane::ToggleSelectMode()
{
    if (m_model == nullptr)
        return;
    m_model->ToggleSelectMode();
    SelectModeChanged();
}

// Handles a press at a point in the list. The hit test goes by height alone and may name a row
// beyond the model's, hence the second bound.
void CRecordListPane::ClickList(const wxPoint& point)
{
    const int row = m_list->VirtualHitTest(point.y);
    if (row == wxNOT_FOUND || row >= static_cast<int>(m_model->Shown().size()))
        return;
    const auto index = static_cast<std::size_t>(row);
    // The mark is tested first, so a press on it changes the favourite and leaves the row's check
    // alone, even in select mode. The row is drawn again only if the frame made the change.
    if (m_list->GetMarkRect(index).Contains(point)) {
        // The frame recounts the "Favorites" row.
        if (m_frame.SetRecordFavourite(RecordRef::Of(*m_model->Shown()[index])))
            m_list->RedrawItem(index);
        return;
    }
    CheckRow(row);
}

void CRecordListPane::CheckRow(int row)
{
    if (m_model == nullptr || !m_model->IsSelectMode() || row < 0 || row >= static_cast<int>(m_model->Shown().size()))
        return;
    // Model and control each keep their own check for the row. Both are flipped here to stay in
    // step, which spares a full SyncList for one click.
    m_model->ToggleCheck(row);
    (void)m_list->ToggleItemCheck(static_cast<std::size_t>(row));
    m_selectAll->SetLabel(m_model->SelectAllText());
    m_list->RefreshRow(static_cast<std::size_t>(row));
}

void CRecordListPane::OnListSelected(wxCommandEvent& event)
{
    // In select mode too the details follow the selection.
    if (m_syncing || m_model == nullptr)
        return;
    m_model->SelectRow(event.GetSelection());
    m_list->SetFocus();
}

// The rows follow each key at once, while the details and the filter rows wait until typing
// pauses. With a pause of 300 ms, three quick letters cause three searches but one OnTypingPaused,
// since each key starts the timer anew. A pause of 0 does it all at once.
void CRecordListPane::OnSearchChanged(wxCommandEvent& event)
{
    if (event.GetId() != kSearchId || m_model == nullptr)
        return;
    const long pause = GetProgramSettings()->searchPauseMs;
    // Set before Search, so that the search already knows whether to hold the details back.
    m_model->SetDetailsWaitForPause(pause > 0);
    const bool selectMode = m_model->IsSelectMode();
    m_model->Search(m_search->GetValue().ToStdWstring());
    SyncList();
    // A key ends select mode, whose buttons go; else nothing moves.
    if (selectMode != m_model->IsSelectMode())
        DoLayout();
    // Puts the focus back in the box, so that the next key continues the search text.
    m_search->SetFocus();
    if (pause > 0)
        m_typingPause.StartOnce(static_cast<int>(pause));
    else
        OnTypingPaused();
}

void CRecordListPane::OnTypingPaused()
{
    if (m_model == nullptr)
        return;
    m_model->ShowOwedDetails();
    FillFilters();
}

void CRecordListPane::OnFilterChosen(wxCommandEvent& event)
{
    if (m_model == nullptr)
        return;
    const bool category = event.GetId() == kCategoryId;
    const auto& uids = category ? m_categoryUids : m_typeUids;
    const int row = event.GetInt();
    if (row < 0 || row >= static_cast<int>(uids.size()))
        return;
    // Chosen by UID, not by position. Both lists are filled again afterwards, which also replaces
    // m_categoryUids and m_typeUids.
    m_model->ApplyFilter(category, uids[static_cast<std::size_t>(row)]);
    SyncList();
    FillFilters();
}

// Presses of the child buttons rise to the pane and are told apart by id. One that is not listed
// is skipped, so that a window further up can handle it.
void CRecordListPane::OnButton(wxCommandEvent& event)
{
    if (m_model == nullptr)
        return;
    switch (event.GetId()) {
    case kSelectId:
        ToggleSelectMode();
        break;
    case kSortId:
        ShowSortMenu();
        break;
    case kSelectAllId:
        m_model->OnSelectAllButton();
        SyncList();
        break;
    case kMoveId:
        ShowMoveMenu();
        break;
    // The frame's bulk commands take the checked records from here.
    case kShareId:
        m_frame.ShareSelectedRecords();
        break;
    case kDeleteId:
        m_frame.DeleteSelectedRecords();
        break;
    case kAddId:
        m_frame.NewItem();
        break;
    default:
        event.Skip();
        break;
    }
}

void CRecordListPane::ShowSortMenu()
{
    wxMenu menu;
    // Menu ids are one above the field number: "Type" is field 2 and comes back as 3.
    for (int i = 0; i < 7; ++i)
        menu.AppendCheckItem(i + 1, kSortItems[i])->Check(i == m_model->GetSortField());
    const wxRect sort = m_sort->GetRect();
    // Waits until the menu closes. The sort button is then released whether or not anything was
    // chosen, and a cancelled menu gives wxID_NONE, which fails the range test.
    const int chosen = GetPopupMenuSelectionFromUser(menu, sort.GetBottomLeft());
    (void)m_sort->SetChecked(false);
    if (chosen >= 1 && chosen <= 7)
        OnSortChoice(chosen - 1);
}

void CRecordListPane::OnSortChoice(int field)
{
    m_model->SortCommand(field);
    SyncList();
}

void CRecordListPane::ShowMoveMenu()
{
    if (!m_model->CanMove())
        return;
    const std::unique_ptr<wxMenu> menu = MakeMoveMenu();
    const wxRect move = m_move->GetRect();
    const int chosen = GetPopupMenuSelectionFromUser(*menu, wxPoint(move.x + move.width / 2, move.y));
    if (chosen != wxID_NONE)
        OnMoveChoice(chosen);
}

// Builds the menu and, along with it, m_moveChoices, which tells OnMoveChoice what an id means.
// The table holds until the next menu is made, so ids from an older menu must not be used after
// that.
std::unique_ptr<wxMenu> CRecordListPane::MakeMoveMenu()
{
    auto menu = std::make_unique<wxMenu>();
    m_moveChoices.clear();
    const auto fill = [this](wxMenu& sub, const std::vector<CRecordListModel::MoveChoice>& choices, bool type) {
        for (const auto& choice : choices) {
            // The id is taken from the table's size before the entry is added, so numbering runs
            // on across both submenus. With 5 categories and 3 types, the categories get 4000 to
            // 4004 and the types 4005 to 4007.
            sub.Append(kFirstMoveId + static_cast<int>(m_moveChoices.size()), choice.name);
            m_moveChoices.push_back({type, choice.uid});
        }
    };
    auto* categories = new wxMenu;
    fill(*categories, m_model->MoveCategoryChoices(), false);
    auto* types = new wxMenu;
    fill(*types, m_model->MoveTypeChoices(), true);
    // AppendSubMenu passes ownership to the parent menu, so the two submenus made with new are not
    // deleted here.
    menu->AppendSubMenu(categories, "Set Category");
    menu->AppendSubMenu(types, "Set Type");
    return menu;
}

// The way back from an item to its id in the last menu made. An item not in it gives wxID_NONE,
// which OnMoveChoice turns away as out of range.
int CRecordListPane::MoveChoiceId(const UID& uid, bool type) const
{
    for (std::size_t i = 0; i < m_moveChoices.size(); ++i)
        if (m_moveChoices[i].type == type && m_moveChoices[i].uid == uid)
            return kFirstMoveId + static_cast<int>(i);
    return wxID_NONE;
}

void CRecordListPane::OnMoveChoice(int id)
{
    // The entry names its item by UID: what the lists hold at its position
    // now does not matter.
    const int at = id - kFirstMoveId;
    if (at < 0 || at >= static_cast<int>(m_moveChoices.size()))
        return;
    // A copy, so the move does not depend on m_moveChoices staying unchanged while the model
    // works.
    const MoveEntry entry = m_moveChoices[static_cast<std::size_t>(at)];
    if (entry.type)
        (void)m_model->MoveCheckedToType(entry.uid);
    else
        (void)m_model->MoveCheckedToCategory(entry.uid);
    SyncList();
}

// Collects typed letters into a prefix and selects the row the model finds for it. The time limit
// runs from the latest key, not the first, and a letter that finds nothing still stays in the
// text.
void CRecordListPane::TypeAhead(wxChar c)
{
    const std::int64_t now = NowNanoseconds();
    if (now - m_typedAt > kTypeAheadNanoseconds)
        m_typed.clear();
    m_typedAt = now;
    m_typed += static_cast<wchar_t>(c);
    const int selected = m_list->GetSelectedRow();
    // A first letter searches from the row after the selected one, so the same letter typed after
    // a pause can move on. Further letters start at the selected row, which may still match: if
    // "a" led to row 7, "ab" is searched from 7. With nothing selected, -1 becomes row 0 either
    // way.
    const int row = m_model->FindPrefix(m_typed, m_typed.size() == 1 ? selected + 1 : std::max(selected, 0));
    if (row >= 0) {
        m_model->SelectRow(row);
        SyncList();
    }
}

void CRecordListPane::OnSize(wxSizeEvent& event)
{
    event.Skip();
    if (m_initialised)
        DoLayout();
}

// Places all children by hand, from the top: the button and search row, the filter strip, the
// list, and the bottom strip. The list takes what height is left, so the others are worked out
// first.
void CRecordListPane::DoLayout()
{
    if (!m_initialised)
        return;
    const int sx = CAppResources::Get().GetScaleX();
    const int sy = CAppResources::Get().GetScaleY();
    const wxSize client = GetClientSize();
    const int cx = client.x;
    const int gap = 5 * sx;
    const int topHeight = 30 * sy;
    const int selectWidth = 76 * sx;
    const int sortWidth = 64 * sx;
    m_select->SetSize(gap, gap, selectWidth, topHeight);
    const int searchX = gap + selectWidth + gap;
    // The search box takes the width left by two buttons and four gaps. At scale 1 and 300 wide
    // that is 300 - 76 - 64 - 20 = 140: the box starts at 86, the sort button at 231 and ends at
    // 295, one gap from the edge.
    const int searchWidth = std::max(cx - selectWidth - sortWidth - 4 * gap, 10);
    m_search->SetSize(searchX, gap, searchWidth, topHeight);
    m_sort->SetSize(searchX + searchWidth + gap, gap, sortWidth, topHeight);

    const int filterY = 2 * gap + topHeight;
    const int filterHeight = 28 * sy;
    if (m_category != nullptr) {
        m_category->SetSize(0, filterY, cx / 2, filterHeight);
        // The second half takes the odd pixel: a width of 301 is split into 150 and 151.
        m_type->SetSize(cx / 2, filterY, cx - cx / 2, filterHeight);
    }
    m_header->SetSize(0, filterY, cx, filterHeight);
    const wxSize icon = m_headerIcon->GetBestSize();
    m_headerIcon->SetPosition(wxPoint(gap, (filterHeight - icon.y) / 2));
    const int textX = gap + icon.x + gap;
    m_headerText->SetSize(textX, (filterHeight - m_headerText->GetBestSize().y) / 2, std::max(cx - textX - gap, 1), -1);

    const int bottomHeight = 40 * sy;
    const int bottomY = client.y - bottomHeight;
    CPngButton* quarters[] = {m_selectAll, m_share, m_move, m_delete};
    // Each width is the distance between two rounded edges, so the buttons meet without gaps and
    // fill the strip. A width of 303 has edges 0, 75, 151, 227 and 303.
    for (int i = 0; i < 4; ++i)
        quarters[i]->SetSize(i * cx / 4, bottomY, (i + 1) * cx / 4 - i * cx / 4, bottomHeight);
    m_add->SetSize(0, bottomY, cx, bottomHeight);

    const int listY = filterY + filterHeight + 1;
    if (m_list != nullptr) {
        // In a very low window the strips leave no room, and the height is held at 0 instead of
        // going negative.
        m_list->SetSize(0, listY, cx, std::max(bottomY - listY, 0));
        const int listHeight = m_list->GetSize().y;
        if (m_category != nullptr) {
            // An opened drop list is limited to the height of the record list below it, so the
            // limit is set again with each layout.
            m_category->SetMaxListHeight(listHeight);
            m_type->SetMaxListHeight(listHeight);
        }
    }
    Refresh();
}
