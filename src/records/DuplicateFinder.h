#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/UIServices.h"

class CDatabaseObj;
class CRecord;
class CRecordList;

inline constexpr wchar_t kCheckingDuplicatesText[] = L"Checking for duplicate records...";
inline constexpr wchar_t kDeletingDuplicatesText[] = L"Deleting duplicate records...";
inline constexpr wchar_t kDuplicatesNotDeletedText[] = L"The duplicate records could not be deleted. Please try again.";
inline constexpr int kNoDuplicatesMessage = 48;

// Finds the records that repeat an earlier one field for field. The caller
// holds the vault's lock around FindDuplicates and DeleteDuplicates.
class CDuplicateFinder {
public:
    CDuplicateFinder(CRecordList& records, UIWindowId parent) : m_records(records), m_parent(parent) {}

    // Of each group of equal live records the first in list order stays; the
    // later ones are appended group by group. Nothing for at most one record.
    int FindDuplicates(std::vector<CRecord*>& duplicates) const;
    // The list shown on the window thread (the caller waits); message 48
    // and false when there is none. The records must outlive the question:
    // a worker hands copies.
    bool ConfirmDuplicates(const std::vector<const CRecord*>& duplicates) const;
    // Soft-deletes them in one batch; false (memory as it was) when the
    // batch could not be written.
    [[nodiscard]] bool DeleteDuplicates(CDatabaseObj& database, const std::vector<CRecord*>& duplicates) const;

    static bool IsDuplicate(const CRecord* a, const CRecord* b);
    static bool IsDuplicateIgnoringCategory(const CRecord* a, const CRecord* b);

private:
    CRecordList& m_records;
    UIWindowId m_parent;
};

// What the duplicate removal asks of the main window; posted, they run on
// the window thread.
struct DuplicateRemovalHooks {
    std::function<void(bool busy)> setBusy;
    // The records changed: send them and refresh the list (by DUID).
    std::function<void()> changed;
};

// The main window's duplicate command, run on a worker: finds under the
// vault's lock, asks on the window thread without it, then finds the records
// again by UID (skipping those deleted meanwhile) and deletes them. `post`
// calls `changed` after a deletion. The number of records deleted.
int RemoveDuplicateRecords(CDatabaseObj& database, UIWindowId parent, bool post, const DuplicateRemovalHooks& hooks);
