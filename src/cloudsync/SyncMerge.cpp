#include "cloudsync/SyncDriver.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cloudsync/IconMoves.h"
#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "items/Uid.h"
#include "items/UidGenerator.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/UIServices.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "platform/SecureMemory.h"
#include "storage/CurrentDatabase.h"

// The merge: what a download and the vault decide together, and what the
// service's answers to a send mark synced. The driver (SyncDriver.cpp) runs
// the requests around it.

namespace fs = std::filesystem;

namespace {

// Whether two texts read the same: a text never set and an empty one do.
bool SameText(const UserBytes& a, const UserBytes& b)
{
    if (a.IsEqual(b) || (a.IsEmpty() && b.IsEmpty()))
        return true;
    std::string first = a.GetRaw();
    std::string second = b.GetRaw();
    const bool same = first == second;
    SecureClear(first);
    SecureClear(second);
    return same;
}

// Whether two copies of a record hold other content: their texts, links or
// attachment (added, replaced, removed). A star or a view is no content.
bool ContentDiffers(const CRecord& a, const CRecord& b)
{
    if (a.GetTypeUid() != b.GetTypeUid() || a.GetCategoryUid() != b.GetCategoryUid())
        return true;
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        if (!SameText(a.GetFieldValue(i), b.GetFieldValue(i)))
            return true;
    if (!SameText(a.GetNotes(), b.GetNotes()) || !SameText(a.GetAttachmentName(), b.GetAttachmentName()) ||
        !SameText(a.GetAttachmentKey(), b.GetAttachmentKey()))
        return true;
    if (a.HasCustomFields() != b.HasCustomFields())
        return true;
    if (!a.HasCustomFields())
        return false;
    if (a.GetIconId(true) != b.GetIconId(true) || a.GetMask(true) != b.GetMask(true))
        return true;
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        if (!SameText(a.GetFieldLabelBytes(i, true), b.GetFieldLabelBytes(i, true)))
            return true;
    return false;
}

// A category holds its name; a type its name, mask, icon and field names.
bool ContentDiffers(const CCategoryItem& a, const CCategoryItem& b)
{
    return !SameText(a.GetName(), b.GetName());
}

bool ContentDiffers(const CTypeItem& a, const CTypeItem& b)
{
    if (!SameText(a.GetName(), b.GetName()) || a.GetMask() != b.GetMask() || a.GetIconId() != b.GetIconId())
        return true;
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        if (!SameText(a.GetFieldName(i), b.GetFieldName(i)))
            return true;
    return false;
}

// Whether the local record (type, category) holds a change of the person's
// that nobody sent and the deletion did not see: its content differs from
// the deleted row's.
// A star or a view alone is no such change, nor a copy pending only because
// it was enciphered again. Decided by what the two hold, never by their
// stamps: a deletion may be stamped ahead on purpose, and another device's
// clock is not ours.
template <typename Item> bool HoldsUnsentChange(const Item& local, const Item& deletion)
{
    return !local.IsSynced() && !local.IsDeleted() && !local.IsLocalOnly() && ContentDiffers(local, deletion);
}

// Whether a deletion of ours not sent yet meets a live row holding other
// content than it deleted: a change made by someone who had not seen the
// deletion. The row wins whatever the stamps (ours may be stamped ahead),
// and the person is told. A row holding what was deleted is left to the
// stamps, so that a restore elsewhere keeps its meaning; a deletion that
// gives way so is told too.
template <typename Item> bool PendingDeletionMeetsLiveRow(const Item& local, const Item& server)
{
    return local.IsDeleted() && !local.IsSynced() && !local.IsLocalOnly() && !server.IsDeleted();
}

template <typename Item> bool PendingDeletionMeetsOtherContent(const Item& local, const Item& server)
{
    return PendingDeletionMeetsLiveRow(local, server) && ContentDiffers(local, server);
}

// Whether the local item stays over the service's copy. Times are compared
// as the unsigned numbers they were, both as the items hold them (a record
// row's extra second is taken off when it is read). A synced item gives way
// on equal times; a change not yet sent only to a strictly newer one.
bool KeepLocal(const CBaseItem& local, const CBaseItem& server)
{
    const auto mine = static_cast<std::uint32_t>(local.GetModTime());
    const auto theirs = static_cast<std::uint32_t>(server.GetModTime());
    return local.IsSynced() ? mine > theirs : mine >= theirs;
}

bool IsPseudoName(const CExBaseItem& item, bool type)
{
    const std::wstring name = item.GetName().GetText();
    return name == L"Unfiled" || name == (type ? L"All Types" : L"All Categories");
}

// A received deletion of a type or category holding a change of ours not
// sent yet (a rename, say) keeps the change as a new item under a new UID,
// pending; `keptAs` maps the deleted UID to it, for the records to follow
// (MergeRecords). The deleted one goes as any other.
template <typename Item, typename List>
void MergeNamedItems(const List& vaultList, const List& downloaded, std::vector<std::shared_ptr<Item>>& inserts,
                     std::vector<SyncBatch::Write<Item>>& writes, std::vector<Item*>& deletes,
                     std::map<UID, UID>& keptAs, std::size_t& deletionsGivenWay)
{
    std::set<UID> decided;
    for (std::int32_t i = 0; i < downloaded.GetCount(); ++i) {
        const auto* server = static_cast<const Item*>(downloaded.GetAt(i));
        // A reply naming an item twice: its first row counts.
        if (server == nullptr || !decided.insert(server->GetUid()).second)
            continue;
        auto* local = static_cast<Item*>(vaultList.FindByUID(server->GetUid()));
        if (local != nullptr && server->IsDeleted()) {
            if (HoldsUnsentChange(*local, *server) && !IsPseudoName(*local, local->GetKind() == 1)) {
                auto kept = std::make_shared<Item>(*local);
                kept->SetUid(GenerateUid());
                kept->SetSynced(false);
                keptAs.emplace(local->GetUid(), kept->GetUid());
                inserts.push_back(std::move(kept));
            }
            deletes.push_back(local);
        } else if (local != nullptr) {
            const bool givesWay = PendingDeletionMeetsOtherContent(*local, *server);
            if (!givesWay && KeepLocal(*local, *server))
                continue;
            if (PendingDeletionMeetsLiveRow(*local, *server))
                ++deletionsGivenWay;
            auto content = std::make_shared<Item>(*server);
            content->SetSynced(true);
            writes.push_back({local, std::move(content)});
        } else {
            auto content = std::make_shared<Item>(*server);
            content->SetSynced(true);
            inserts.push_back(std::move(content));
        }
    }
}

// A DUID free in the vault and in the download.
std::int32_t FreeDuid(CDatabaseObj& vault, const CRecordList& downloaded, const std::set<std::int32_t>& taken)
{
    for (;;) {
        const std::int32_t duid = vault.NewRecordDUID();
        if (downloaded.FindByDUID(duid) == nullptr && !taken.contains(duid))
            return duid;
    }
}

// A record's content as an acknowledgement compares it: its rows, and its
// attachment's key and name, which the rows only say exist.
std::vector<SyncRow> RecordRows(const CRecord& record)
{
    return {WriteRecordRow(record), WriteCustomFieldsRow(record),
            {CipherCell(record.GetAttachmentKey()), CipherCell(record.GetAttachmentName())}};
}

// What withdraws a local-only record from the service: its identity, its
// time and the deleted mark, with every text the ciphertext of the empty
// text, so that none of its content leaves this computer. Null without the
// vault's key.
std::unique_ptr<CRecord> Withdrawal(const CRecord& record)
{
    auto row = std::make_unique<CRecord>();
    row->SetUid(record.GetUid());
    row->SetLocalId(record.GetLocalId());
    row->SetModTime(record.GetModTime());
    row->SetAllFlags(kFlagDeleted | kFlagLocalOnly);
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        if (!row->SetFieldValueRaw(i, ""))
            return nullptr;
    if (!row->SetNotes(""))
        return nullptr;
    return row;
}

// A row that says the record has no attachment: a file the attachments'
// zip still holds under its number is an older one, and its name and key
// must not stay on the record without the file.
void DropAttachmentClaim(CRecord& record)
{
    record.SetAttachmentNameBytes(Bytes{});
    record.SetAttachmentKeyBytes(Bytes{});
    record.SetAttachmentAwaited(false);
}

} // namespace


void MergeTypes(CDatabaseObj& vault, const CTypesList& downloaded, SyncBatch& batch, MergedFiles& merged)
{
    MergeNamedItems<CTypeItem>(vault.GetTypesList(), downloaded, batch.insertTypes, batch.writeTypes,
                               batch.deleteTypes, merged.typesKeptAs, merged.itemDeletionsGivenWay);
}

void MergeCategories(CDatabaseObj& vault, const CCategoryList& downloaded, SyncBatch& batch, MergedFiles& merged)
{
    MergeNamedItems<CCategoryItem>(vault.GetCategoryList(), downloaded, batch.insertCategories, batch.writeCategories,
                                   batch.deleteCategories, merged.categoriesKeptAs, merged.itemDeletionsGivenWay);
}

namespace {

// Each DUID's first row: a reply naming a DUID twice counts its first.
std::vector<const CRecord*> FirstRowPerDuid(const CRecordList& downloaded)
{
    std::vector<const CRecord*> rows;
    std::set<std::int32_t> seen;
    for (std::int32_t i = 0; i < downloaded.GetCount(); ++i)
        if (const CRecord* server = downloaded.GetRecordAt(i);
            server != nullptr && seen.insert(server->GetLocalId()).second)
            rows.push_back(server);
    return rows;
}

// Whether the local record under the server row's DUID is another record
// that must leave it. A deletion of ours not yet sent leaves too, so that
// it still reaches the service and the copies elsewhere.
bool GivesWay(const CRecord& local, const CRecord& server)
{
    if (UidIsZero(server.GetUid()) || UidIsZero(local.GetUid()) || local.GetUid() == server.GetUid())
        return false;
    return !server.IsDeleted() || !local.IsDeleted() || !local.IsSynced();
}

// Of two copies of one record under different DUIDs, whether `copy` is the
// newer, the higher DUID on equal times.
bool NewerCopy(const CRecord& copy, const CRecord& than)
{
    const auto mine = static_cast<std::uint32_t>(copy.GetModTime());
    const auto theirs = static_cast<std::uint32_t>(than.GetModTime());
    return mine != theirs ? mine > theirs : copy.GetLocalId() > than.GetLocalId();
}

struct RecordHome {
    std::set<std::int32_t> passedOver;                       // DUIDs whose rows are stale copies
    std::vector<std::pair<CRecord*, std::int32_t>> joins; // ours, and the DUID it moves to
};

// A record lives under one DUID. When the download holds one live under
// another DUID than ours, or under two (a device moved it aside while
// another sent it again under the old one), the newest row's DUID keeps it
// (the higher DUID on equal times), so that every device decides alike: its
// rows elsewhere are passed over, and ours moves there. Records that give
// way or have a deletion in the download are left to those rules.
RecordHome DecideRecordHomes(const CRecordList& records, const std::vector<const CRecord*>& rows,
                             const std::map<std::int32_t, std::int32_t>& follow,
                             std::map<std::int32_t, CRecord*>& arriving)
{
    std::map<UID, std::vector<const CRecord*>> live;
    std::set<UID> deleted;
    for (const CRecord* server : rows) {
        if (UidIsZero(server->GetUid()))
            continue;
        if (server->IsDeleted())
            deleted.insert(server->GetUid());
        else
            live[server->GetUid()].push_back(server);
    }
    RecordHome home;
    for (const auto& [uid, copies] : live) {
        auto* ours = static_cast<CRecord*>(records.FindByUID(uid));
        if (deleted.contains(uid) ||
            (ours != nullptr && (ours->IsDeleted() || ours->IsLocalOnly() || follow.contains(ours->GetLocalId()))))
            continue;
        std::set<std::int32_t> duids;
        const CRecord* newest = nullptr;
        for (const CRecord* row : copies) {
            duids.insert(row->GetLocalId());
            if (newest == nullptr || NewerCopy(*row, *newest))
                newest = row;
        }
        if (ours != nullptr)
            duids.insert(ours->GetLocalId());
        if (duids.size() < 2)
            continue;
        const bool oursStays = ours != nullptr && (ours->GetLocalId() == newest->GetLocalId() ||
                                                   NewerCopy(*ours, *newest));
        const std::int32_t keeps = oursStays ? ours->GetLocalId() : newest->GetLocalId();
        if (ours != nullptr && !oursStays) {
            // Where another record stands, it must be one that gives way.
            const CRecord* there = records.FindByDUID(keeps);
            if ((there != nullptr && !GivesWay(*there, *newest)) || !arriving.emplace(keeps, ours).second)
                continue;
            home.joins.emplace_back(ours, keeps);
        }
        for (const CRecord* row : copies)
            if (row->GetLocalId() != keeps)
                home.passedOver.insert(row->GetLocalId());
    }
    return home;
}

// Whether a deletion of ours not sent yet meets a row holding a change it
// did not see (the row's content differs from what we deleted). Then the
// row wins whatever the stamps (ours may be stamped ahead): the change was
// sent by a person who had not seen the deletion.
bool DeletionMeetsAChangeItDidNotSee(const CRecord& local, const CRecord& server)
{
    return PendingDeletionMeetsOtherContent(local, server);
}

// The change as a new record of its own under a free DUID, its attachment
// file moved along with it (a renumbering moves the file): the deleted
// record's DUID and UID stay with the deletion. A claim of a file that is
// not here (awaited, or gone missing) can never be filled once its row is
// deleted: it goes, with whatever older file was kept to be read.
void KeepAsNewRecord(CRecord& local, std::int32_t duid, SyncBatch& batch, MergedFiles& files,
                     const fs::path& filesFolder)
{
    auto kept = std::make_unique<CRecord>(local);
    kept->SetLocalId(duid);
    kept->SetUid(GenerateUid());
    kept->SetSynced(false);
    kept->SetViewCount(0);
    kept->SetAddedTime(static_cast<std::int32_t>(NowSeconds()));
    if (kept->HasAttachment() && (kept->IsAttachmentAwaited() || ClaimedFileGone(local, filesFolder))) {
        DropAttachmentClaim(*kept);
        files.remove.insert(duid);
    }
    batch.renumberRecords.push_back({&local, duid});
    batch.writeRecords.push_back({&local, std::move(kept)});
    ++files.keptOverDeletion;
}

// A record moved aside on one device (another record's deletion sat under
// its DUID) may live under other DUIDs elsewhere: a person's deletion of it
// under one DUID deletes its copies under the others too. Each copy goes as
// a deletion under its own DUID, so the service and every device drop it.
// A copy of ours holding a change not sent that the deletion did not see
// is kept as a new record first, as under the deletion's own DUID.
void DeleteCopiesUnderOtherDuids(CDatabaseObj& vault, const CRecordList& downloaded, SyncBatch& batch,
                                 std::set<std::int32_t>& renumbered, MergedFiles& files, const fs::path& filesFolder)
{
    std::map<UID, const CRecord*> deletions;
    for (std::int32_t i = 0; i < downloaded.GetCount(); ++i)
        if (const CRecord* server = downloaded.GetRecordAt(i);
            server != nullptr && server->IsDeleted() && !UidIsZero(server->GetUid()))
            deletions.emplace(server->GetUid(), server);
    if (deletions.empty())
        return;
    const auto deletedAs = [&deletions](const CRecord& copy) -> const CRecord* {
        const auto found = deletions.find(copy.GetUid());
        return found == deletions.end() || found->second->GetLocalId() == copy.GetLocalId() || copy.IsDeleted()
                   ? nullptr
                   : found->second;
    };
    const auto markDeleted = [](CRecord& copy, const CRecord& deletion) {
        copy.SetDeleted(true);
        copy.SetModTime(std::max(copy.GetModTime(), deletion.GetModTime()));
        copy.SetSynced(false);
    };
    std::set<const CRecord*> decided;
    for (const auto* target : batch.deleteRecords)
        decided.insert(target);
    for (auto& write : batch.writeRecords) {
        decided.insert(write.target);
        if (const CRecord* deletion = deletedAs(*write.content))
            markDeleted(*write.content, *deletion);
    }
    // A copy moved aside in this merge is deleted under its new DUID.
    for (const auto& renumber : batch.renumberRecords) {
        if (!decided.insert(renumber.target).second || renumber.target->IsLocalOnly())
            continue;
        auto content = std::make_unique<CRecord>(*renumber.target);
        content->SetLocalId(renumber.duid);
        if (const CRecord* deletion = deletedAs(*content)) {
            markDeleted(*content, *deletion);
            batch.writeRecords.push_back({renumber.target, std::move(content)});
        }
    }
    for (auto& insert : batch.insertRecords)
        if (const CRecord* deletion = deletedAs(*insert))
            markDeleted(*insert, *deletion);
    for (CBaseItem* item : vault.GetRecordList().Items()) {
        auto* local = static_cast<CRecord*>(item);
        const CRecord* deletion = local == nullptr || local->IsLocalOnly() || decided.contains(local)
                                      ? nullptr
                                      : deletedAs(*local);
        if (deletion == nullptr)
            continue;
        auto content = std::make_unique<CRecord>(*local);
        markDeleted(*content, *deletion);
        if (HoldsUnsentChange(*local, *deletion)) {
            // The copy's deletion takes its DUID once the change has left it.
            const std::int32_t keptAs = FreeDuid(vault, downloaded, renumbered);
            renumbered.insert(keptAs);
            KeepAsNewRecord(*local, keptAs, batch, files, filesFolder);
            batch.insertRecords.push_back(std::move(content));
            continue;
        }
        batch.writeRecords.push_back({local, std::move(content)});
    }
}

} // namespace

void TellEditsKeptOverDeletions(const MergedFiles& merged)
{
    if (merged.keptOverDeletion != 0)
        LogPrintf("Cloud sync: %zu records deleted elsewhere held changes not sent; kept as new records",
                  merged.keptOverDeletion);
    if (merged.editsGivenWay != 0)
        LogPrintf("Cloud sync: %zu records changed here and not sent were changed later elsewhere; the later change "
                  "was kept",
                  merged.editsGivenWay);
    if (merged.deletionsGivenWay != 0)
        LogPrintf("Cloud sync: %zu records deleted here and not sent were changed elsewhere; kept with the change",
                  merged.deletionsGivenWay);
    if (merged.itemDeletionsGivenWay != 0)
        LogPrintf("Cloud sync: %zu types or categories deleted here and not sent were changed elsewhere; kept with "
                  "the change",
                  merged.itemDeletionsGivenWay);
    const std::size_t itemsKept = merged.typesKeptAs.size() + merged.categoriesKeptAs.size();
    if (itemsKept != 0)
        LogPrintf("Cloud sync: %zu types or categories deleted elsewhere held changes not sent; kept as new ones",
                  itemsKept);
    const auto dispatcher = GetDispatcher();
    // From the sync's worker, which must not wait for the window thread.
    for (const auto& [count, said] : {std::pair{merged.keptOverDeletion, kEditKeptOverDeletionText},
                                      std::pair{merged.deletionsGivenWay, kDeletionGaveWayText},
                                      std::pair{merged.editsGivenWay, kEditGaveWayText},
                                      std::pair{merged.itemDeletionsGivenWay, kItemDeletionGaveWayText},
                                      std::pair{itemsKept, kItemKeptOverDeletionText}})
        if (count != 0 && dispatcher)
            dispatcher->Post([text = said] {
                if (const auto ui = GetUIServices())
                    (void)ui->ShowMessageText(text, {}, UIButtons::Ok);
            });
}

void MergeRecords(CDatabaseObj& vault, const CRecordList& downloaded, bool firstSync,
                  const std::set<std::int32_t>& withAttachment, const std::function<bool(std::int32_t)>& received,
                  SyncBatch& batch, MergedFiles& files, const std::function<bool(std::int32_t)>& heldThere,
                  const fs::path& filesFolder)
{
    const CRecordList& records = vault.GetRecordList();
    std::set<std::int32_t> renumbered;
    batch.appendRecords = firstSync;
    // A record that gives way to another under its DUID follows its own row
    // when the download holds it live under another DUID (another device
    // moved it aside first), and that row decides: no copy stays under a
    // third DUID. One the download deletes elsewhere is deleted below.
    const std::vector<const CRecord*> rows = FirstRowPerDuid(downloaded);
    std::map<UID, const CRecord*> byUid;
    for (const CRecord* server : rows)
        if (!UidIsZero(server->GetUid()))
            if (auto [at, added] = byUid.emplace(server->GetUid(), server); !added && NewerCopy(*server, *at->second))
                at->second = server;
    std::map<std::int32_t, std::int32_t> follow; // DUID given way -> DUID followed to
    std::map<std::int32_t, CRecord*> arriving;   // by the DUID followed to
    for (const CRecord* server : rows) {
        CRecord* local = records.FindByDUID(server->GetLocalId());
        if (local == nullptr || !GivesWay(*local, *server) || local->IsLocalOnly())
            continue;
        const auto own = byUid.find(local->GetUid());
        if (own == byUid.end() || own->second->GetLocalId() == local->GetLocalId())
            continue;
        const std::int32_t target = own->second->GetLocalId();
        if (!own->second->IsDeleted() && records.FindByDUID(target) == nullptr &&
            arriving.emplace(target, local).second)
            follow.emplace(local->GetLocalId(), target);
    }
    const RecordHome home = DecideRecordHomes(records, rows, follow, arriving);
    for (const CRecord* server : rows) {
        const std::int32_t duid = server->GetLocalId();
        if (home.passedOver.contains(duid))
            continue;
        CRecord* local = records.FindByDUID(duid);
        // The same DUID on another record: the local one moves aside and
        // is pending under its new DUID, so both survive.
        if (local != nullptr && GivesWay(*local, *server)) {
            const auto followed = follow.find(duid);
            const std::int32_t moved =
                followed != follow.end() ? followed->second : FreeDuid(vault, downloaded, renumbered);
            renumbered.insert(moved);
            batch.renumberRecords.push_back({local, moved});
            local = nullptr;
        } else if (local != nullptr && !UidIsZero(server->GetUid()) && !UidIsZero(local->GetUid()) &&
                   local->GetUid() != server->GetUid()) {
            local = nullptr;
        }
        if (const auto follows = arriving.find(duid); local == nullptr && follows != arriving.end())
            local = follows->second;
        if (server->IsDeleted()) {
            files.retired.emplace(duid, server->GetUid());
            if (local != nullptr && !local->IsLocalOnly()) {
                if (HoldsUnsentChange(*local, *server)) {
                    const std::int32_t keptAs = FreeDuid(vault, downloaded, renumbered);
                    renumbered.insert(keptAs);
                    KeepAsNewRecord(*local, keptAs, batch, files, filesFolder);
                } else {
                    batch.deleteRecords.push_back(local);
                }
            }
            continue;
        }
        const bool hasFile = withAttachment.contains(duid);
        const bool fileCame = hasFile && received && received(duid);
        if (local != nullptr) {
            bool keep = KeepLocal(*local, *server);
            if (DeletionMeetsAChangeItDidNotSee(*local, *server))
                keep = false;
            if (!keep && PendingDeletionMeetsLiveRow(*local, *server))
                ++files.deletionsGivenWay;
            if (keep || local->IsLocalOnly()) {
                // An edit of ours made while awaiting the row's file takes
                // what the row has now: its file, or none when a later row
                // dropped it. So does one whose file went missing here when
                // the row has none (the service then holds none either).
                // Else our row goes with a claim of a file nobody sends, and
                // every installation awaits it.
                const bool unfilled =
                    local->IsAttachmentAwaited() || (!hasFile && ClaimedFileGone(*local, filesFolder));
                if ((fileCame || !hasFile) && !local->IsLocalOnly() && !local->IsSynced() && !local->IsDeleted() &&
                    unfilled) {
                    auto content = std::make_unique<CRecord>(*local);
                    if (fileCame) {
                        content->SetAttachmentKeyBytes(server->GetAttachmentKey());
                        content->SetAttachmentNameBytes(server->GetAttachmentName());
                        content->SetAttachmentAwaited(false);
                        files.install.insert(duid);
                    } else {
                        DropAttachmentClaim(*content);
                        files.remove.insert(duid);
                    }
                    batch.writeRecords.push_back({local, std::move(content)});
                } else if (fileCame && !local->IsLocalOnly() && !local->IsSynced() && !local->IsDeleted() &&
                           local->HasAttachment() && !local->IsAttachmentAwaited() &&
                           server->GetModTime() == local->GetModTime() && !(heldThere && heldThere(duid))) {
                    // Another's file under a row of our time (ours taken for
                    // one awaiting that file, or an older copy that password
                    // changes resent up to it). Ours is newer; it goes again
                    // a second later, or those that took that file would
                    // hold the row as read and never fetch ours.
                    auto content = std::make_unique<CRecord>(*local);
                    content->SetModTime(local->GetModTime() + 1);
                    batch.writeRecords.push_back({local, std::move(content)});
                }
                continue;
            }
            auto content = std::make_unique<CRecord>(*local);
            content->Assign(*server);
            content->SetAddedTime(local->GetAddedTime());
            content->SetViewedTime(local->GetViewedTime());
            content->SetViewCount(local->GetViewCount());
            content->SetSynced(true);
            KeepLinksFoundNowhere(vault, batch, local, *content);
            if (hasFile && !fileCame) {
                // Said to have one that did not come. An attachment of ours
                // not yet confirmed (the service may hold our row without
                // its file) stays pending and goes again. The row we hold
                // already, received again, leaves ours as it is. Otherwise
                // the claim is of a file we have not got: one we hold is
                // older, kept to be read but never sent under the newer
                // row, and the claim waits for its file. A record pending
                // for another reason (its texts, a password change's
                // re-encipherment) whose file is the very one the service
                // holds has nothing of ours to upload.
                content->SetAttachmentNameBytes(local->GetAttachmentName());
                content->SetAttachmentKeyBytes(local->GetAttachmentKey());
                const bool ours = OwnRowSentAgainByPasswordChange(*local, *server, filesFolder) ||
                                  (!local->IsSynced() && local->HasAttachment() && !local->IsAttachmentAwaited() &&
                                   !(heldThere && heldThere(duid)));
                const bool newer =
                    static_cast<std::uint32_t>(server->GetModTime()) > static_cast<std::uint32_t>(local->GetModTime());
                content->SetAttachmentAwaited(!ours &&
                                              (newer || !local->HasAttachment() || local->IsAttachmentAwaited()));
                if (ours)
                    content->SetSynced(false);
            }
            if (!hasFile) {
                DropAttachmentClaim(*content);
                files.remove.insert(duid);
            }
            if (fileCame) {
                content->SetAttachmentAwaited(false);
                files.install.insert(duid);
            }
            // Our unsent edit gave way to a newer one: the person hears of it.
            if (HoldsUnsentChange(*local, *content))
                ++files.editsGivenWay;
            batch.writeRecords.push_back({local, std::move(content)});
        } else {
            auto content = std::make_unique<CRecord>(*server);
            content->SetSynced(true);
            KeepLinksFoundNowhere(vault, batch, nullptr, *content);
            if (!hasFile)
                DropAttachmentClaim(*content);
            else if (!fileCame)
                content->SetAttachmentAwaited(true);
            if (content->GetAddedTime() == 0)
                content->DeriveAddedTime();
            if (fileCame)
                files.install.insert(duid);
            batch.insertRecords.push_back(std::move(content));
        }
    }
    // After the records that leave those DUIDs.
    for (const auto& [record, duid] : home.joins) {
        renumbered.insert(duid);
        batch.renumberRecords.push_back({record, duid});
    }
    DeleteCopiesUnderOtherDuids(vault, downloaded, batch, renumbered, files, filesFolder);
    FollowKeptItems(vault, batch, files);
}

bool HasPendingChanges(CDatabaseObj& vault)
{
    auto lock = vault.LockCurrent();
    for (auto* item : vault.GetTypesList().Items()) {
        const auto* type = static_cast<const CTypeItem*>(item);
        if (type != nullptr && !type->IsSynced() && !IsPseudoName(*type, true))
            return true;
    }
    for (auto* item : vault.GetCategoryList().Items()) {
        const auto* category = static_cast<const CCategoryItem*>(item);
        if (category != nullptr && !category->IsSynced() && !IsPseudoName(*category, false))
            return true;
    }
    for (auto* item : vault.GetRecordList().Items()) {
        if (item != nullptr && !item->IsSynced())
            return true;
    }
    return false;
}

void CollectChanges(CDatabaseObj& vault, CollectedChanges& changes, const std::set<std::int32_t>& unchecked,
                    bool receivedRightBefore, const fs::path& files)
{
    auto lock = vault.LockCurrent();
    changes.resendPending = vault.IsResendPending();
    const bool olderFilesGoAgain = changes.resendPending && receivedRightBefore && vault.IsResendOfOwnChange();
    // A copy awaiting its row's file, or claiming one gone missing here,
    // waits for the receive after a resend that goes before any: only the
    // merge can tell whether a newer row dropped that file, and an edit of
    // it sent now would bring it back.
    // Pending still, no row of the service replaces it meanwhile. A receive
    // before a password taken from elsewhere merged nothing sent since.
    const bool awaitedClaimsWait =
        changes.resendPending && (!receivedRightBefore || !vault.IsResendOfOwnChange());
    // Nor does a change not yet sent go in the resend of a password taken
    // from elsewhere: no receive weighed it against what the service holds.
    const auto asTheyAre = changes.resendPending ? vault.CopiesResentAsTheyAre() : std::nullopt;
    changes.resentAsTheyAre = asTheyAre.has_value();
    const auto waits = [&](char kind, const CBaseItem& item, std::int32_t duid) {
        return asTheyAre && !asTheyAre->contains(ResendListKey(kind, item, duid));
    };
    // Also in a resend owed after a password change: what waits stays
    // pending, so no receive takes the service's older copy over it.
    for (auto* item : vault.GetTypesList().Items()) {
        const auto* type = static_cast<const CTypeItem*>(item);
        if (type == nullptr || type->IsSynced() || IsPseudoName(*type, true) ||
            unchecked.contains(CustomIcon(*type)) || waits('t', *type, 0))
            continue;
        changes.typeRows[type->GetUid()] = WriteTypeRow(*type);
        changes.types.AddItem(changes.owner.Adopt(std::make_shared<CTypeItem>(*type)));
    }
    for (auto* item : vault.GetCategoryList().Items()) {
        const auto* category = static_cast<const CCategoryItem*>(item);
        if (category == nullptr || category->IsSynced() || IsPseudoName(*category, false) ||
            waits('c', *category, 0))
            continue;
        changes.categoryRows[category->GetUid()] = WriteCategoryRow(*category);
        changes.categories.AddItem(changes.owner.Adopt(std::make_shared<CCategoryItem>(*category)));
    }
    for (auto* item : vault.GetRecordList().Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        if (record == nullptr || record->IsSynced() ||
            (!record->IsLocalOnly() && !record->IsDeleted() && unchecked.contains(CustomIcon(*record))))
            continue;
        const bool unfilled = record->IsAttachmentAwaited() || ClaimedFileGone(*record, files);
        if ((awaitedClaimsWait && !record->IsLocalOnly() && !record->IsDeleted() && unfilled) ||
            waits('r', *record, record->GetLocalId()))
            continue;
        auto copy = record->IsLocalOnly() ? Withdrawal(*record) : std::make_unique<CRecord>(*record);
        if (!copy) {
            LogPrintf("Cloud sync: record %d cannot be withdrawn now; it stays pending", record->GetLocalId());
            continue;
        }
        // An older file kept to be read goes again, marked as sent on, only
        // in the resend of a change made here right after its receive.
        if (olderFilesGoAgain && copy->HasAttachment() && copy->IsAttachmentAwaited())
            changes.olderFilesKept.insert(copy->GetLocalId());
        changes.recordRows[record->GetLocalId()] = RecordRows(*record);
        changes.records.AddItem(changes.owner.Adopt(std::move(copy)));
    }
}

bool ApplySyncResults(CDatabaseObj& vault, const CollectedChanges& sent, const std::vector<SyncResult>& results,
                      bool* serviceHoldsNewer)
{
    auto lock = vault.LockCurrent();
    SyncBatch batch;
    std::set<const CBaseItem*> done;
    std::map<std::int32_t, UID> purged;
    for (const SyncResult& result : results) {
        if (result.status != 1 && result.status != 2 && result.status != 6)
            continue;
        // The service kept a newer row under that identifier, perhaps
        // another record's: a receive from the start brings it whatever its
        // time, and the merge then takes it or moves ours aside.
        if (result.status == 2 && serviceHoldsNewer != nullptr)
            *serviceHoldsNewer = true;
        const bool purge = result.status == 6;
        if (result.kind == SyncResult::kType || result.kind == SyncResult::kCategory) {
            if (!IsUidText(result.id))
                continue;
            const UID uid = UidFromHex(std::string_view(result.id));
            const bool type = result.kind == SyncResult::kType;
            auto* item = type ? static_cast<CExBaseItem*>(vault.GetTypesList().FindByUID(uid))
                              : static_cast<CExBaseItem*>(vault.GetCategoryList().FindByUID(uid));
            const auto& rows = type ? sent.typeRows : sent.categoryRows;
            const auto row = rows.find(uid);
            if (item == nullptr || row == rows.end() || !done.insert(item).second)
                continue;
            const SyncRow now = type ? WriteTypeRow(*static_cast<CTypeItem*>(item))
                                     : WriteCategoryRow(*static_cast<CCategoryItem*>(item));
            if (now != row->second)
                continue;
            if (type) {
                auto* typeItem = static_cast<CTypeItem*>(item);
                if (purge) {
                    batch.deleteTypes.push_back(typeItem);
                } else {
                    auto content = std::make_shared<CTypeItem>(*typeItem);
                    content->SetSynced(true);
                    batch.writeTypes.push_back({typeItem, std::move(content)});
                }
            } else {
                auto* categoryItem = static_cast<CCategoryItem*>(item);
                if (purge) {
                    batch.deleteCategories.push_back(categoryItem);
                } else {
                    auto content = std::make_shared<CCategoryItem>(*categoryItem);
                    content->SetSynced(true);
                    batch.writeCategories.push_back({categoryItem, std::move(content)});
                }
            }
        } else if (result.kind == SyncResult::kRecord) {
            std::int64_t duid = 0;
            // A record the service did not take stays pending, its file not
            // uploaded: the receive from the start decides whether it gives
            // way, and an attachment of ours then goes again. Not a copy
            // resent as the service held it: its file is no upload of ours
            // awaiting confirmation, to go again over the newer row's (but
            // see OwnRowSentAgainByPasswordChange).
            if ((result.status == 2 && !sent.resentAsTheyAre) || !ReadDecimal(result.id, 1, INT32_MAX, duid))
                continue;
            CRecord* record = vault.GetRecordList().FindByDUID(static_cast<std::int32_t>(duid));
            const auto row = sent.recordRows.find(static_cast<std::int32_t>(duid));
            if (record == nullptr || row == sent.recordRows.end() || !done.insert(record).second ||
                RecordRows(*record) != row->second)
                continue;
            if (purge && !record->IsLocalOnly()) {
                purged.emplace(record->GetLocalId(), record->GetUid());
                batch.deleteRecords.push_back(record);
            } else {
                auto content = std::make_unique<CRecord>(*record);
                content->SetSynced(true);
                batch.writeRecords.push_back({record, std::move(content)});
            }
        }
    }
    if (!vault.ApplySyncBatch(batch))
        return false;
    vault.RetireDUIDs(purged);
    return true;
}
