#include "phonesync/PhoneMerge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "phonesync/PhoneEditsMet.h"
#include "phonesync/SyncSession.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"

namespace {

std::uint64_t UidKey(const UID& uid)
{
    std::uint64_t key;
    std::memcpy(&key, uid.bytes.data(), sizeof(key));
    return key;
}

const CRecord* AsRecord(const CBaseItem& item)
{
    return dynamic_cast<const CRecord*>(&item);
}

bool HasAttachedFile(const CBaseItem& item)
{
    const auto* record = AsRecord(item);
    return record != nullptr && record->HasAttachment();
}

} // namespace

void TellKeptOverPhoneDeletions(const SyncCounts& counts)
{
    if (counts.keptOverDeletion != 0)
        LogPrintf("Phone sync: %d records deleted on the phone held changes made here since; they stay",
                  counts.keptOverDeletion);
    if (counts.unreceivedKeptOverDeletion != 0)
        LogPrintf("Phone sync: %d records deleted on the phone never went to it from here and hold no change made "
                  "here since a sync; they stay",
                  counts.unreceivedKeptOverDeletion);
    if (counts.itemsKeptOverDeletion != 0)
        LogPrintf("Phone sync: %d categories or types deleted on the phone held changes made here since; they stay",
                  counts.itemsKeptOverDeletion);
    if (counts.unreceivedItemsKeptOverDeletion != 0)
        LogPrintf("Phone sync: %d categories or types deleted on the phone never went to it from here and hold no "
                  "change made here since a sync; they stay",
                  counts.unreceivedItemsKeptOverDeletion);
    if (counts.phoneChangesKeptOverDeletion != 0)
        LogPrintf("Phone sync: %d records deleted here were changed on the phone since; they stay",
                  counts.phoneChangesKeptOverDeletion);
    if (counts.phoneItemChangesKeptOverDeletion != 0)
        LogPrintf("Phone sync: %d categories or types deleted here were changed on the phone since; they stay",
                  counts.phoneItemChangesKeptOverDeletion);
    const auto dispatcher = GetDispatcher();
    for (const auto& [number, text] :
         {std::pair{counts.keptOverDeletion, kKeptOverPhoneDeletionText},
          std::pair{counts.unreceivedKeptOverDeletion, kUnreceivedKeptOverPhoneDeletionText},
          std::pair{counts.itemsKeptOverDeletion, kItemKeptOverPhoneDeletionText},
          std::pair{counts.unreceivedItemsKeptOverDeletion, kUnreceivedItemKeptOverPhoneDeletionText},
          std::pair{counts.phoneChangesKeptOverDeletion, kPhoneChangeKeptOverDeletionText},
          std::pair{counts.phoneItemChangesKeptOverDeletion, kPhoneItemChangeKeptOverDeletionText}})
        if (number != 0 && dispatcher)
            dispatcher->Post([said = text] {
                if (const auto ui = GetUIServices())
                    (void)ui->ShowMessageText(said, {}, UIButtons::Ok);
            });
    TellEditsMet({counts.bothEditedDesktopKept, counts.bothEditedPhoneKept});
}

namespace {

// Never went to the phone from here, and holds no change made here that no
// sync took: another installation gave it to the phone.
bool UnreceivedFromHere(const CBaseItem* item, char kind, const CPhoneSeenContent::Map* seen)
{
    return item != nullptr && seen != nullptr && item->IsSyncedAnywhere() && !seen->contains({kind, item->GetUid()});
}

} // namespace

void CountKeptOverPhoneDeletion(CSyncSession& session, const CBaseItem* record, const CPhoneSeenContent::Map* seen)
{
    if (UnreceivedFromHere(record, 'r', seen))
        session.CountUnreceivedKeptOverDeletion();
    else
        session.CountKeptOverDeletion();
}

void CountItemKeptOverPhoneDeletion(CSyncSession& session, const CBaseItem* item, char kind,
                                    const CPhoneSeenContent::Map* seen)
{
    if (UnreceivedFromHere(item, kind, seen))
        session.CountUnreceivedItemKeptOverDeletion();
    else
        session.CountItemsKeptOverDeletion(1);
}

bool PhoneUidsAreDesktops(PhoneFamily family)
{
    return family != PhoneFamily::Android;
}

std::filesystem::path AttachmentFileName(std::int32_t duid)
{
    char name[24];
    std::snprintf(name, sizeof(name), "%x.tfa", static_cast<unsigned>(duid));
    return name;
}

CPhoneItemSync::CPhoneItemSync(PhoneFamily family, MergeKind kind, CSyncSession& session)
    : m_family(family), m_kind(kind), m_session(session)
{
}

void CPhoneItemSync::SynchronizeLists(CBaseList& a, CBaseList& b)
{
    MergeInto(b, a, 1);
    MergeInto(a, b, 0);
}

void CPhoneItemSync::Overwrite(CBaseList& source, CBaseList& target, int flag)
{
    ReplaceAll(source, target, flag);
}

void CPhoneItemSync::CountChanges(CBaseList& records)
{
    if (m_kind != MergeKind::Record)
        return;
    for (auto* item : records.Items()) {
        if (item == nullptr || item->GetMergeState() == kMergeKept)
            continue;
        switch (item->GetMergeState()) {
        case kMergeAppended:
            m_session.CountAdded();
            break;
        case kMergeTookNewer:
            m_session.CountUpdated();
            break;
        case kMergeDeleted:
            m_session.CountDeleted();
            break;
        default:
            break;
        }
        item->SetMergeState(kMergeUnchanged);
    }
}

void CPhoneItemSync::CopyItem(const CBaseItem& source, CBaseItem& target)
{
    target.CopyFrom(source);
}

int CPhoneItemSync::CompareModTime(const CBaseItem& a, const CBaseItem& b)
{
    const auto x = static_cast<std::uint32_t>(a.GetModTime());
    const auto y = static_cast<std::uint32_t>(b.GetModTime());
    return x > y ? 1 : (x < y ? -1 : 0);
}

bool CPhoneItemSync::IsSameItem(const CBaseItem& a, const CBaseItem& b) const
{
    if (m_kind != MergeKind::Record)
        return !UidIsZero(a.GetUid()) && a.GetUid() == b.GetUid();
    if (a.GetLocalId() != b.GetLocalId())
        return false;
    // An Android phone keeps its own identifiers for the desktop's records.
    if (!PhoneUidsAreDesktops(m_family))
        return true;
    // A shared DUID with two different identifiers is a collision, not one record.
    return UidIsZero(a.GetUid()) || UidIsZero(b.GetUid()) || a.GetUid() == b.GetUid();
}

std::optional<std::uint64_t> CPhoneItemSync::MatchKey(const CBaseItem& item) const
{
    if (m_kind == MergeKind::Record)
        return static_cast<std::uint32_t>(item.GetLocalId());
    if (UidIsZero(item.GetUid()))
        return std::nullopt;
    return UidKey(item.GetUid());
}

void CPhoneItemSync::IndexItem(Pass& pass, CBaseItem* item) const
{
    if (const auto key = MatchKey(*item))
        pass.index[*key].push_back(item);
}

void CPhoneItemSync::UnindexItem(Pass& pass, const CBaseItem* item) const
{
    const auto key = MatchKey(*item);
    if (!key)
        return;
    const auto found = pass.index.find(*key);
    if (found == pass.index.end())
        return;
    std::erase(found->second, item);
}

CBaseItem* CPhoneItemSync::FindSame(const Pass& pass, const CBaseItem& item) const
{
    const auto key = MatchKey(item);
    if (!key)
        return nullptr;
    const auto found = pass.index.find(*key);
    if (found == pass.index.end())
        return nullptr;
    for (auto* candidate : found->second) {
        if (IsSameItem(item, *candidate))
            return candidate;
    }
    return nullptr;
}

void CPhoneItemSync::NoteAttachment(const CBaseItem& item, bool outgoing)
{
    if (!UsesAttachmentSets() || !HasAttachedFile(item))
        return;
    auto& sets = m_session.AttachmentSets();
    outgoing ? sets.AddOutgoing(item.GetLocalId()) : sets.AddIncoming(item.GetLocalId());
}

void CPhoneItemSync::NoteDeleted(const CBaseItem& item)
{
    if (UsesAttachmentSets() && m_kind == MergeKind::Record)
        m_session.AttachmentSets().AddDeleted(item.GetLocalId());
}

void CPhoneItemSync::ReplaceAll(CBaseList& source, CBaseList& target, int flag)
{
    const std::unordered_set<const CBaseItem*> kept(source.Items().begin(), source.Items().end());
    const std::vector<CBaseItem*> old = target.Items();
    // The desktop's local-only records never went to the phone, so the phone
    // cannot hold what replaces them: they stay. The other records the phone
    // does not hold go, and with them their files.
    std::unordered_set<const CBaseItem*> local;
    if (flag == 0 && m_kind == MergeKind::Record)
        local = KeepLocalRecords(source, old, kept);
    target.RemoveAll();
    // Only items that no list holds any more are destroyed, and only the
    // phone's: the desktop's stay with their vault until it goes.
    for (auto* item : old) {
        if (item != nullptr && kept.count(item) == 0 && local.count(item) == 0)
            m_session.PhoneItems().Destroy(item);
    }
    target.Reserve(source.Items().size() + local.size());
    for (auto* item : source.Items()) {
        if (item == nullptr || item->IsDeleted() || item->IsLocalOnly())
            continue;
        target.AddItem(item);
        NoteAttachment(*item, flag == 1);
    }
    for (auto* item : old) {
        if (local.count(item) > 0)
            target.AddItem(item);
    }
}

std::unordered_set<const CBaseItem*> CPhoneItemSync::KeepLocalRecords(
    const CBaseList& source, const std::vector<CBaseItem*>& old, const std::unordered_set<const CBaseItem*>& kept)
{
    std::unordered_set<std::int32_t> sourceDuids, used;
    for (auto* item : source.Items()) {
        if (item == nullptr)
            continue;
        used.insert(item->GetLocalId());
        if (!item->IsDeleted() && !item->IsLocalOnly())
            sourceDuids.insert(item->GetLocalId());
    }
    for (auto* item : old) {
        if (item != nullptr)
            used.insert(item->GetLocalId());
    }
    std::unordered_set<const CBaseItem*> local;
    for (auto* item : old) {
        if (item == nullptr || kept.count(item) > 0)
            continue;
        const std::int32_t duid = item->GetLocalId();
        if (!item->IsLocalOnly() || item->IsDeleted()) {
            // A file of the same name may come with the phone's record.
            if (sourceDuids.count(duid) == 0 && HasAttachedFile(*item))
                NoteDeleted(*item);
            // One the phone's data removes stays as a deletion for the cloud
            // to take, as a two-way sync leaves it, unless the cloud took it
            // already or a phone record holds its DUID.
            if (!item->IsLocalOnly() && !(item->IsDeleted() && item->IsSynced()) && !sourceDuids.contains(duid)) {
                if (!item->IsDeleted()) {
                    item->SetDeleted(true);
                    item->Touch();
                }
                item->SetSynced(false);
                local.insert(item);
            }
            continue;
        }
        local.insert(item);
        if (sourceDuids.count(duid) > 0) {
            // A phone record took its number: it moves to a free one.
            const std::int32_t fresh = DrawFreeDUID(used);
            item->SetLocalId(fresh);
            m_session.RenumberedLocalRecords().emplace_back(duid, fresh);
            LogPrintf("Phone sync with %s: local record %d is now %d beside the phone's record %d",
                      m_session.GetPeerAddress().c_str(), duid, fresh, duid);
        }
    }
    return local;
}

void CPhoneItemSync::MergeInto(CBaseList& source, CBaseList& target, int flag)
{
    Pass pass{source, target, {}, {}, {}};
    pass.index.reserve(target.Items().size());
    for (auto* item : target.Items()) {
        if (item != nullptr)
            IndexItem(pass, item);
    }
    // A copy: appends to the target never change what is walked.
    const std::vector<CBaseItem*> items = source.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        CBaseItem* s = *it;
        if (s == nullptr)
            continue;
        CBaseItem* t = FindSame(pass, *s);
        if (s->IsLocalOnly()) {
            // Never merged; its counterpart on the other side goes.
            if (t != nullptr && t != s) {
                UnindexItem(pass, t);
                pass.leaveTarget.insert(t);
            }
            continue;
        }
        MergeItem(pass, s, t, flag);
    }
    source.RemoveItems(pass.leaveSource);
    target.RemoveItems(pass.leaveTarget);
}

void CPhoneItemSync::MergeItem(Pass& pass, CBaseItem* s, CBaseItem* t, int flag)
{
    if (t == s)
        return;
    if (t != nullptr) {
        if (s->IsDeleted() && !t->IsDeleted()) {
            t->SetDeleted(true);
            t->SetMergeState(kMergeDeleted);
            NoteDeleted(*t);
            return;
        }
        if (!s->IsDeleted() && t->IsDeleted()) {
            s->SetDeleted(true);
            s->SetMergeState(kMergeDeleted);
            NoteDeleted(*s);
            return;
        }
        const int newer = CompareModTime(*s, *t);
        if (newer == 0)
            return;
        CBaseItem* from = newer > 0 ? s : t;
        CBaseItem* to = newer > 0 ? t : s;
        // On Android the identifiers of one record differ between the sides:
        // each side keeps its own, as the vault's is the one the cloud knows.
        const UID kept = to->GetUid();
        CopyItem(*from, *to);
        if (m_kind == MergeKind::Record && !PhoneUidsAreDesktops(m_family) && !UidIsZero(kept))
            to->SetUid(kept);
        to->SetMergeState(kMergeTookNewer);
        // The newer side's file travels to the older one.
        NoteAttachment(*from, (from == s) == (flag == 1));
        if (MarksSynced()) {
            s->SetSynced(true);
            t->SetSynced(true);
        }
        return;
    }
    if (s->IsDeleted()) {
        NoteDeleted(*s);
        // A desktop deletion the cloud has not taken yet stays for it to take.
        if (!s->IsSynced() && !m_session.PhoneItems().Owns(s))
            return;
        pass.leaveSource.insert(s);
        s->SetMergeState(kMergeDeleted);
        return;
    }
    pass.target.AddItem(s);
    IndexItem(pass, s);
    if (flag == 0)
        s->SetMergeState(kMergeAppended);
    NoteAttachment(*s, flag == 1);
    if (MarksSynced())
        s->SetSynced(true);
}

bool IsAnotherRecord(PhoneFamily family, const CBaseItem& desktop, const CBaseItem& phone)
{
    if (UidIsZero(desktop.GetUid()) || UidIsZero(phone.GetUid()) || desktop.GetUid() == phone.GetUid())
        return false;
    // Nothing is known of an Android phone's last sync here: its records
    // are the desktop's by DUID, as the phone protocol has them.
    return PhoneUidsAreDesktops(family);
}

bool RecordListFits(const CRecordList& desktop, const CRecordList& phone, const CPhoneRecordIds::Map& known)
{
    std::unordered_map<std::int32_t, const CBaseItem*> onDesktop;
    for (const auto* item : desktop.Items()) {
        if (item != nullptr && !item->IsDeleted())
            onDesktop.emplace(item->GetLocalId(), item);
    }
    std::unordered_map<std::int32_t, std::vector<const CBaseItem*>> onPhone;
    for (const auto* item : phone.Items()) {
        if (item != nullptr)
            onPhone[item->GetLocalId()].push_back(item);
    }
    for (const auto& [duid, items] : onPhone) {
        const auto vault = onDesktop.find(duid);
        if (vault == onDesktop.end())
            continue;
        const auto line = known.find(duid);
        if (line == known.end()) {
            // No line is right for a record either side made since; not for
            // a copy of the vault's record nobody edited, which the last
            // sync left there.
            if (std::any_of(items.begin(), items.end(), [&](const CBaseItem* item) {
                    return CPhoneItemSync::CompareModTime(*item, *vault->second) == 0;
                }))
                return false;
            continue;
        }
        if (line->second.confirmed && std::none_of(items.begin(), items.end(), [&](const CBaseItem* item) {
                return item->GetUid() == line->second.uid;
            }))
            return false;
    }
    return true;
}

const CPhoneRecordIds::Map* FittingRecordIds(const CRecordList& desktop, const CRecordList& phone,
                                             CSyncSession& session)
{
    const CPhoneRecordIds::Map* known = session.KnownRecordIds();
    if (known == nullptr || RecordListFits(desktop, phone, *known))
        return known;
    LogPrintf("Phone sync with %s: the record list of the phone's last sync does not fit the phone; its records "
              "are matched by DUID, and the list is written anew",
              session.GetPeerAddress().c_str());
    session.SetKnownRecordIds(std::nullopt);
    return nullptr;
}

namespace {

// Of the Android phone's records on one DUID, the one that is the record the
// last sync left there (the desktop's, when the desktop holds that DUID);
// null when none is.
const CBaseItem* SameAndroidRecord(const std::vector<CBaseItem*>& phoneRecords,
                                   const std::vector<const CBaseItem*>* desktopRecords, const PhoneRecordId* known)
{
    // The desktop's own identifier: we wrote it for a record the phone did
    // not have, and an app may keep it.
    if (desktopRecords != nullptr) {
        for (const auto* record : phoneRecords) {
            for (const auto* desktop : *desktopRecords) {
                if (!UidIsZero(desktop->GetUid()) && record->GetUid() == desktop->GetUid())
                    return record;
            }
        }
    }
    if (known != nullptr) {
        for (const auto* record : phoneRecords) {
            if (record->GetUid() == known->uid)
                return record;
        }
        // The app gave the record we wrote an identifier of its own: it is
        // the one the phone holds longest there.
        if (!known->confirmed) {
            const CBaseItem* oldest = nullptr;
            for (const auto* record : phoneRecords) {
                if (oldest == nullptr || CPhoneItemSync::CompareModTime(*oldest, *record) > 0)
                    oldest = record;
            }
            return oldest;
        }
        return nullptr;
    }
    // The last sync left nothing there: a record the phone made, which takes
    // no desktop record's place.
    return desktopRecords == nullptr ? phoneRecords.front() : nullptr;
}

} // namespace

std::vector<CBaseItem*> FindOtherRecords(const CRecordList& desktop, const CRecordList& phone, PhoneFamily family,
                                         const CPhoneRecordIds::Map* known, PhoneRecordMoves* moves)
{
    std::unordered_map<std::int32_t, std::vector<const CBaseItem*>> byDuid;
    std::map<UID, const CBaseItem*> byUid;
    byDuid.reserve(desktop.Items().size());
    for (const auto* item : desktop.Items()) {
        if (item == nullptr)
            continue;
        byDuid[item->GetLocalId()].push_back(item);
        if (!UidIsZero(item->GetUid()))
            byUid.emplace(item->GetUid(), item);
    }
    std::unordered_set<std::int32_t> onPhone;
    for (const auto* item : phone.Items()) {
        if (item != nullptr)
            onPhone.insert(item->GetLocalId());
    }
    std::vector<CBaseItem*> others;
    // The phone record is the desktop record with that UID, which sits under
    // another DUID now: it goes there, unless the phone holds a record there.
    std::unordered_set<std::int32_t> followed;
    const auto follow = [&](CBaseItem* item, const UID& desktopUid) {
        const auto found = UidIsZero(desktopUid) ? byUid.end() : byUid.find(desktopUid);
        if (found == byUid.end())
            return false;
        const std::int32_t to = found->second->GetLocalId();
        if (to == item->GetLocalId() || onPhone.count(to) != 0 || !followed.insert(to).second)
            return false;
        others.push_back(item);
        if (moves != nullptr)
            (*moves)[item] = to;
        return true;
    };
    const bool registry = family == PhoneFamily::Android && known != nullptr;
    if (!registry) {
        for (auto* item : phone.Items()) {
            if (item == nullptr || UidIsZero(item->GetUid()) || follow(item, item->GetUid()))
                continue;
            const auto found = byDuid.find(item->GetLocalId());
            if (found == byDuid.end())
                continue;
            bool another = true;
            for (const auto* other : found->second) {
                if (!IsAnotherRecord(family, *other, *item))
                    another = false;
            }
            if (another)
                others.push_back(item);
        }
        return others;
    }
    // In list order, so that the outcome does not hang on a hash order.
    std::vector<std::int32_t> order;
    std::unordered_map<std::int32_t, std::vector<CBaseItem*>> groups;
    for (auto* item : phone.Items()) {
        if (item == nullptr)
            continue;
        auto& group = groups[item->GetLocalId()];
        if (group.empty())
            order.push_back(item->GetLocalId());
        group.push_back(item);
    }
    for (const std::int32_t duid : order) {
        std::vector<CBaseItem*> group;
        for (auto* item : groups[duid]) {
            if (!follow(item, item->GetUid()))
                group.push_back(item);
        }
        const auto desktopFound = byDuid.find(duid);
        const auto* onDesktop = desktopFound == byDuid.end() ? nullptr : &desktopFound->second;
        const auto knownFound = known->find(duid);
        const PhoneRecordId* left = knownFound == known->end() ? nullptr : &knownFound->second;
        const auto holds = [onDesktop](const UID& uid) {
            return onDesktop != nullptr && std::any_of(onDesktop->begin(), onDesktop->end(),
                                                       [&uid](const CBaseItem* item) { return item->GetUid() == uid; });
        };
        if (left != nullptr && !UidIsZero(left->desktopUid) && !holds(left->desktopUid)) {
            // The desktop record the last sync left here sits elsewhere now
            // (a receive moved it aside), or is gone: the phone's copy of it
            // is not the record here.
            const CBaseItem* copy = group.empty() ? nullptr : SameAndroidRecord(group, nullptr, left);
            const auto at = std::find(group.begin(), group.end(), copy);
            if (at != group.end() && follow(*at, left->desktopUid))
                group.erase(at);
            left = nullptr;
        }
        if (group.empty() || (onDesktop == nullptr && group.size() == 1))
            continue;
        const CBaseItem* same = SameAndroidRecord(group, onDesktop, left);
        for (auto* item : group) {
            if (item != same)
                others.push_back(item);
        }
    }
    return others;
}

int SeparateCollidingDuids(CRecordList& desktop, CRecordList& phone, CSyncSession& session,
                           const std::filesystem::path& exchangeFolder, PhoneFamily family)
{
    PhoneRecordMoves moves;
    const CPhoneRecordIds::Map* fitting =
        family == PhoneFamily::Android ? FittingRecordIds(desktop, phone, session) : session.KnownRecordIds();
    const std::vector<CBaseItem*> others = FindOtherRecords(desktop, phone, family, fitting, &moves);
    if (others.empty())
        return 0;
    const std::unordered_set<const CBaseItem*> moving(others.begin(), others.end());
    std::unordered_set<std::int32_t> used;
    for (const auto* list : {&desktop, &phone}) {
        for (const auto* item : list->Items()) {
            if (item != nullptr)
                used.insert(item->GetLocalId());
        }
    }
    for (auto* item : others) {
        // Where its desktop record went, or free on both sides; a walk of the
        // desktop list per record would cost as much as the merge.
        const auto movedTo = moves.find(item);
        const std::int32_t fresh = movedTo != moves.end() ? movedTo->second : DrawFreeDUID(used);
        const std::int32_t old = item->GetLocalId();
        if (!exchangeFolder.empty()) {
            std::error_code error;
            const auto oldFile = exchangeFolder / AttachmentFileName(old);
            // The phone keeps one file per DUID: it goes with this record
            // unless a record staying there names an attachment.
            bool alone = true;
            for (const auto* other : phone.Items()) {
                if (other != nullptr && other->GetLocalId() == old && moving.count(other) == 0 &&
                    HasAttachedFile(*other))
                    alone = false;
            }
            if (alone && std::filesystem::exists(oldFile, error))
                std::filesystem::rename(oldFile, exchangeFolder / AttachmentFileName(fresh), error);
            if (error)
                LogPrintf("Phone sync: the attachment of a renumbered record could not be renamed (%d)", error.value());
        }
        item->SetLocalId(fresh);
        // Its columns the desktop does not keep go with it, not to the desktop's record.
        session.Registry().Renumber(old, fresh, item->GetUid());
        if (movedTo != moves.end())
            LogPrintf("Phone sync with %s: phone record %d is the desktop's record moved to %d since; it follows it",
                      session.GetPeerAddress().c_str(), old, fresh);
        else
            LogPrintf("Phone sync with %s: phone record %d is another record than the one the last sync left there; "
                      "it is now %d",
                      session.GetPeerAddress().c_str(), old, fresh);
    }
    // The last sync's line follows its record too, so that a second look
    // (the files are decided before the merge) finds it where it went.
    if (const CPhoneRecordIds::Map* known = session.KnownRecordIds(); known != nullptr && !moves.empty()) {
        CPhoneRecordIds::Map followed = *known;
        for (const auto& [item, to] : moves) {
            const CRecord* record = desktop.FindByDUID(to);
            for (const auto& [duid, id] : *known) {
                if (record != nullptr && !UidIsZero(id.desktopUid) && id.desktopUid == record->GetUid() &&
                    duid != to) {
                    followed.erase(duid);
                    followed[to] = id;
                }
            }
        }
        session.SetKnownRecordIds(std::move(followed));
    }
    return static_cast<int>(others.size());
}

void ResolveRecordLinks(CRecordList& records, const CCategoryList& categories, const CTypesList& types)
{
    for (auto* item : records.Items()) {
        auto* record = static_cast<CRecord*>(item);
        if (record == nullptr)
            continue;
        const UID category = record->GetCategoryUid();
        record->SetCategoryItem(UidIsZero(category) ? nullptr : categories.FindByUID(category));
        record->SetCategoryUid(category);
        const UID type = record->GetTypeUid();
        record->SetTypeItem(UidIsZero(type) ? nullptr : types.FindByUID(type));
        record->SetTypeUid(type);
    }
}
