// Window writes by identifier: each item is found again under LockCurrent(),
// so a write never takes a copy older than what workers committed.

#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "platform/FileLog.h"
#include "storage/DatabaseObj.h"

namespace {

// Gives null for a zero UID, an unknown one and a deleted item alike, so the caller needs a single
// test for an item that is gone. Item appears only in the return type and has to be named in the
// call.
template <typename Item, typename List>
Item* FindLiveNamed(const List& list, const UID& uid)
{
    Item* item = UidIsZero(uid) ? nullptr : list.FindByUID(uid);
    return item != nullptr && !item->IsDeleted() ? item : nullptr;
}

// Runs the change on a copy and sends that copy through ApplySyncBatch as a batch of one. The
// member pointer picks the batch's list, so types and categories share this code. The live item
// takes the new content only after the commit.
template <typename Item, typename List>
CDatabaseObj::NamedWriteResult ChangeNamed(CDatabaseObj& vault, const List& list,
                                           std::vector<SyncBatch::Write<Item>> SyncBatch::*writes, const UID& uid,
                                           const std::function<bool(Item&)>& change, const char* what)
{
    CDatabaseObj::NamedWriteResult result;
    // Held until the return, so the item found is still the one written.
    const auto lock = vault.LockCurrent();
    Item* item = FindLiveNamed<Item>(list, uid);
    if (item == nullptr) {
        LogPrintf("The vault: a %s was deleted meanwhile and stays so", what);
        result.gone = 1;
        return result;
    }
    auto content = std::make_shared<Item>(*item);
    if (!change(*content)) {
        result.failed = true;
        return result;
    }
    SyncBatch batch;
    (batch.*writes).push_back({item, std::move(content)});
    if (!vault.ApplySyncBatch(batch)) {
        LogPrintf("The vault: writing a %s failed", what);
        result.failed = true;
        return result;
    }
    result.written = 1;
    return result;
}

} // namespace

// Writes all the records in one batch or none: a change that returns false for any of them drops
// the copies made so far. Missing records don't stop the others; they are just counted as gone.
CDatabaseObj::NamedWriteResult CDatabaseObj::ChangeRecords(const std::vector<RecordRef>& records,
                                                           const std::function<bool(CRecord&)>& change)
{
    NamedWriteResult result;
    const auto lock = LockCurrent();
    SyncBatch batch;
    std::set<const CRecord*> seen;
    std::size_t followed = 0;
    for (const RecordRef& ref : records) {
        // By UID: a merge may have moved the record aside and put another
        // device's record under its old DUID, which is not the person's.
        CRecord* record = m_records.FindNamed(ref);
        // Counted before the duplicate test below, so a missing record named twice counts twice.
        if (record == nullptr || record->IsDeleted()) {
            ++result.gone;
            continue;
        }
        // Two references can lead to one record, and the change must run on it once only. With A,
        // B, A and B deleted, the result is one written and one gone.
        if (!seen.insert(record).second)
            continue;
        followed += record->GetLocalId() != ref.duid ? 1 : 0;
        auto content = std::make_unique<CRecord>(*record);
        if (!change(*content)) {
            result.failed = true;
            return result;
        }
        batch.writeRecords.push_back({record, std::move(content)});
    }
    if (result.gone != 0)
        LogPrintf("The vault: %zu records were deleted meanwhile and stay so", result.gone);
    if (followed != 0)
        LogPrintf("The vault: %zu records were renumbered meanwhile; written where they are now", followed);
    // Taken before the write, because ApplySyncBatch leaves the batch empty when it succeeds.
    const std::size_t count = batch.writeRecords.size();
    if (count != 0 && !ApplySyncBatch(batch)) {
        LogPrintf("The vault: writing %zu records failed", count);
        result.failed = true;
        return result;
    }
    result.written = count;
    return result;
}

CDatabaseObj::NamedWriteResult CDatabaseObj::ChangeType(const UID& uid, const std::function<bool(CTypeItem&)>& change)
{
    return ChangeNamed<CTypeItem>(*this, m_types, &SyncBatch::writeTypes, uid, change, "record type");
}

CDatabaseObj::NamedWriteResult CDatabaseObj::ChangeCategory(const UID& uid,
                                                            const std::function<bool(CCategoryItem&)>& change)
{
    return ChangeNamed<CCategoryItem>(*this, m_categories, &SyncBatch::writeCategories, uid, change, "category");
}
