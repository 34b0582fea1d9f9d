/*
 * Turns the vault's records into the rows of the list: the stored filters or a password audit fill
 * m_filtered, and a search narrows that into m_results. Changes to the rows mostly end in
 * ShowSelection, which goes through SelectRow and ShowDetails to the host's details form. The rows
 * are bare pointers into the vault, so the selection is also remembered by DUID and UID, and the
 * rows must be collected again after the vault is read anew. m_checks runs parallel to the rows
 * and is resized with them, while m_generation counts the changes and lets SelectRow notice that
 * the rows were rebuilt beneath it.
 */
#include "records/RecordListModel.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "controls/StringTable.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/CaseFold.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"
#include "prefs/INIAppPrefs.h"
#include "records/ParallelSearch.h"
#include "records/RecordCommands.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kMessageSaveFailed = 27;

// Without UI services nothing is shown, and the answer is dropped since OK is the only button.
void TellText(const wchar_t* text)
{
    if (const auto ui = GetUIServices())
        (void)ui->ShowMessageText(text, std::wstring(kApplicationTitle), UIButtons::Ok);
}

constexpr int kMessageNothingToMove = 81;

// The search folds A to Z only, as it does in the records' texts: another
// letter matches itself in every locale.
std::wstring LowerCased(std::wstring_view text)
{
    return FoldAsciiCase(text);
}

const UID kNullUid{};

// The type half of the filter rule.
bool PassesType(const CRecord& record, const UID& typeFilter)
{
    // The null UID is a filter of its own here: it passes just the records without a type, while
    // kNoFilterUid passes them all.
    return typeFilter == kNoFilterUid || record.GetTypeUid() == typeFilter;
}

// Counts per category (or type) UID in one pass over `records`, with the
// favourites and local-only entries beside them.
struct FilterCounts {
    std::map<UID, int> byUid;
    int total = 0;
    int favourites = 0; // favourites filed elsewhere than under the favourites UID
    // Kept apart like the favourites: local-only records filed elsewhere than under the local-only
    // UID.
    int localOnly = 0;

    // Favourites and local-only are flags as well as places to file under, so their rows add both
    // sorts. With 3 records filed under the favourites UID and 2 flagged ones filed elsewhere, the
    // row counts 5.
    int Count(const UID& uid) const
    {
        if (uid == kNoFilterUid)
            return total;
        auto found = byUid.find(uid);
        int n = found == byUid.end() ? 0 : found->second;
        if (uid == kFavoritesFilterUid)
            n += favourites;
        else if (uid == kLocalOnlyFilterUid)
            n += localOnly;
        return n;
    }
};

} // namespace

CRecordListModel::CRecordListModel(CDatabaseObj& database, CINIAppPrefs& prefs, IRecordListHost& host)
    : m_db(database), m_prefs(prefs), m_host(host)
{
    // A stored field outside the range SortCommand accepts is pulled into it, so 9 becomes 6.
    // Nothing is collected here: the rows stay empty until a rebuild.
    m_sortField = std::clamp(prefs.GetSortField(), 0, 6);
    m_sortDescending = prefs.GetSortDescending() != 0;
}

// Null when the row number lies outside the rows, as after a filter or search left fewer of them.
CRecord* CRecordListModel::GetCurrentRecord() const
{
    const auto& shown = Shown();
    if (m_currentRow < 0 || m_currentRow >= static_cast<int>(shown.size()))
        return nullptr;
    return shown[static_cast<std::size_t>(m_currentRow)];
}

UID CRecordListModel::GetCategoryFilter() const
{
    return m_prefs.GetCategoryFilter();
}

UID CRecordListModel::GetTypeFilter() const
{
    return m_prefs.GetTypeFilter();
}

// Everything holding record pointers from the last collection is emptied first, the search finds
// included. When the remembered record is not among the new rows, m_currentRow keeps its old
// number and the callers deal with it.
void CRecordListModel::CollectRecords(std::int32_t remembered)
{
    m_filtered.clear();
    m_results.clear();
    m_found.clear();
    m_checks.clear();
    const UID category = GetCategoryFilter();
    const UID type = GetTypeFilter();
    const CRecordList& list = m_db.GetRecordList();
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        CRecord* record = list.GetRecordAt(i);
        if (record == nullptr || !record->MatchesFilter(type, category))
            continue;
        // The row number is taken before the record is added: with two rows collected so far, this
        // record becomes row 2. A DUID of 0 means that none is remembered.
        if (remembered != 0 && record->GetLocalId() == remembered)
            m_currentRow = static_cast<int>(m_filtered.size());
        m_filtered.push_back(record);
    }
    ++m_generation;
}

// With a record named, that record is selected and made visible. Without one, the remembered
// record becomes the first of the whole list, so a filter or sort change does not hold on to the
// earlier selection; Recollect is the way to keep it.
void CRecordListModel::Rebuild(const CRecord* record)
{
    const CRecordList& list = m_db.GetRecordList();
    if (record != nullptr) {
        Remember(*record);
        // Must come before CollectRecords, which reads the filters back from the preferences.
        LiftFiltersHiding(*record);
    } else if (list.CountMatching(kNoFilterUid, kNoFilterUid) > 0) {
        // The count above guards this call: an empty vault has no first record to read.
        Remember(*list.GetRecordAt(0));
    }
    CollectRecords(m_remembered);
    RefreshList(record);
}

// The DUID finds the row again, and the UID tells whether the record under that DUID is still the
// same one.
void CRecordListModel::Remember(const CRecord& record)
{
    m_remembered = record.GetLocalId();
    m_rememberedUid = record.GetUid();
}

void CRecordListModel::Recollect()
{
    // A merge may have moved the record aside and put another under its
    // DUID: the selection follows the record.
    if (const CRecord* followed = m_db.GetRecordList().FindNamed({m_remembered, m_rememberedUid});
        followed != nullptr && m_remembered != 0)
        m_remembered = followed->GetLocalId();
    // Passing no record to RefreshList leaves an active search running, even when the remembered
    // record does not match it.
    CollectRecords(m_remembered);
    RefreshList(nullptr);
}

// Each filter is tested with the other held open, so just the one that hides the record is lifted.
// A record of the filtered category but of another type loses the type filter and keeps the
// category filter. A deleted record lifts nothing.
void CRecordListModel::LiftFiltersHiding(const CRecord& record)
{
    if (record.IsDeleted())
        return;
    if (!record.MatchesFilter(GetTypeFilter(), kNoFilterUid))
        m_prefs.SetTypeFilter(kNoFilterUid);
    if (!record.MatchesFilter(kNoFilterUid, GetCategoryFilter()))
        m_prefs.SetCategoryFilter(kNoFilterUid);
}

void CRecordListModel::RefreshList(const CRecord* record)
{
    if (record != nullptr)
        Remember(*record);
    // Checks belong to row numbers, not to records, so they cannot be carried over to new rows.
    m_checks.assign(Shown().size(), false);
    m_allChecked = false;
    // A save the search itself brought about (the edit it left asked to be
    // saved) comes while the person types: the search is theirs and stays.
    if (m_searchActive && !m_typing && record != nullptr && !record->IsDeleted() &&
        !CRecordSearch(LowerCased(m_lastSearch)).Matches(*record)) {
        // The record asked for (one just saved) does not match: the search
        // ends rather than hide it, and the whole list shows it in its place.
        // Not as typing: the form shows the saved record again, out of its edit.
        m_chosenDuid = m_remembered;
        ExitSelectMode();
        // EndSearch selects m_chosenDuid, which is why that was set to the saved record first;
        // otherwise the record chosen before the search would come back.
        EndSearch();
        return;
    }
    if (m_searchActive) {
        // The rows beneath the search may have been replaced, so it runs again from the whole of
        // m_filtered instead of narrowing earlier finds.
        SearchAll(LowerCased(m_lastSearch));
        return;
    }
    if (m_currentRow < 0)
        m_currentRow = 0;
    ++m_generation;
    ShowSelection();
}

void CRecordListModel::RefreshAll()
{
    Rebuild(nullptr);
}

// The filter is written to the preferences and read back from there by the rebuild. Checks are
// cleared, but select mode stays on.
void CRecordListModel::ApplyFilter(bool category, const UID& uid)
{
    if (category)
        m_prefs.SetCategoryFilter(uid);
    else
        m_prefs.SetTypeFilter(uid);
    UncheckAll();
    RefreshAll();
}

// During a search just its results are counted. The first test spares asking every result when
// neither filter is set.
int CRecordListModel::CountRecords(const UID& typeFilter, const UID& categoryFilter) const
{
    if (m_searchActive) {
        if (typeFilter == kNoFilterUid && categoryFilter == kNoFilterUid)
            return static_cast<int>(m_results.size());
        return static_cast<int>(std::count_if(m_results.begin(), m_results.end(), [&](const CRecord* r) {
            return r->MatchesFilter(typeFilter, categoryFilter);
        }));
    }
    return m_db.GetRecordList().CountMatching(typeFilter, categoryFilter);
}

namespace {

// Calls `fn` for every record the counts are taken over: the search results
// while a search is active, else the live records of the list.
template <typename Fn>
void ForCountedRecords(bool search, const std::vector<CRecord*>& results, const CRecordList& list, Fn fn)
{
    if (search) {
        for (const CRecord* r : results)
            if (!r->IsDeleted())
                fn(*r);
        return;
    }
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        const CRecord* r = list.GetRecordAt(i);
        if (r != nullptr && !r->IsDeleted())
            fn(*r);
    }
}

// "Work" with 3 records reads "Work (3)".
std::wstring RowLabel(const std::wstring& name, int count)
{
    return name + L" (" + std::to_wstring(count) + L")";
}

} // namespace

// Counts keep the type filter and ignore the category filter, so each row tells how many records
// choosing it would leave under the present type. One pass over the records serves all rows.
std::vector<FilterRow> CRecordListModel::CategoryRows(int& selected) const
{
    const UID type = GetTypeFilter();
    const UID category = GetCategoryFilter();
    FilterCounts counts;
    ForCountedRecords(m_searchActive, m_results, m_db.GetRecordList(), [&](const CRecord& r) {
        if (!PassesType(r, type))
            return;
        ++counts.total;
        ++counts.byUid[r.GetCategoryUid()];
        // A favourite filed under the favourites UID is already in byUid, and without the second
        // test it would count twice in that row. The local-only test works the same way.
        if (r.IsFavorite() && r.GetCategoryUid() != kFavoritesFilterUid)
            ++counts.favourites;
        if (r.IsLocalOnly() && r.GetCategoryUid() != kLocalOnlyFilterUid)
            ++counts.localOnly;
    });
    std::vector<FilterRow> rows;
    rows.push_back({RowLabel(L"All Categories", counts.Count(kNoFilterUid)), kNoFilterUid, 0});
    const CCategoryList& list = m_db.GetCategoryList();
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        auto* item = static_cast<CCategoryItem*>(list.GetAt(i));
        if (item == nullptr || item->IsDeleted())
            continue;
        rows.push_back({RowLabel(item->GetName().GetText(), counts.Count(item->GetUid())), item->GetUid(), 0});
    }
    // Records without a category carry the null UID, so the ordinary count by UID finds them.
    rows.push_back({RowLabel(L"Unfiled", counts.Count(kNullUid)), kNullUid, 0});
    rows.push_back({RowLabel(L"Favorites", counts.Count(kFavoritesFilterUid)), kFavoritesFilterUid, 2});
    rows.push_back({RowLabel(L"Local only", counts.Count(kLocalOnlyFilterUid)), kLocalOnlyFilterUid, 3});
    auto found = std::find_if(rows.begin(), rows.end(), [&](const FilterRow& row) { return row.uid == category; });
    // A stored filter that matches no row, such as one of a deleted category, selects "All
    // Categories".
    selected = found == rows.end() ? 0 : static_cast<int>(found - rows.begin());
    return rows;
}

std::vector<FilterRow> CRecordListModel::TypeRows(int& selected) const
{
    const UID type = GetTypeFilter();
    const UID category = GetCategoryFilter();
    FilterCounts counts;
    ForCountedRecords(m_searchActive, m_results, m_db.GetRecordList(), [&](const CRecord& r) {
        // The mirror of CategoryRows: the category filter holds and the type filter is ignored.
        // This goes through MatchesFilter since a category filter may also stand for favourites or
        // local-only, which comparing UIDs would miss.
        if (!r.MatchesFilter(kNoFilterUid, category))
            return;
        ++counts.total;
        ++counts.byUid[r.GetTypeUid()];
    });
    std::vector<FilterRow> rows;
    rows.push_back({RowLabel(L"All Types", counts.Count(kNoFilterUid)), kNoFilterUid, -1});
    const CTypesList& list = m_db.GetTypesList();
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        auto* item = static_cast<CTypeItem*>(list.GetAt(i));
        if (item == nullptr || item->IsDeleted())
            continue;
        rows.push_back({RowLabel(item->GetName().GetText(), counts.Count(item->GetUid())), item->GetUid(), -1});
    }
    rows.push_back({RowLabel(L"Unfiled", counts.Count(kNullUid)), kNullUid, -1});
    auto found = std::find_if(rows.begin(), rows.end(), [&](const FilterRow& row) { return row.uid == type; });
    selected = found == rows.end() ? 0 : static_cast<int>(found - rows.begin());
    return rows;
}

// Code 53 gives the favourites and 54 the local-only records, counted under the present type
// filter; other codes give an empty text.
std::wstring CRecordListModel::SpecialFilterText(int code) const
{
    if (code != 53 && code != 54)
        return {};
    const bool favourites = code == 53;
    return RowLabel(favourites ? L"Favorites" : L"Local only",
                    CountRecords(GetTypeFilter(), favourites ? kFavoritesFilterUid : kLocalOnlyFilterUid));
}

void CRecordListModel::Search(std::wstring_view text)
{
    // While the person types, the details form is filled again only when the
    // selected record changes.
    struct CTyping {
        // Cleared by the destructor, so each way out of Search ends the typing, the early return
        // for an empty text included.
        bool& flag;
        explicit CTyping(bool& f) : flag(f) { flag = true; }
        ~CTyping() { flag = false; }
    } typing(m_typing);
    ExitSelectMode();
    if (text.empty()) {
        EndSearch();
        return;
    }
    const std::wstring lowered = LowerCased(text);
    // Taken at the first key alone. Later keys find the search active, and by then the remembered
    // record may be a match the search itself selected.
    if (!m_searchActive)
        m_chosenDuid = m_remembered;
    // Kept as typed; the reruns fold it again.
    m_lastSearch = std::wstring(text);
    ShowResults(FindTyped(lowered));
}

// m_found is a stack in which each text extends the one below it. After "a", "ab" and "abc", going
// back to "ab" drops the top entry and returns the stored records without a search, while "ax"
// drops down to "a" and searches just its records.
std::vector<CRecord*> CRecordListModel::FindTyped(const std::wstring& lowered)
{
    // Narrowing is sound only when every match of the new text matches the
    // old one, which holds when the new text extends the old: the finds of
    // texts it does not extend go.
    while (!m_found.empty() && !lowered.starts_with(m_found.back().text))
        m_found.pop_back();
    if (!m_found.empty() && m_found.back().text == lowered)
        return m_found.back().records;
    // This may refer into m_found, so it must not be used after the push_back below, which can
    // move the entries.
    const std::vector<CRecord*>& source = m_found.empty() ? m_filtered : m_found.back().records;
    std::vector<CRecord*> records = FindMatchingRecords(source, lowered, SearchThreadCount(source.size()));
    m_found.push_back({lowered, records});
    return records;
}

// For use when m_filtered may have changed: old finds could hold records that are no longer in it.
void CRecordListModel::SearchAll(const std::wstring& lowered)
{
    m_found.clear();
    ShowResults(FindTyped(lowered));
}

void CRecordListModel::ShowOwedDetails()
{
    if (!m_detailsOwed)
        return;
    // As a key would, with its details shown now: only a record the form
    // does not show yet is shown (and counted as viewed).
    const bool wait = std::exchange(m_detailsWait, false);
    // With the wait off, ShowDetails no longer postpones. Typing on keeps its test for a record
    // already in the form, and selecting on keeps SelectRow from taking this record as the
    // person's own choice.
    const bool typing = std::exchange(m_typing, true);
    const bool selecting = std::exchange(m_searchSelecting, true);
    ShowSelection();
    // Put back to the former values, not simply to false, so a call from within Search or
    // ShowResults does not end their state early.
    m_searchSelecting = selecting;
    m_typing = typing;
    m_detailsWait = wait;
    m_detailsOwed = false;
}

void CRecordListModel::EndSearch()
{
    m_lastSearch.clear();
    m_searchActive = false;
    m_results.clear();
    // The finds belong to the text typed: the next one starts afresh.
    m_found.clear();
    // The record chosen before the search (or picked from its results),
    // not the first match the search itself selected.
    if (m_chosenDuid != 0)
        m_remembered = m_chosenDuid;
    // The row number so far counts within the results and means nothing in the full list, so the
    // row is found again by DUID.
    auto found = std::find_if(m_filtered.begin(), m_filtered.end(),
                              [&](const CRecord* r) { return r->GetLocalId() == m_remembered; });
    if (found != m_filtered.end())
        m_currentRow = static_cast<int>(found - m_filtered.begin());
    m_checks.assign(m_filtered.size(), false);
    ++m_generation;
    ShowSelection();
}

void CRecordListModel::ShowResults(std::vector<CRecord*> results)
{
    // The remembered record is mostly the current one: found by its pointer
    // without reading every record.
    const CRecord* current = GetCurrentRecord();
    // The pointer shortcut holds only if the current row really is the remembered record;
    // otherwise the results are looked through by DUID.
    if (current == nullptr || current->GetLocalId() != m_remembered)
        current = nullptr;
    // The current record has to be read before this, because m_currentRow refers to the rows being
    // replaced.
    m_results = std::move(results);
    const auto found = current != nullptr ? std::find(m_results.begin(), m_results.end(), current)
                                          : std::find_if(m_results.begin(), m_results.end(), [&](const CRecord* r) {
                                                return r->GetLocalId() == m_remembered;
                                            });
    if (found != m_results.end())
        m_currentRow = static_cast<int>(found - m_results.begin());
    m_searchActive = true;
    m_checks.assign(m_results.size(), false);
    m_allChecked = false;
    // If the remembered record does not match, the row number stays while it fits: row 5 with 3
    // results becomes row 0. With no results row 0 is out of range too, and ShowSelection empties
    // the form.
    if (m_currentRow < 0 || m_currentRow >= static_cast<int>(m_results.size()))
        m_currentRow = 0;
    ++m_generation;
    // Keeps SelectRow from storing the search's own pick in m_chosenDuid, to which the end of the
    // search returns.
    m_searchSelecting = true;
    ShowSelection();
    m_searchSelecting = false;
}

// The same field again turns the direction round; another field keeps it. From field 2 descending,
// choosing 4 sorts by 4 descending, and choosing 4 once more sorts ascending.
void CRecordListModel::SortCommand(int field)
{
    if (field < 0 || field > 6 || !FiltersEnabled())
        return;
    ExitSelectMode();
    if (field == m_sortField)
        m_sortDescending = !m_sortDescending;
    m_sortField = field;
    m_prefs.SetSortField(m_sortField);
    m_prefs.SetSortDescending(m_sortDescending ? 1 : 0);
    {
        // Workers read the list under the lock while it is sorted here.
        const auto lock = m_db.LockCurrent();
        m_db.GetRecordList().SetSortOrder(m_sortField, m_sortDescending ? 1 : 0);
    }
    // Outside the braces, so the lock is released before the host is called. The rows take their
    // order from the list and have to be collected anew.
    Rebuild(nullptr);
}

void CRecordListModel::ShowSelection()
{
    const auto& shown = Shown();
    if (m_currentRow >= 0 && m_currentRow < static_cast<int>(shown.size()))
        SelectRow(m_currentRow);
    else
        ShowDetails(nullptr);
}

// Returns whether the host was asked to show the record, and SelectRow counts a viewing only then.
// While the person types, a record already in the form is left alone, and with m_detailsWait set
// another one is merely owed until ShowOwedDetails.
bool CRecordListModel::ShowDetails(CRecord* record)
{
    // A key that comes back to the record the form shows owes nothing: the
    // pause then leaves the form alone.
    if (m_typing && m_host.ShowsRecordDetails(record)) {
        m_detailsOwed = false;
        return false;
    }
    if (m_typing && m_detailsWait) {
        m_detailsOwed = true;
        return false;
    }
    m_detailsOwed = false;
    m_host.ShowRecordDetails(record);
    return true;
}

// Moves the selection without filling the form or counting a viewing. A DUID of 0 or one not among
// the rows returns false and leaves the selection as it was.
bool CRecordListModel::SelectShownDuid(std::int32_t duid)
{
    const auto& shown = Shown();
    const auto found =
        std::find_if(shown.begin(), shown.end(), [&](const CRecord* r) { return duid != 0 && r->GetLocalId() == duid; });
    if (found == shown.end())
        return false;
    m_currentRow = static_cast<int>(found - shown.begin());
    Remember(**found);
    if (m_searchActive)
        m_chosenDuid = duid;
    ++m_generation;
    return true;
}

// A negative index forgets the remembered record. One past the end keeps it, so that a later
// collection can still find its row.
void CRecordListModel::SelectRow(int index)
{
    m_currentRow = index;
    const auto& shown = Shown();
    if (index < 0 || index >= static_cast<int>(shown.size())) {
        if (index < 0)
            m_remembered = 0;
        return;
    }
    CRecord* record = shown[static_cast<std::size_t>(index)];
    // Read before ShowDetails, since the host may rebuild the rows during that call; an unchanged
    // number afterwards shows that the pointer is still good.
    const int generation = m_generation;
    const bool shownAnew = ShowDetails(record);
    // A save on the way read the vault again and rebuilt the rows, which
    // selected anew: `record` may be gone.
    if (m_generation != generation)
        return;
    if (shownAnew) {
        // Workers read the records under the vault's lock.
        const auto lock = m_db.Lock();
        record->MarkViewed();
    }
    Remember(*record);
    if (m_searchActive && !m_searchSelecting)
        m_chosenDuid = m_remembered;
}

// True when no record is selected, as nothing failed. The rows are refreshed after a failure too,
// but changes are sent only after a success.
bool CRecordListModel::DeleteCurrentRecord()
{
    const CRecord* record = GetCurrentRecord();
    if (record == nullptr)
        return true;
    const RecordRef named = RecordRef::Of(*record);
    // Named by DUID and UID: found again once what workers handed over has
    // landed, so a reload, a renumbering or a deletion received meanwhile
    // decides.
    if (!DeleteRecordsNow(m_db, {named}, true)) {
        LogPrintf("record list: deleting record %d failed", static_cast<int>(named.duid));
        ShowTableMessage(kMessageSaveFailed);
        m_host.RefreshRecordList();
        return false;
    }
    m_host.RefreshRecordList();
    m_host.StartSendChanges();
    return true;
}

void CRecordListModel::ShowPasswordAudit(int mode)
{
    m_reviewMode = std::clamp(mode, 0, 3);
    ApplyPasswordAudit(false);
}

// Puts the audit's list in place of the filtered rows, so the stored filters do not apply to it
// and a search looks within it. Mode 0 leaves m_filtered as it is. A recheck has to come before
// its list is read.
void CRecordListModel::ApplyPasswordAudit(bool recheck)
{
    CWaitCursorScope wait;
    m_results.clear();
    m_found.clear();
    switch (m_reviewMode) {
    case 1:
        if (recheck)
            m_db.RecheckRepeatedPasswords();
        m_filtered = m_db.GetRepeatedPasswordList();
        break;
    case 2:
        if (recheck)
            m_db.RecheckWeakPasswords();
        m_filtered = m_db.GetWeakPasswordList();
        break;
    case 3:
        if (recheck)
            m_db.RecheckOldPasswords();
        m_filtered = m_db.GetOldPasswordList();
        break;
    default:
        break;
    }
    // An active search runs again over the audit's list.
    RefreshList(nullptr);
}

void CRecordListModel::ToggleSelectMode()
{
    m_selectMode = !m_selectMode;
    SetChecksAll(false);
}

// Does nothing outside select mode, so callers need not ask first and the generation does not
// change needlessly.
void CRecordListModel::ExitSelectMode()
{
    if (!m_selectMode)
        return;
    m_selectMode = false;
    SetChecksAll(false);
}

void CRecordListModel::SelectAll()
{
    m_selectMode = true;
    SetChecksAll(true);
}

void CRecordListModel::UncheckAll()
{
    SetChecksAll(false);
}

// Sizes the checks to the rows shown now, which also mends a length left over from other rows.
void CRecordListModel::SetChecksAll(bool on)
{
    m_checks.assign(Shown().size(), on);
    m_allChecked = on;
    ++m_generation;
}

void CRecordListModel::ToggleCheck(int row)
{
    if (!m_selectMode || row < 0 || row >= static_cast<int>(m_checks.size()))
        return;
    m_checks[static_cast<std::size_t>(row)] = !m_checks[static_cast<std::size_t>(row)];
    // Ticking the last open row by hand has the same effect on m_allChecked as SelectAll.
    m_allChecked = CountChecked() == static_cast<int>(m_checks.size());
}

bool CRecordListModel::IsChecked(int row) const
{
    return m_selectMode && row >= 0 && row < static_cast<int>(m_checks.size()) &&
           m_checks[static_cast<std::size_t>(row)];
}

int CRecordListModel::CountChecked() const
{
    // Outside select mode nothing counts as checked, whatever m_checks still holds.
    return m_selectMode ? static_cast<int>(std::count(m_checks.begin(), m_checks.end(), true)) : 0;
}

void CRecordListModel::OnSelectAllButton()
{
    // Checks all rows unless all are checked already: 2 of 5 becomes 5, and 5 of 5 becomes none.
    SetChecksAll(CountChecked() != static_cast<int>(Shown().size()));
}

// Taking the records ends select mode, so a second call returns nothing. The pointers last only
// until the vault is read again; TakeCheckedRecords gives names that outlive that.
std::vector<CRecord*> CRecordListModel::GetCheckedRecords()
{
    std::vector<CRecord*> out;
    if (!m_selectMode)
        return out;
    const auto& shown = Shown();
    for (std::size_t i = 0; i < shown.size() && i < m_checks.size(); ++i)
        if (m_checks[i])
            out.push_back(shown[i]);
    ExitSelectMode();
    return out;
}

std::vector<RecordRef> CRecordListModel::TakeCheckedRecords()
{
    std::vector<RecordRef> named;
    for (const CRecord* record : GetCheckedRecords())
        named.push_back(RecordRef::Of(*record));
    return named;
}

bool CRecordListModel::NoRecordChecked() const
{
    return CountChecked() == 0;
}

// The copies are made through `owner`, so the list given holds none of the vault's own records. If
// it stays empty the result is false and select mode stays on.
bool CRecordListModel::CopyCheckedRecordsTo(CRecordList& list, CItemOwner& owner)
{
    if (!m_selectMode)
        return false;
    const auto& shown = Shown();
    for (std::size_t i = 0; i < shown.size() && i < m_checks.size(); ++i) {
        if (!m_checks[i])
            continue;
        auto* copy = owner.Create<CRecord>();
        copy->Assign(*shown[i]);
        list.AddItem(copy);
    }
    if (list.GetCount() == 0)
        return false;
    ExitSelectMode();
    return true;
}

namespace {

template <typename List> std::vector<CRecordListModel::MoveChoice> LiveChoices(const List& list)
{
    std::vector<CRecordListModel::MoveChoice> choices;
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        auto* item = static_cast<const CExBaseItem*>(list.GetAt(i));
        if (item != nullptr && !item->IsDeleted())
            choices.push_back({item->GetName().GetText(), item->GetUid()});
    }
    return choices;
}

// The live item with that UID; none for the null UID or a deleted item.
template <typename Item, typename List> Item* FindLive(const List& list, const UID& uid)
{
    Item* item = UidIsZero(uid) ? nullptr : list.FindByUID(uid);
    return item != nullptr && !item->IsDeleted() ? item : nullptr;
}

} // namespace

std::vector<CRecordListModel::MoveChoice> CRecordListModel::MoveCategoryChoices() const
{
    return LiveChoices(m_db.GetCategoryList());
}

std::vector<CRecordListModel::MoveChoice> CRecordListModel::MoveTypeChoices() const
{
    return LiveChoices(m_db.GetTypesList());
}

bool CRecordListModel::CanMove() const
{
    if (!NoRecordChecked())
        return true;
    ShowTableMessage(kMessageNothingToMove);
    return false;
}

// Select mode ends once the checked records are taken, even if the move then fails. With 3 records
// named, 1 gone and 2 written, the person is told about the missing one, the changes are sent and
// the result is true.
bool CRecordListModel::MoveChecked(const std::function<bool(CRecord&)>& change)
{
    if (!CanMove())
        return false;
    CWaitCursorScope wait;
    const std::vector<RecordRef> named = TakeCheckedRecords();
    // Each record is found again under the lock, after what workers handed
    // over: one deleted meanwhile stays deleted, one moved aside is followed.
    // Stamped now, as any edit: a later edit elsewhere is the later change.
    const auto result = m_db.ChangeRecords(named, [&](CRecord& record) {
        // A change that refuses a record leaves its synced flag and its time alone.
        if (!change(record))
            return false;
        record.SetSynced(false);
        record.Touch();
        return true;
    });
    // Comes before any message and on every outcome, as the records may have moved or gone
    // whatever the result.
    m_host.RefreshRecordList();
    if (result.failed) {
        LogPrintf("record list: moving %d records failed", static_cast<int>(named.size()));
        ShowTableMessage(kMessageSaveFailed);
        return false;
    }
    if (result.gone != 0)
        TellText(named.size() == 1 ? kChangedRecordGoneText : kChangedRecordsGoneText);
    if (result.written == 0)
        return false;
    m_host.StartSendChanges();
    return true;
}

bool CRecordListModel::MoveCheckedToCategory(const UID& uid)
{
    // The category is looked up under the lock the move holds.
    return MoveChecked([this, uid](CRecord& record) {
        // Null both for "Unfiled" and for a category deleted since the choice was offered, so in
        // either case the record ends up unfiled.
        CCategoryItem* category = FindLive<CCategoryItem>(m_db.GetCategoryList(), uid);
        record.SetCategoryItem(category);
        if (category == nullptr)
            record.SetCategoryUid(kNullUid);
        return true;
    });
}

bool CRecordListModel::MoveCheckedToType(const UID& uid)
{
    return MoveChecked([this, uid](CRecord& record) {
        // The custom fields flag is cleared only after the type change went through; a refusal
        // leaves the record as it was.
        if (!record.ChangeType(FindLive<CTypeItem>(m_db.GetTypesList(), uid)))
            return false;
        record.SetHasCustomFields(false);
        return true;
    });
}

// The later cuts measure the whole text so far, not the field just added, so a long description
// leaves less room for the second field. The third field is added uncut. Taking the smaller size
// keeps resize from padding a short text.
std::wstring CRecordListModel::RowText(int row) const
{
    const auto& shown = Shown();
    if (row < 0 || row >= static_cast<int>(shown.size()))
        return {};
    const CRecord& record = *shown[static_cast<std::size_t>(row)];
    std::wstring text = record.GetFieldDisplayText(0, true).substr(0, kDescriptionCut);
    text += kSeparator;
    text += record.GetFieldDisplayText(1, true);
    text.resize(std::min<std::size_t>(text.size(), kSecondFieldCut));
    text += kSeparator;
    text.resize(std::min<std::size_t>(text.size(), kSecondSeparatorCut));
    text += record.GetFieldDisplayText(2, true);
    return text;
}

int CRecordListModel::RowIcon(int row) const
{
    const auto& shown = Shown();
    if (row < 0 || row >= static_cast<int>(shown.size()))
        return 0;
    return shown[static_cast<std::size_t>(row)]->GetIconId(false);
}

// Looks from `start` to the end and then on from the top: with 5 rows and a start of 3 the order
// is 3, 4, 0, 1, 2, then -1. A start outside the rows begins at 0, so a caller may pass the row
// after the last. Case is folded by FoldCase, not by the A to Z folding of the search.
int CRecordListModel::FindPrefix(std::wstring_view prefix, int start) const
{
    const auto& shown = Shown();
    const int count = static_cast<int>(shown.size());
    if (count == 0)
        return -1;
    if (start < 0 || start >= count)
        start = 0;
    const std::wstring wanted = FoldCase(prefix);
    int i = start;
    do {
        const std::wstring description = FoldCase(shown[static_cast<std::size_t>(i)]->GetFieldDisplayText(0, false));
        if (description.starts_with(wanted))
            return i;
        i = (i + 1) % count;
    } while (i != start);
    return -1;
}
