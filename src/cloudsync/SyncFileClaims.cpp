#include "cloudsync/SyncDriver.h"

#include "platform/FileLog.h"

// What a receive decides about the files that came: which fill a claim, which
// stay out. The merge itself is in SyncMerge.cpp.

void MarkOlderFilesAwaited(const CCloudSyncData& files, const CRecordList& downloaded, SyncBatch& batch,
                           const MergedFiles& merged)
{
    // A file sent with an older row than the one it came with (the newer
    // row's own upload failed, or its sender had no file to send) is kept
    // to be read, but the claim still waits for the row's own file: it is
    // never sent under a newer row, where it would pass for the newer one.
    const auto mark = [&](CRecord& content) {
        const std::int32_t duid = content.GetLocalId();
        const CRecord* row = downloaded.FindByDUID(duid);
        const CCloudSyncData::ListedAttachment* listed = files.FindReceivedAttachment(duid);
        if (merged.install.contains(duid) && row != nullptr && listed != nullptr &&
            listed->time <= static_cast<std::uint32_t>(row->GetModTime()))
            content.SetAttachmentAwaited(true);
    };
    for (auto& write : batch.writeRecords)
        mark(*write.content);
    for (auto& insert : batch.insertRecords)
        mark(*insert);
}

namespace {

// The record a DUID holds once the batch is applied, or null.
const CRecord* RecordAfterBatch(CDatabaseObj& vault, const SyncBatch& batch, std::int32_t duid)
{
    for (const auto& insert : batch.insertRecords)
        if (insert->GetLocalId() == duid)
            return insert.get();
    for (const auto& write : batch.writeRecords)
        if (write.content->GetLocalId() == duid)
            return write.content.get();
    const CRecord* there = nullptr;
    for (const auto& renumber : batch.renumberRecords)
        if (renumber.duid == duid)
            there = renumber.target;
    if (there == nullptr) {
        there = vault.GetRecordList().FindByDUID(duid);
        for (const auto& renumber : batch.renumberRecords)
            if (renumber.target == there)
                return nullptr;
    }
    for (const CRecord* deleted : batch.deleteRecords)
        if (deleted == there)
            return nullptr;
    return there;
}

} // namespace

void KeepFilesUnderTheirKeys(CDatabaseObj& vault, const CCloudSyncData& files, const SyncBatch& batch,
                             MergedFiles& merged)
{
    std::erase_if(merged.install, [&](std::int32_t duid) {
        const CCloudSyncData::ListedAttachment* listed = files.FindReceivedAttachment(duid);
        const CRecord* record = RecordAfterBatch(vault, batch, duid);
        const bool own = listed != nullptr && record != nullptr && !record->IsDeleted() &&
                         record->GetAttachmentKey().IsEqual(listed->key) &&
                         record->GetAttachmentName().IsEqual(listed->name);
        if (!own)
            LogPrintf("Cloud sync: the file received for record %d is not the one it names; it stays out", duid);
        return !own;
    });
}
