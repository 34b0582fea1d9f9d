#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

#include "items/ItemLists.h"
#include "items/Record.h"
#include "items/RecordRef.h"

class CItemOwner;

enum RecordSortOrder : std::int32_t {
    kSortByName = 0,
    kSortByCategory = 1,
    kSortByType = 2,
    kSortByViewCount = 3,
    kSortByDate = 4,
    kSortByAdded = 5,
    kSortByViewed = 6,
};

// The records of a database, with their filters and sort orders.
//
// Sorting computes one key per record (each text deciphered once) and orders
// by key, then description, then DUID, so every order is a strict weak order:
// records the key alone cannot order (names differing only in case, dates
// that do not parse) still get one defined place. The direction belongs to the
// list, so sorting a private list never flips the shown one.
class CRecordList : public CBaseList {
public:
    int GetKind() const override { return 0; }

    // The owner that RemoveRecord destroys records in; a list without one only
    // forgets the pointer.
    void SetOwner(CItemOwner* owner) { m_owner = owner; }
    CItemOwner* GetOwner() const { return m_owner; }

    CRecord* GetRecordAt(std::int32_t index) const { return static_cast<CRecord*>(GetAt(index)); }
    std::int32_t CountMatching(const UID& typeFilter, const UID& categoryFilter) const;
    CRecord* GetMatchingAt(const UID& typeFilter, const UID& categoryFilter, std::int32_t index) const;
    // Every matching record in list order, in one pass (walking with
    // GetMatchingAt costs a scan per record).
    std::vector<CRecord*> GetMatching(const UID& typeFilter, const UID& categoryFilter) const;
    // Destroys this list's record with the same DUID (after removing its
    // attachment) and forgets it; the argument may be another object.
    void RemoveRecord(const CRecord* record);
    // Soft delete: removes the attachment and sets the deleted flag.
    void DeleteRecord(CRecord* record);
    CRecord* FindByDUID(std::int32_t duid) const;
    // The record `ref` names: the one at its DUID when it has its UID, else
    // the one with its UID wherever a merge moved it (deleted ones too);
    // null when neither. A record with another UID at that DUID is never
    // taken for it.
    CRecord* FindNamed(const RecordRef& ref) const;
    // The DUIDs of the listed records, for DrawFreeDUID over a set.
    std::unordered_set<std::int32_t> GetDUIDs() const;
    // A DUID from 1 to 2147483647 that no record of the list has.
    std::int32_t GenerateDUID() const;

    // Stores order and direction and sorts; an order outside 0 to 6 is stored
    // and nothing is sorted.
    void SetSortOrder(std::int32_t order, std::int32_t direction);
    std::int32_t GetSortOrder() const { return m_sortOrder; }
    std::int32_t GetSortDirection() const { return m_sortDirection; }
    // Inserts at the record's place in the current order, before the records
    // that tie with it; appends when the order is outside 0 to 6.
    void InsertSorted(CRecord* record);

private:
    CItemOwner* m_owner = nullptr;
    std::int32_t m_sortOrder = kSortByName;
    std::int32_t m_sortDirection = 0;
};

// The list's comparison: true when a sorts before b in that order and
// direction. A strict weak order for every order.
bool RecordSortsBefore(const CRecord& a, const CRecord& b, std::int32_t order, std::int32_t direction);

// The seconds since 1970 of a record's date value, counted on the calendar
// without a zone, or nothing when the text is not a date.
bool ParseRecordDate(std::wstring_view text, std::int64_t& seconds);
// A DUID that no record of the list has; shared by the list and the database.
std::int32_t DrawFreeDUID(const CRecordList& list);
// A DUID for which `taken` says false.
std::int32_t DrawFreeDUID(const std::function<bool(std::int32_t)>& taken);
// The same against the DUIDs in use that a caller adding many records keeps,
// as searching the list would cost a walk per record; the DUID drawn joins
// the set.
std::int32_t DrawFreeDUID(std::unordered_set<std::int32_t>& taken);
