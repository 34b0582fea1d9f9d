#include "cloudsync/IconMoves.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include "items/ItemLists.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "cloudsync/SyncWire.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kWaitingFolder = "SyncIcons";
// In the waiting folder: "<UID> <from> <to>" a line, each item relinked.
constexpr const char* kMovedName = "moved";

fs::path IconPath(const fs::path& folder, std::int32_t id)
{
    return folder / (std::to_string(id) + ".png");
}

bool IsRegularFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

bool ShowsIcon(CDatabaseObj& vault, std::int32_t id)
{
    for (const CBaseItem* item : vault.GetTypesList().Items())
        if (item != nullptr && static_cast<const CTypeItem*>(item)->GetIconId() == id)
            return true;
    for (const CBaseItem* item : vault.GetRecordList().Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        if (record != nullptr && record->HasCustomFields() && record->GetIconId(true) == id)
            return true;
    }
    return false;
}

// The custom icons the received rows of the batch show: `newly` those that
// the item they write did not show before, which only another device's
// icon under that number can be.
template <typename Write, typename Insert>
void NamedIcons(const std::vector<Write>& writes, const std::vector<Insert>& inserts, std::set<std::int32_t>& all,
                std::set<std::int32_t>& newly)
{
    for (const Write& write : writes) {
        const std::int32_t id = CustomIcon(*write.content);
        all.insert(id);
        if (write.target == nullptr || CustomIcon(*write.target) != id)
            newly.insert(id);
    }
    for (const Insert& insert : inserts) {
        all.insert(CustomIcon(*insert));
        newly.insert(CustomIcon(*insert));
    }
}

// The lowest number from 1001 that no icon, waiting copy, received icon or
// item of the vault uses, that no received row shows, and not given away
// in this receive.
std::int32_t FreeIconId(CDatabaseObj& vault, const std::map<std::int32_t, fs::path>& staged,
                        const SideFileFolders& folders, const std::set<std::int32_t>& given)
{
    for (auto id = static_cast<std::int32_t>(kFirstCustomIconId);; ++id) {
        if (!staged.contains(id) && !given.contains(id) && !fs::exists(IconPath(folders.icons, id)) &&
            !fs::exists(IconPath(folders.icons / kWaitingFolder, id)) && !ShowsIcon(vault, id))
            return id;
    }
}

bool CopyIcon(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::none, error);
    if (error)
        LogPrintf("Cloud sync: an icon could not be copied to a free number: %s", error.message().c_str());
    return !error;
}

using MovedItems = std::map<std::string, IconMove>; // by UID in hexadecimal

MovedItems ReadMovedItems(const SideFileFolders& folders)
{
    MovedItems moved;
    std::ifstream in(folders.icons / kWaitingFolder / kMovedName);
    std::string uid;
    IconMove move;
    while (in >> uid >> move.from >> move.to)
        moved[uid] = move;
    return moved;
}

// Only moves of numbers that rows on the service showed are followed. No
// row of an item gone from the vault needs following: the note keeps only
// items it holds, so it grows no larger than the vault.
void NoteMovedItems(CDatabaseObj& vault, const IconMoves& moves, const SideFileFolders& folders)
{
    if (std::none_of(moves.moves.begin(), moves.moves.end(), [](const IconMove& move) { return move.shown; }))
        return;
    MovedItems moved = ReadMovedItems(folders);
    std::erase_if(moved, [&vault](const auto& entry) {
        if (!IsUidText(entry.first))
            return true;
        const UID uid = UidFromHex(std::string_view(entry.first));
        return vault.GetRecordList().FindByUID(uid) == nullptr && vault.GetTypesList().FindByUID(uid) == nullptr;
    });
    for (const IconMove& move : moves.moves)
        for (const UID& uid : move.items)
            if (move.shown)
                moved[UidToHexString(uid)] = {move.from, move.to, {}, true};
    std::string text;
    for (const auto& [uid, move] : moved)
        text += uid + " " + std::to_string(move.from) + " " + std::to_string(move.to) + "\n";
    if (WriteFileAtomically(folders.icons / kWaitingFolder / kMovedName, text, 0600) != 0)
        LogPrintf("Cloud sync: the items whose icon moved could not be noted");
}

// A received row of an item whose icon moved here that still shows the old
// number takes the new one and goes back to the service.
template <typename Write, typename Insert>
void FollowMoves(const MovedItems& moved, std::vector<Write>& writes, std::vector<Insert>& inserts)
{
    const auto follow = [&moved](auto& content) {
        const auto found = moved.find(UidToHexString(content.GetUid()));
        if (found == moved.end() || CustomIcon(content) != found->second.from)
            return;
        content.SetIconId(found->second.to);
        content.SetSynced(false);
    };
    for (Write& write : writes)
        follow(*write.content);
    for (Insert& insert : inserts)
        follow(*insert);
}

template <typename Write, typename Target> Write* FindWrite(std::vector<Write>& writes, const Target* target)
{
    for (Write& write : writes)
        if (write.target == target)
            return &write;
    return nullptr;
}

template <typename Item> bool Listed(const std::vector<Item*>& items, const Item* item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Whether the batch writes the item with a newer row received from another
// device: the number that row shows means the service's icon, not ours.
template <typename Write> bool TakesNewerRow(const Write* write)
{
    return write != nullptr && write->content->GetModTime() > write->target->GetModTime();
}

// Our types and records that show `move.from` show `move.to`, and go to the
// service again so that every device follows; local-only records stay so.
void Relink(CDatabaseObj& vault, IconMove& move, SyncBatch& batch)
{
    for (CBaseItem* item : vault.GetTypesList().Items()) {
        auto* type = static_cast<CTypeItem*>(item);
        if (type == nullptr || type->GetIconId() != move.from || Listed(batch.deleteTypes, type))
            continue;
        auto* write = FindWrite(batch.writeTypes, type);
        if (TakesNewerRow(write))
            continue;
        move.items.push_back(type->GetUid());
        if (write != nullptr) {
            if (write->content->GetIconId() == move.from) {
                write->content->SetIconId(move.to);
                write->content->SetSynced(false);
            }
            continue;
        }
        auto content = std::make_shared<CTypeItem>(*type);
        content->SetIconId(move.to);
        content->SetSynced(false);
        batch.writeTypes.push_back({type, std::move(content)});
    }
    for (CBaseItem* item : vault.GetRecordList().Items()) {
        auto* record = static_cast<CRecord*>(item);
        if (record == nullptr || !record->HasCustomFields() || record->GetIconId(true) != move.from ||
            Listed(batch.deleteRecords, record))
            continue;
        auto* write = FindWrite(batch.writeRecords, record);
        if (TakesNewerRow(write))
            continue;
        move.items.push_back(record->GetUid());
        const bool synced = record->IsLocalOnly() && record->IsSynced();
        if (write != nullptr) {
            if (write->content->HasCustomFields() && write->content->GetIconId(true) == move.from) {
                write->content->SetIconId(move.to);
                write->content->SetSynced(synced);
            }
            continue;
        }
        auto content = std::make_unique<CRecord>(*record);
        content->SetIconId(move.to);
        content->SetSynced(synced);
        // A record moving to another DUID in the same batch is written there.
        for (const auto& renumber : batch.renumberRecords)
            if (renumber.target == record)
                content->SetLocalId(renumber.duid);
        batch.writeRecords.push_back({record, std::move(content)});
    }
}

} // namespace

std::int32_t CustomIcon(const CRecord& record)
{
    return record.HasCustomFields() && record.GetIconId(true) >= kFirstCustomIconId ? record.GetIconId(true) : 0;
}

std::int32_t CustomIcon(const CTypeItem& type)
{
    return type.GetIconId() >= kFirstCustomIconId ? type.GetIconId() : 0;
}

IconMoves MoveCollidingIcons(CDatabaseObj& vault, const std::map<std::int32_t, fs::path>& staged,
                             const SideFileFolders& folders, SyncBatch& batch)
{
    IconMoves result;
    if (folders.icons.empty())
        return result;
    const fs::path waiting = folders.icons / kWaitingFolder;
    const MovedItems moved = ReadMovedItems(folders);
    FollowMoves(moved, batch.writeRecords, batch.insertRecords);
    FollowMoves(moved, batch.writeTypes, batch.insertTypes);
    // Numbers the received rows show are not free: the icons they mean may
    // not have reached the service yet.
    std::set<std::int32_t> given;
    std::set<std::int32_t> rowsShow;
    NamedIcons(batch.writeRecords, batch.insertRecords, given, rowsShow);
    NamedIcons(batch.writeTypes, batch.insertTypes, given, rowsShow);
    const std::set<std::int32_t> shown = ShownWaitingIcons(folders);
    std::set<std::int32_t> candidates = rowsShow;
    for (const auto& [id, received] : staged)
        candidates.insert(id);
    for (const std::int32_t id : candidates) {
        const fs::path ours = IconPath(folders.icons, id);
        if (id == 0 || !IsRegularFile(IconPath(waiting, id)) || !IsRegularFile(ours))
            continue;
        // The service only sent ours back. A row that newly shows the
        // number of ours, never sent, means another device's icon whose
        // file has not come yet: ours moves all the same.
        const auto received = staged.find(id);
        if (received != staged.end() && SameFileBytes(ours, received->second))
            continue;
        const std::int32_t to = FreeIconId(vault, staged, folders, given);
        if (!CopyIcon(ours, IconPath(folders.icons, to))) {
            result.refused.insert(id);
            continue;
        }
        if (!CopyIcon(IconPath(waiting, id), IconPath(waiting, to))) {
            std::error_code ignored;
            fs::remove(IconPath(folders.icons, to), ignored);
            result.refused.insert(id);
            continue;
        }
        given.insert(to);
        LogPrintf("Cloud sync: custom icon %d of this computer moves to %d for the one received", id, to);
        result.moves.push_back({id, to, {}, shown.contains(id)});
        Relink(vault, result.moves.back(), batch);
    }
    return result;
}

void FinishIconMoves(CDatabaseObj& vault, const IconMoves& moves, const SideFileFolders& folders, bool committed)
{
    if (committed)
        NoteMovedItems(vault, moves, folders);
    const fs::path waiting = folders.icons / kWaitingFolder;
    for (const IconMove& move : moves.moves) {
        std::error_code ignored;
        if (committed) {
            fs::remove(IconPath(waiting, move.from), ignored);
        } else {
            fs::remove(IconPath(folders.icons, move.to), ignored);
            fs::remove(IconPath(waiting, move.to), ignored);
        }
    }
}
