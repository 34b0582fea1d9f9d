#include "SyncModel.h"

// The sync model test's faults, its watch of one record, and its record of
// what each person changed (SyncModelTest.cpp).

namespace syncmodel {

using nlohmann::json;

const std::vector<Fault>& Faults()
{
    static const std::vector<Fault> faults = {
        {"changes 500", "getSyncDiff.php", {{"status", 500}, {"body", "<html>oops</html>"}}},
        {"changes cut", "getSyncDiff.php", {{"mode", "truncate"}}},
        {"changes malformed", "getSyncDiff.php", {{"body", "{\"timeStamp\": \"12\", \"records\": ["}}},
        {"changes timed out", "getSyncDiff.php", {{"mode", "stall"}, {"seconds", 0.4}}, true},
        {"save 503", "saveSyncDiff.php", {{"status", 503}, {"body", "busy"}}},
        {"save stored, reply cut", "saveSyncDiff.php", {{"store", true}, {"mode", "truncate"}}},
        {"save stored, reply empty", "saveSyncDiff.php", {{"store", true}, {"body", ""}}},
        {"save stored, reply malformed", "saveSyncDiff.php", {{"store", true}, {"body", "{\"status\":"}}},
        {"save stored, timed out", "saveSyncDiff.php", {{"store", true}, {"mode", "stall"}, {"seconds", 0.4}}, true},
        {"save not stored, timed out", "saveSyncDiff.php", {{"mode", "stall"}, {"seconds", 0.4}}, true},
        {"attachments 500", "getAttachment.php", {{"status", 500}, {"body", "oops"}}},
        {"attachments cut", "getAttachment.php", {{"store", true}, {"mode", "truncate"}}},
        {"attachment upload 503", "saveAttachment.php", {{"status", 503}, {"body", "busy"}}},
        {"attachment refused", "saveAttachment.php", {{"body", "Access Denied"}}},
        {"attachment stored, reply cut", "saveAttachment.php", {{"store", true}, {"mode", "truncate"}}},
        {"attachment stored, timed out", "saveAttachment.php", {{"store", true}, {"mode", "stall"}, {"seconds", 0.4}},
         true},
    };
    return faults;
}

std::string Watched(const Installation& at)
{
    static const char* watched = std::getenv("TW_MODEL_WATCH");
    if (watched == nullptr)
        return {};
    for (const auto* item : at.vault.db->GetRecordList().Items())
        if (UidToHexString(item->GetUid()) == watched) {
            const auto* record = static_cast<const CRecord*>(item);
            const std::string file = FileBytes(at.folders.files / WideToPath(record->GetAttachmentFileName()));
            return " | mod " + std::to_string(record->GetModTime()) + (record->IsSynced() ? "" : " pending") +
                   (record->IsAttachmentAwaited() ? " awaiting" : "") + " holds " +
                   std::to_string(file == "<none>" ? 0 : file.size()) + " bytes";
        }
    return " | not held";
}

const Content* PersonsWrites::LiveUpTo(const UID& uid, std::int32_t time) const
{
    const auto writes = written.find(uid);
    if (writes == written.end())
        return nullptr;
    for (auto w = writes->second.upper_bound(time); w != writes->second.begin();)
        if (!(--w)->second.deleted)
            return &w->second;
    return nullptr;
}

void PersonsWrites::NoteEdit(const Installation& at, const UID& uid, std::int32_t cameAs, std::int32_t made,
                             const Content& content)
{
    const auto before = awaited.find(uid);
    if (cameAs == 0) {
        if (before != awaited.end())
            awaited.erase(before);
        return;
    }
    // A second edit here before the first went keeps the first's row.
    const bool again = before != awaited.end() && before->second.at == &at;
    awaited[uid] = {&at, again ? before->second.cameAs : cameAs, made, content.attachmentKey, content.attachmentName};
}

// An edit made while awaiting its row's file takes, at a receive before it
// goes, what the service's row of the record has then: a change made
// elsewhere after the row the copy came as and before the edit may have got
// there first. Which of them the service holds, faults decide; the model
// takes the one whose attachment the merge gave, and no other: never an
// older row's, nor a later change's.
std::map<UID, std::int32_t> PersonsWrites::Follow(const Installation& at, std::map<UID, Content>& model)
{
    std::map<UID, std::int32_t> taken;
    for (auto edit = awaited.begin(); edit != awaited.end();) {
        const UID uid = edit->first;
        AwaitedEdit& e = edit->second;
        if (e.at != &at) {
            ++edit;
            continue;
        }
        // Gone, or no longer the last change: the model has it.
        const CRecord* record = at.Find(uid);
        const auto known = model.find(uid);
        const auto& writes = written[uid];
        if (record == nullptr || record->IsDeleted() || record->GetModTime() < e.made || known == model.end() ||
            known->second.deleted || writes.empty() || writes.rbegin()->first != e.made) {
            edit = awaited.erase(edit);
            continue;
        }
        // Still awaiting, it names at most an older file kept to be read.
        const std::string key = record->HasAttachment() ? record->GetAttachmentKey().GetRaw() : "";
        const std::string name = record->HasAttachment() ? record->GetAttachmentName().GetRaw() : "";
        if (!record->IsAttachmentAwaited() && (key != e.key || name != e.name)) {
            for (auto w = writes.upper_bound(e.cameAs); w != writes.end() && w->first < e.made; ++w)
                if (w->second.attachmentKey == key && w->second.attachmentName == name) {
                    known->second.attachmentKey = key;
                    known->second.attachmentName = name;
                    known->second.file = w->second.file;
                    taken[uid] = w->first;
                    break;
                }
            e.key = key;
            e.name = name;
        }
        ++edit;
    }
    return taken;
}

} // namespace syncmodel
