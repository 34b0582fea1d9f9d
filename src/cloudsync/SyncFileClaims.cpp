#include "cloudsync/SyncDriver.h"

#include <filesystem>

#include "platform/FileLog.h"
#include "platform/PathNames.h"

// What a receive decides about the files that came: which fill a claim, which
// stay out. The merge itself is in SyncMerge.cpp.

FileVersion FileVersionAgainstRow(std::uint32_t definitionTime, const CRecord& row)
{
    const std::int64_t own = std::int64_t{static_cast<std::uint32_t>(row.GetModTime())} + 1;
    if (definitionTime == own)
        return FileVersion::kRowsOwn;
    return definitionTime < own ? FileVersion::kOlder : FileVersion::kSentOn;
}

void MarkOlderFilesAwaited(const CCloudSyncData& files, const CRecordList& downloaded, SyncBatch& batch,
                           MergedFiles& merged)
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
            FileVersionAgainstRow(listed->time, *row) != FileVersion::kRowsOwn)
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

namespace fs = std::filesystem;

bool ClaimedFileGone(const CRecord& record, const fs::path& files)
{
    std::error_code error;
    return !files.empty() && record.HasAttachment() &&
           !fs::is_regular_file(fs::symlink_status(files / WideToPath(record.GetAttachmentFileName()), error));
}

bool OwnRowSentAgainByPasswordChange(const CRecord& local, const CRecord& server, const fs::path& files)
{
    const auto ours = static_cast<std::uint32_t>(local.GetModTime());
    const auto theirs = static_cast<std::uint32_t>(server.GetModTime());
    // A change of ours not confirmed may have been sent again by several
    // password changes in a row, each a second newer.
    if (local.IsDeleted() || local.IsLocalOnly() || !local.HasAttachment() || local.IsAttachmentAwaited() ||
        ClaimedFileGone(local, files) || (local.IsSynced() ? theirs != ours + 1 : theirs <= ours))
        return false;
    // What the other device sent is our copy as it was, but for the time.
    // The row only says the record has an attachment, which both do.
    CRecord resent(server);
    resent.SetModTime(local.GetModTime());
    resent.SetAttachmentKeyBytes(local.GetAttachmentKey());
    resent.SetAttachmentNameBytes(local.GetAttachmentName());
    return WriteRecordRow(resent) == WriteRecordRow(local) &&
           WriteCustomFieldsRow(resent) == WriteCustomFieldsRow(local);
}

bool HoldsEveryFileNamed(CDatabaseObj& vault, const CRecordList& downloaded,
                         const std::set<std::int32_t>& withAttachment, const fs::path& files)
{
    auto lock = vault.LockCurrent();
    for (std::int32_t i = 0; i < downloaded.GetCount(); ++i) {
        const CRecord* row = downloaded.GetRecordAt(i);
        if (row == nullptr || row->IsDeleted() || !withAttachment.contains(row->GetLocalId()))
            continue;
        const CRecord* local = vault.GetRecordList().FindByDUID(row->GetLocalId());
        const bool held = local != nullptr && local->GetUid() == row->GetUid() && local->IsSynced() &&
                          !local->IsDeleted() && local->GetModTime() == row->GetModTime() && local->HasAttachment() &&
                          !local->IsAttachmentAwaited() && !ClaimedFileGone(*local, files);
        if (!held)
            return false;
    }
    return true;
}
