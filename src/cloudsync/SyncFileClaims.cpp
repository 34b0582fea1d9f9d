#include "cloudsync/SyncDriver.h"

#include <array>
#include <climits>
#include <fstream>

#include "items/Sha256.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PathNames.h"

// What a receive decides about the files that came: which fill a claim, which
// stay out. The merge itself is in SyncMerge.cpp.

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
            listed->time <= static_cast<std::uint32_t>(row->GetModTime())) {
            content.SetAttachmentAwaited(true);
            merged.olderTimes[duid] = listed->time;
        }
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

namespace {

namespace fs = std::filesystem;

// Beside the attachment files: a line per older file kept to be read, its
// DUID, the time it was sent with and the digest of its bytes.
constexpr const char* kOlderFilesName = "older-files";

struct OlderFile {
    std::uint32_t time = 0;
    std::string digest;
};

fs::path FileOf(const SideFileFolders& folders, std::int32_t duid)
{
    CRecord named;
    named.SetLocalId(duid);
    return folders.files / WideToPath(named.GetAttachmentFileName());
}

// The SHA-256 of a file's bytes in hexadecimal; empty when it cannot be read.
std::string FileDigest(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    CSha256 sha;
    std::array<char, 1 << 16> buffer{};
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
        sha.Update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    return in.bad() ? std::string() : Sha256Hex(sha.Final());
}

std::map<std::int32_t, OlderFile> ReadOlderFiles(const SideFileFolders& folders)
{
    std::map<std::int32_t, OlderFile> notes;
    std::ifstream in(folders.files / kOlderFilesName);
    std::int64_t duid = 0;
    std::int64_t time = 0;
    std::string digest;
    // A line that is not whole is left out: its file then goes as old as its row.
    while (in >> duid >> time >> digest)
        if (duid > 0 && duid <= INT32_MAX && time >= 0 && time <= UINT32_MAX && digest.size() == 64)
            notes[static_cast<std::int32_t>(duid)] = {static_cast<std::uint32_t>(time), digest};
    return notes;
}

} // namespace

void NoteOlderFileTimes(const SideFileFolders& folders, const MergedFiles& merged)
{
    if (folders.files.empty())
        return;
    std::map<std::int32_t, OlderFile> notes = ReadOlderFiles(folders);
    bool changed = false;
    for (const std::int32_t duid : merged.install)
        if (!merged.olderTimes.contains(duid))
            changed = notes.erase(duid) > 0 || changed;
    for (const std::int32_t duid : merged.remove)
        changed = notes.erase(duid) > 0 || changed;
    for (const auto& [duid, time] : merged.olderTimes) {
        std::string digest = FileDigest(FileOf(folders, duid));
        changed = true;
        if (digest.empty())
            notes.erase(duid);
        else
            notes[duid] = {time, std::move(digest)};
    }
    if (!changed)
        return;
    const fs::path path = folders.files / kOlderFilesName;
    std::error_code error;
    if (notes.empty()) {
        fs::remove(path, error);
        return;
    }
    std::string text;
    for (const auto& [duid, note] : notes)
        text += std::to_string(duid) + " " + std::to_string(note.time) + " " + note.digest + "\n";
    // Without the note the file still goes, as old as its row at most.
    if (WriteFileAtomically(path, text, 0600) != 0)
        LogPrintf("Cloud sync: the times of the older files kept could not be noted");
}

std::optional<std::uint32_t> OlderFileTime(const SideFileFolders& folders, std::int32_t duid)
{
    if (folders.files.empty())
        return std::nullopt;
    const std::map<std::int32_t, OlderFile> notes = ReadOlderFiles(folders);
    const auto found = notes.find(duid);
    if (found == notes.end() || FileDigest(FileOf(folders, duid)) != found->second.digest)
        return std::nullopt;
    return found->second.time;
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
