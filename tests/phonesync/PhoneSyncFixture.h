#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "phonesync/SyncController.h"
#include "phonesync/SyncSession.h"
#include "support/MasterPassword.h"

// A controller with no network: only its merge and its observers are used.
class CTestSyncController final : public CSyncController {
public:
    explicit CTestSyncController(PhoneFamily family) : CSyncController(family) {}
    bool ReceiveAndMerge(CSyncSession&) override { return false; }
    void EndSession(CSyncSession&) override {}
    void HandleConnection(CSyncSession&) override {}
};

// One side of a sync built from a short text, one item per word:
// "duid:uid:time:text[:flags]" for records, "uid:time:text[:flags]" for
// categories. uid is a letter ("-" for none); flags: d deleted, l local only,
// s synced, a attachment (its key is the text).
struct SyncSide {
    CCategoryList categories;
    CTypesList types;
    CRecordList records;

    PhoneSyncLists Lists() { return {categories, types, records}; }
};

UID UidOfLetter(char letter);
CRecord* AddRecord(CItemOwner& owner, CRecordList& list, std::string_view spec);
CCategoryItem* AddCategory(CItemOwner& owner, CCategoryList& list, std::string_view spec);
void FillRecords(CItemOwner& owner, CRecordList& list, std::string_view specs);
void FillCategories(CItemOwner& owner, CCategoryList& list, std::string_view specs);

// "key:text[:flags]" per item in list order; key is the DUID of a record or the
// UID letter of a category; flags d and l as above.
std::string DescribeRecords(const CRecordList& list);
std::string DescribeCategories(const CCategoryList& list);
// The three attachment sets as "out:1,2 in:3 del:4", empty sets left out.
std::string DescribeSets(CAttachmentSyncSets& sets);

// A desktop whose own changes wait for the cloud syncs with a phone that
// holds its records as an earlier sync left them: 1 edited here, 2 deleted
// here, 3 edited on the phone, 4 added on the phone, 5 deleted here and gone
// from the phone, 6 the desktop's local-only record, 7 edited here and
// deleted on the phone. Every family's sessions run these modes.
struct PendingCase {
    const char* name;
    int mode;
    // DescribePending of the vault afterwards.
    const char* vault;
};
extern const PendingCase kPendingCases[3];
void PrintTo(const PendingCase& c, std::ostream* out);

// Records 1 to 9 by DUID as "duid:p" (waits for the cloud) or "duid:s", "d"
// after it for a deletion; a synced deletion, which the cloud never hears of,
// is left out like a record that is gone.
std::string DescribePending(const CRecordList& list);
