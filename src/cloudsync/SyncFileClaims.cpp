#include "cloudsync/SyncDriver.h"

#include <filesystem>

#include "items/Uid.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "platform/SecureMemory.h"

// What a receive decides about the files that came: which fill a claim, which
// stay out. The merge itself is in SyncMerge.cpp.

namespace fs = std::filesystem;

FileVersion FileVersionAgainstRow(std::uint32_t definitionTime, const CRecord& row)
{
    const std::int64_t own = std::int64_t{static_cast<std::uint32_t>(row.GetModTime())} + 1;
    if (definitionTime == own)
        return FileVersion::kRowsOwn;
    return definitionTime < own ? FileVersion::kOlder : FileVersion::kSentOn;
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

namespace {

bool SameDeciphered(const UserBytes& ours, const Bytes& cipher)
{
    if (ours.IsEqual(cipher))
        return true;
    UserBytes theirs;
    theirs.CopyFrom(cipher);
    std::string a = ours.GetRaw();
    std::string b = theirs.GetRaw();
    const bool same = !a.empty() && a == b;
    SecureClear(a);
    SecureClear(b);
    return same;
}

// Whether the file listed is the very attachment the record holds: its key
// (drawn for that file alone) and name as they read, whatever password
// enciphered them.
bool SameFile(const CRecord& local, const CCloudSyncData::ListedAttachment& listed)
{
    return SameDeciphered(local.GetAttachmentKey(), listed.key) &&
           SameDeciphered(local.GetAttachmentName(), listed.name);
}

} // namespace

bool HeldThereWithRow(const CCloudSyncData& files, const CRecord* local, const CRecord* row, std::int32_t duid)
{
    const CCloudSyncData::ListedAttachment* listed = files.FindReceivedAttachment(duid);
    return files.ReceivedAttachment(duid) && local != nullptr && row != nullptr && listed != nullptr &&
           FileVersionAgainstRow(listed->time, *row) != FileVersion::kOlder && SameFile(*local, *listed);
}

bool ReceivedFileTaken(const CCloudSyncData& files, const CRecord* local, const CRecord* row, std::int32_t duid,
                       const fs::path& folder)
{
    if (!files.ReceivedAttachment(duid))
        return false;
    const CCloudSyncData::ListedAttachment* listed = files.FindReceivedAttachment(duid);
    if (local == nullptr || row == nullptr || listed == nullptr)
        return true;
    const FileVersion version = FileVersionAgainstRow(listed->time, *row);
    // A claim awaiting the row's own file, an older one kept here, is
    // filled by the row's own. Another older one replaces ours only when
    // it is another file: ours, under another definition, may name its key
    // under a password this vault no longer has. Unless ours went missing
    // here: then the service's comes back, still awaiting.
    const fs::path here = folder / WideToPath(local->GetAttachmentFileName());
    std::error_code error;
    if (local->IsAttachmentAwaited() && fs::is_regular_file(here, error)) {
        if (version == FileVersion::kRowsOwn)
            return true;
        const auto staged = files.StagedAttachments().find(duid);
        return (!local->GetAttachmentKey().IsEqual(listed->key) || !local->GetAttachmentName().IsEqual(listed->name)) &&
               staged != files.StagedAttachments().end() && !SameFileBytes(staged->second, here);
    }
    // An attachment of ours whose upload is unconfirmed, or the file of our
    // row that a password change elsewhere sent on, gives way to the row's
    // own file, and to a file an older row newer than our copy brought:
    // ours is older then, whatever keeps it pending. Never to an older file
    // sent on: its version is unknown. Nor to the very file it is: held
    // there only as an older row's, it is still ours to send as the row's
    // own. Sent on with the row, that very file was the one a device held
    // while awaiting a newer one: a copy holding it, pending for a star or
    // an edit, has no upload of its own to send over the newer writer's.
    const bool ours = OwnRowSentAgainByPasswordChange(*local, *row, folder) ||
                      (!local->IsSynced() && local->HasAttachment() && !HeldThereWithRow(files, local, row, duid));
    const std::int64_t sentWith = std::int64_t{listed->time} - 1;
    return !ours || version == FileVersion::kRowsOwn ||
           (version == FileVersion::kOlder && !SameFile(*local, *listed) &&
            sentWith > std::int64_t{static_cast<std::uint32_t>(local->GetModTime())});
}

void SettleReceivedFiles(CDatabaseObj& vault, const CCloudSyncData& files, const CRecordList& downloaded,
                         SyncBatch& batch, MergedFiles& merged)
{
    // A file goes in only under the key and name its record holds then.
    std::erase_if(merged.install, [&](std::int32_t duid) {
        const CCloudSyncData::ListedAttachment* listed = files.FindReceivedAttachment(duid);
        const CRecord* record = RecordAfterBatch(vault, batch, duid);
        const bool named = listed != nullptr && record != nullptr && !record->IsDeleted() &&
                           record->GetAttachmentKey().IsEqual(listed->key) &&
                           record->GetAttachmentName().IsEqual(listed->name);
        if (!named)
            LogPrintf("Cloud sync: the file received for record %d is not the one it names; it stays out", duid);
        return !named;
    });
    // One that is not its row's own is kept to be read, the claim still
    // awaiting the row's own file.
    const auto settle = [&](CRecord& content) {
        const std::int32_t duid = content.GetLocalId();
        const CRecord* row = downloaded.FindByDUID(duid);
        const CCloudSyncData::ListedAttachment* listed = files.FindReceivedAttachment(duid);
        if (merged.install.contains(duid) && row != nullptr && listed != nullptr &&
            FileVersionAgainstRow(listed->time, *row) != FileVersion::kRowsOwn)
            content.SetAttachmentAwaited(true);
    };
    for (auto& write : batch.writeRecords)
        settle(*write.content);
    for (auto& insert : batch.insertRecords)
        settle(*insert);
}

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

std::set<std::int32_t> ClaimedFilesMissing(CDatabaseObj& vault, const fs::path& files)
{
    auto lock = vault.LockCurrent();
    std::set<std::int32_t> missing;
    for (const CBaseItem* item : vault.GetRecordList().Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        if (record == nullptr || record->IsDeleted() || record->IsLocalOnly())
            continue;
        const bool has = record->HasAttachment();
        if (ClaimedFileGone(*record, files) || (!has && record->IsAttachmentAwaited()))
            missing.insert(record->GetLocalId());
    }
    return missing;
}

void RestoreClaimedFiles(CDatabaseObj& vault, const CCloudSyncData& files, const CRecordList& downloaded,
                         const std::set<std::int32_t>& missing, SyncBatch& batch, MergedFiles& merged)
{
    // A record the merge wrote, deleted or moved aside was decided there.
    std::set<const CRecord*> decided(batch.deleteRecords.begin(), batch.deleteRecords.end());
    for (const auto& write : batch.writeRecords)
        decided.insert(write.target);
    for (const auto& renumber : batch.renumberRecords)
        decided.insert(renumber.target);
    for (const std::int32_t duid : missing) {
        const CCloudSyncData::ListedAttachment* listed = files.FindReceivedAttachment(duid);
        CRecord* record = vault.GetRecordList().FindByDUID(duid);
        if (listed == nullptr || record == nullptr || decided.contains(record))
            continue;
        // One kept over an older row of its own still takes that row's file:
        // a password change must hold every file it claims before it
        // re-enciphers their names and keys. Another record's file never.
        if (const CRecord* row = downloaded.FindByDUID(duid);
            row != nullptr && (row->IsDeleted() || (!UidIsZero(row->GetUid()) && !UidIsZero(record->GetUid()) &&
                                                    row->GetUid() != record->GetUid())))
            continue;
        const bool named =
            record->GetAttachmentKey().IsEqual(listed->key) && record->GetAttachmentName().IsEqual(listed->name);
        if (record->HasAttachment() && named) {
            merged.install.insert(duid);
            continue;
        }
        // A synced record names what the service's row names. An edit of
        // ours still naming a file gone here, while the service holds
        // another attachment of the record, takes that one: ours was
        // replaced there, and a claim of it would name a file no one can
        // fetch.
        if (record->HasAttachment() && record->IsSynced())
            continue;
        auto content = std::make_unique<CRecord>(*record);
        content->SetAttachmentKeyBytes(listed->key);
        content->SetAttachmentNameBytes(listed->name);
        content->SetAttachmentAwaited(false);
        batch.writeRecords.push_back({record, std::move(content)});
        merged.install.insert(duid);
    }
}
