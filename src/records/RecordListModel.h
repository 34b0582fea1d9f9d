#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "items/RecordRef.h"
#include "items/Uid.h"

class CDatabaseObj;
class CINIAppPrefs;
class CItemOwner;
class CRecord;
class CRecordList;

// What the record list asks of the window around it (the main frame).
class IRecordListHost {
public:
    virtual ~IRecordListHost() = default;
    // Null clears the details.
    virtual void ShowRecordDetails(CRecord* record) = 0;
    // True when the details show this record already (null: show nothing)
    // and need not be filled again, or hold an edit a search typed keeps.
    virtual bool ShowsRecordDetails(const CRecord*) const { return false; }
    // The frame rebuilds the list (and whatever else shows the records).
    virtual void RefreshRecordList() = 0;
    virtual void StartSendChanges() = 0;
};

// One row of a filter drop list.
struct FilterRow {
    std::wstring text;
    UID uid{};
    int image = -1; // -1: none
};

// The records view's list without its window: filters, search, sort order,
// review lists, the selection kept by DUID across reloads, select mode with
// its bulk changes, and the texts of the rows. It keeps pointers into the
// database's record list only until the next collection: after a reload the
// owner calls Rebuild, which collects again and selects by DUID.
class CRecordListModel {
public:
    static constexpr int kDescriptionCut = 150;
    static constexpr int kSecondFieldCut = 200;
    static constexpr int kSecondSeparatorCut = 250;
    static constexpr wchar_t kSeparator = L'\u00AF';

    CRecordListModel(CDatabaseObj& database, CINIAppPrefs& prefs, IRecordListHost& host);

    // The rows shown: the search results while a search is active, else the
    // filtered records (or the review list).
    const std::vector<CRecord*>& Shown() const { return m_searchActive ? m_results : m_filtered; }
    int GetCurrentRow() const { return m_currentRow; }
    std::int32_t GetRememberedDuid() const { return m_remembered; }
    CRecord* GetCurrentRecord() const;
    bool IsSearchActive() const { return m_searchActive; }
    const std::wstring& GetLastSearchText() const { return m_lastSearch; }
    // Bumped whenever the shown rows or the current row change; the view
    // re-reads them when it differs from what it drew.
    int GetGeneration() const { return m_generation; }

    void CollectRecords(std::int32_t remembered);
    // Collects again and selects `record` (else the head of the vault's list,
    // or keeps the row). A given record is one the person must see (one just
    // saved): a filter or search that would hide it is lifted.
    void Rebuild(const CRecord* record);
    // Collects again after records changed elsewhere (a sync, an import, a
    // delete, an unlock) and keeps the record selected by its DUID; one gone
    // leaves the row at its place.
    void Recollect();
    void RefreshList(const CRecord* record);
    void RefreshAll();
    // A row chosen in the category (or type) drop list.
    void ApplyFilter(bool category, const UID& uid);
    UID GetCategoryFilter() const;
    UID GetTypeFilter() const;
    // The drop lists' rows with their counts; `selected` the row of the
    // stored filter (0 when none has it).
    std::vector<FilterRow> CategoryRows(int& selected) const;
    std::vector<FilterRow> TypeRows(int& selected) const;
    int CountRecords(const UID& typeFilter, const UID& categoryFilter) const;
    // The recounted text of the "Favorites" (code 53) or "Local only" (54)
    // row of the category list; empty for another code.
    std::wstring SpecialFilterText(int code) const;

    void Search(std::wstring_view text);
    // While the person types, the details form waits: a key that selects
    // another record (or none) owes its details until ShowOwedDetails, which
    // the view calls when typing pauses. Off, every key shows them at once.
    void SetDetailsWaitForPause(bool on) { m_detailsWait = on; }
    bool OwesDetails() const { return m_detailsOwed; }
    void ShowOwedDetails();
    // Sort menu position 0 to 6; the same field again reverses.
    void SortCommand(int field);
    int GetSortField() const { return m_sortField; }
    bool GetSortDescending() const { return m_sortDescending; }

    // A row selected by the person or by the list itself.
    void SelectRow(int index);
    // Makes the shown row of the record with that DUID the current one, as
    // a new list's selection (the caller shows it): the record opened
    // before, found again in rows made anew. False, nothing changed, when no
    // shown row has it.
    bool SelectShownDuid(std::int32_t duid);
    // Soft-deletes the current record, named by DUID and found again under
    // the vault's lock (one deleted meanwhile stays so); false (the record
    // stays live) when it could not be written.
    [[nodiscard]] bool DeleteCurrentRecord();

    int GetAuditMode() const { return m_reviewMode; }
    void ShowPasswordAudit(int mode);
    void ApplyPasswordAudit(bool recheck);
    // Filters and sort are off in a review list.
    bool FiltersEnabled() const { return m_reviewMode == 0; }

    // Select mode: one check mark per shown row.
    bool IsSelectMode() const { return m_selectMode; }
    void ToggleSelectMode();
    void ExitSelectMode();
    void SelectAll();
    void UncheckAll();
    void ToggleCheck(int row);
    bool IsChecked(int row) const;
    int CountChecked() const;
    // The Select All button pressed.
    void OnSelectAllButton();
    const wchar_t* SelectAllText() const { return m_allChecked ? L"Unselect All" : L"Select All"; }
    std::vector<CRecord*> GetCheckedRecords();
    // The same, named for a write that finds them again under the vault's
    // lock (CDatabaseObj::ChangeRecords); ends select mode too.
    std::vector<RecordRef> TakeCheckedRecords();
    bool NoRecordChecked() const;
    // The copies belong to `owner`, as lists never own their items.
    bool CopyCheckedRecordsTo(CRecordList& list, CItemOwner& owner);
    // The Move menu's items: the live categories and types in list order,
    // each with its UID, by which the choice is found when it is made (a
    // sync may have changed the lists meanwhile).
    struct MoveChoice {
        std::wstring name;
        UID uid{};
    };
    std::vector<MoveChoice> MoveCategoryChoices() const;
    std::vector<MoveChoice> MoveTypeChoices() const;
    // Moves the checked records to the category (type) with that UID; one no
    // live item has makes them Unfiled. Shows message 81 with nothing
    // checked; on a failed write the records are as they were and message 27
    // is shown.
    bool MoveCheckedToCategory(const UID& uid);
    bool MoveCheckedToType(const UID& uid);
    // Move with nothing checked: message 81, and false.
    bool CanMove() const;

    std::wstring RowText(int row) const;
    int RowIcon(int row) const;
    // Type-ahead: the first row from `start` on (wrapping) whose description
    // starts with `prefix`, case-insensitively; -1 when none.
    int FindPrefix(std::wstring_view prefix, int start) const;

private:
    // Sets the stored category or type filter that `record` does not pass
    // to all.
    void LiftFiltersHiding(const CRecord& record);
    void ShowSelection();
    // Gives the host the record to show; false when it was not shown anew.
    bool ShowDetails(CRecord* record);
    // The records matching `lowered` as typed: the finds of an earlier key
    // whose text it equals or extends are reused or searched further.
    std::vector<CRecord*> FindTyped(const std::wstring& lowered);
    // Shows `results` as the search's rows and selects among them.
    void ShowResults(std::vector<CRecord*> results);
    // Searches the whole filtered list afresh (the records may have changed).
    void SearchAll(const std::wstring& lowered);
    // Ends the search and shows the record chosen before it, or the one asked for.
    void EndSearch();
    void SetChecksAll(bool on);
    void Remember(const CRecord& record);
    // Changes every checked record, named by DUID and UID and found again
    // under the vault's lock, and writes them in one transaction; one deleted
    // meanwhile is left so and the person told.
    bool MoveChecked(const std::function<bool(CRecord&)>& change);

    CDatabaseObj& m_db;
    CINIAppPrefs& m_prefs;
    IRecordListHost& m_host;
    std::vector<CRecord*> m_filtered;
    std::vector<CRecord*> m_results;
    // What the keys of the search being typed found, each text a prefix of
    // the next: pointers only, dropped whenever the records are collected.
    struct Found {
        std::wstring text;
        std::vector<CRecord*> records;
    };
    std::vector<Found> m_found;
    std::vector<bool> m_checks;
    std::wstring m_lastSearch;
    // The record selected: where it sat, and who it is.
    std::int32_t m_remembered = 0;
    UID m_rememberedUid{};
    // During a search: the record chosen before it or picked from its
    // results, which clearing the search selects again.
    std::int32_t m_chosenDuid = 0;
    bool m_searchSelecting = false;
    // A search is running: the details are shown again only for another record.
    bool m_typing = false;
    bool m_detailsWait = false;
    bool m_detailsOwed = false;
    int m_currentRow = -1;
    int m_sortField = 0;
    bool m_sortDescending = false;
    int m_reviewMode = 0;
    bool m_searchActive = false;
    bool m_selectMode = false;
    bool m_allChecked = false;
    int m_generation = 0;
};
