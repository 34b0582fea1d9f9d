// The cloud receive's batch: every row it changes in one transaction, the
// lists and files only after the commit.

#include <system_error>

#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "storage/DatabaseMutex.h"
#include "storage/DatabaseObj.h"
#include "storage/DatabaseWriter.h"

// The two options, appendRecords and sortNamedItems, don't count: a batch that sets only these is
// empty, and ApplySyncBatch returns before it reaches the lists.
bool SyncBatch::Empty() const
{
    return insertTypes.empty() && writeTypes.empty() && deleteTypes.empty() && insertCategories.empty() &&
           writeCategories.empty() && deleteCategories.empty() && renumberRecords.empty() && insertRecords.empty() &&
           writeRecords.empty() && deleteRecords.empty();
}

namespace {

// Stops at the first row that fails and leaves the earlier ones in the open transaction, so the
// caller has to roll back. Renumbering comes before the inserts, and deletions come last.
bool WriteRows(CDatabaseWriter& writer, SyncBatch& batch)
{
    for (auto& type : batch.insertTypes) {
        if (!writer.InsertType(*type))
            return false;
    }
    for (auto& write : batch.writeTypes) {
        if (!writer.ReplaceTypeRow(*write.content))
            return false;
    }
    for (auto& category : batch.insertCategories) {
        if (!writer.InsertCategory(*category))
            return false;
    }
    for (auto& write : batch.writeCategories) {
        if (!writer.ReplaceCategoryRow(*write.content))
            return false;
    }
    // A renumbered record leaves its DUID free for the record that arrives
    // with it, and is pending unless local-only: the service has never seen
    // its new DUID.
    for (auto& renumber : batch.renumberRecords) {
        // Works on a copy: the live record keeps its old DUID, which the row deletion and the
        // later file move still need, and stays unchanged if the transaction fails.
        CRecord moved(*renumber.target);
        moved.SetLocalId(renumber.duid);
        moved.SetSynced(moved.IsSynced() && moved.IsLocalOnly());
        if (!writer.DeleteRecordRow(*renumber.target) || !writer.InsertRecord(moved))
            return false;
    }
    for (auto& record : batch.insertRecords) {
        if (!writer.InsertRecord(*record))
            return false;
    }
    for (auto& write : batch.writeRecords) {
        if (!writer.ReplaceRecordRow(*write.content))
            return false;
    }
    for (auto* record : batch.deleteRecords) {
        if (!writer.DeleteRecordRow(*record))
            return false;
    }
    for (auto* type : batch.deleteTypes) {
        if (!writer.DeleteTypeRow(*type))
            return false;
    }
    for (auto* category : batch.deleteCategories) {
        if (!writer.DeleteCategoryRow(*category))
            return false;
    }
    return true;
}

// Needs the record with its old DUID still set, since the present file name is taken from it. It
// therefore has to run before ApplyBatchToLists gives the record its new number.
void RenameAttachmentFile(const CRecord& record, std::int32_t duid)
{
    const std::filesystem::path folder = GetAttachmentFolder();
    const std::filesystem::path from = folder / WideToPath(record.GetAttachmentFileName());
    std::error_code error;
    // A record without an attachment file ends here, and so does a failed check, since exists()
    // then returns false.
    if (!std::filesystem::exists(from, error))
        return;
    // A blank record carrying just the new DUID supplies the new file name.
    CRecord named;
    named.SetLocalId(duid);
    std::filesystem::rename(from, folder / WideToPath(named.GetAttachmentFileName()), error);
    // Only logged: the rows are committed by now and can't be taken back.
    if (error)
        LogPrintf("Moving a renumbered record's attachment file failed: %s", error.message().c_str());
}

} // namespace

// Commits the rows first, then moves the attachment files, then hands over the change to the
// lists. Each return of false comes before the batch is moved from, so the caller still owns its
// items. On success the batch is emptied.
bool CDatabaseObj::ApplySyncBatch(SyncBatch& batch)
{
    auto lock = LockToWrite();
    if (Refused("Applying a cloud sync"))
        return false;
    // Decided against memory that lacks a committed change: the window
    // thread is gone before applying it.
    if (HasHandedOver() && !OnOwnerThread()) {
        LogPrintf("Applying a cloud sync: the vault in memory is behind its file; nothing changed");
        return false;
    }
    // An empty batch counts as success without waiting for the database mutex, but only after the
    // refusals above.
    if (batch.Empty())
        return true;
    // A whole save elsewhere (a phone sync's) checks the file and writes it
    // under this mutex: no batch lands in between.
    CDatabaseMutexScope mutex(m_path, m_mutexTimeout);
    if (!mutex.Held()) {
        LogPrintf("Applying a cloud sync: the database is locked by another program; nothing changed");
        return false;
    }
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection())
        return false;
    bool ok = writer.Begin() && WriteRows(writer, batch);
    if (!ok) {
        (void)writer.End(false);
    } else if (!writer.End(true)) {
        (void)writer.Execute("ROLLBACK;");
        // A commit that fails is treated like a row that fails, so neither files nor lists are
        // touched.
        ok = false;
    }
    if (!ok) {
        LogPrintf("Applying a cloud sync to the vault failed; nothing changed");
        return false;
    }
    // The files move at once: what the caller installs next takes their places.
    for (auto& renumber : batch.renumberRecords)
        RenameAttachmentFile(*renumber.target, renumber.duid);
    // The closure takes over the batch, so the new items and contents live on until the lists have
    // been updated, even after this call has returned.
    HandOver([this, committed = std::make_shared<SyncBatch>(std::move(batch))] { ApplyBatchToLists(*committed); });
    batch = SyncBatch{};
    return true;
}

// Repeats in memory what WriteRows put in the file, and has no way to report a failure. New types
// and categories are listed before the records are resolved, and deleted ones leave only
// afterwards.
void CDatabaseObj::ApplyBatchToLists(SyncBatch& batch)
{
    for (auto& type : batch.insertTypes)
        m_types.AddItem(m_owner.Adopt(std::move(type)));
    // Assigned into the existing object, not swapped for a new one, so pointers held to the item
    // stay valid.
    for (auto& write : batch.writeTypes)
        write.target->Assign(*write.content);
    for (auto& category : batch.insertCategories)
        m_categories.AddItem(m_owner.Adopt(std::move(category)));
    for (auto& write : batch.writeCategories)
        write.target->Assign(*write.content);
    for (auto& renumber : batch.renumberRecords) {
        renumber.target->SetLocalId(renumber.duid);
        // Must match the rule in WriteRows, or memory and file would disagree: a synced record
        // stays synced only if it is local-only, and an unsynced one stays unsynced.
        renumber.target->SetSynced(renumber.target->IsSynced() && renumber.target->IsLocalOnly());
    }
    for (auto& write : batch.writeRecords) {
        write.target->Assign(*write.content);
        ResolveRecordCategory(write.target);
        ResolveRecordType(write.target);
    }
    for (auto& pending : batch.insertRecords) {
        ResolveRecordCategory(pending.get());
        ResolveRecordType(pending.get());
        // The pending pointer is given up here, so later steps use the adopted one.
        CRecord* adopted = m_owner.Adopt(std::move(pending));
        if (batch.appendRecords)
            m_records.AddItem(adopted);
        else
            m_records.InsertSorted(adopted);
    }
    for (auto* record : batch.deleteRecords) {
        // Goes first, so that the password lists never hold a record that has left the vault's
        // list.
        ForgetInPasswordHealth(record);
        m_records.RemoveRecord(record);
    }
    for (auto* type : batch.deleteTypes)
        m_types.RemoveByUID(type->GetUid());
    for (auto* category : batch.deleteCategories)
        m_categories.RemoveByUID(category->GetUid());
    // Sorted once at the end, since additions and changed names can both upset the order.
    if (batch.sortNamedItems) {
        m_types.SortByName();
        m_categories.SortByName();
    }
}
