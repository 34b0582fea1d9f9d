/*
 * Merges a phone's categories, types and records with the desktop's. MergeAll notes the state of
 * the desktop's items, merges the three kinds in turn, links the records again and then marks what
 * the cloud must still hear of. The session's mode picks the direction of each merge, the phone
 * family the classes that do it. Items of the phone can end up in the desktop's lists, so
 * ReleasePhoneItems must come after the last use of them there.
 */
#include "phonesync/SyncController.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "phonesync/PhoneFamilies.h"
#include "phonesync/SyncSession.h"
#include "phonesync/SyncSettings.h"

namespace {

// The position in the array is also the index into m_byUid: 0 categories, 1 types, 2 records.
std::array<CBaseList*, 3> ListsOf(PhoneSyncLists desktop)
{
    return {&desktop.categories, &desktop.types, &desktop.records};
}

} // namespace

CDesktopPendingChanges::CDesktopPendingChanges(PhoneSyncLists desktop)
{
    const auto lists = ListsOf(desktop);
    for (std::size_t kind = 0; kind < lists.size(); ++kind) {
        for (const auto* item : lists[kind]->Items()) {
            if (item == nullptr)
                continue;
            const Before before{item->GetModTime(), item->IsDeleted(), !item->IsSynced()};
            m_items.emplace(item, before);
            // An item with a zero identifier is noted by address alone, or unrelated items without
            // one would pass for each other in Restore.
            if (!UidIsZero(item->GetUid()))
                m_byUid[kind].emplace(item->GetUid(), before);
        }
    }
}

void CDesktopPendingChanges::Restore(PhoneSyncLists desktop) const
{
    const auto lists = ListsOf(desktop);
    for (std::size_t kind = 0; kind < lists.size(); ++kind) {
        for (auto* item : lists[kind]->Items()) {
            if (item == nullptr)
                continue;
            // The phone's copy of a desktop item (its data replaced the
            // desktop's) is found by identifier.
            const Before* before = nullptr;
            // The address comes first: an item the merge changed in place is still the same
            // object.
            if (const auto found = m_items.find(item); found != m_items.end())
                before = &found->second;
            else if (const auto same = m_byUid[kind].find(item->GetUid()); same != m_byUid[kind].end())
                before = &same->second;
            // An item with no earlier state counts as changed unless it is deleted. A known one
            // has changed when its deletion mark flipped or, while it is alive, when its time
            // differs: 100 before and 150 now is a change, but not if it was deleted both before
            // and after.
            const bool changed = before == nullptr ? !item->IsDeleted()
                                                   : before->deleted != item->IsDeleted() ||
                                                         (!item->IsDeleted() && item->GetModTime() != before->modTime);
            // The desktop's own change, or one the phone brought: either is
            // news to the cloud; the phones have it.
            if ((before != nullptr && before->pending) || changed) {
                item->SetSynced(false);
                item->SetFlags(kFlagPhoneSynced);
            } else {
                item->ClearFlags(kFlagPhoneSynced);
            }
        }
    }
}

CSyncController::CSyncController(PhoneFamily family) : m_family(family) {}

CSyncController::~CSyncController() = default;

namespace {

template <typename Cat, typename Typ, typename Rec>
std::unique_ptr<CPhoneItemSync> MakeOfFamily(MergeKind kind, CSyncSession& session)
{
    // Only the class of the wanted kind is built; any kind other than Record and Type gives the
    // category class.
    if (kind == MergeKind::Record)
        return std::make_unique<Rec>(session);
    if (kind == MergeKind::Type)
        return std::make_unique<Typ>(session);
    return std::make_unique<Cat>(session);
}

} // namespace

std::unique_ptr<CPhoneItemSync> CSyncController::MakeMerge(::MergeKind kind, CSyncSession& session) const
{
    switch (m_family) {
    case PhoneFamily::iPhone:
        return MakeOfFamily<CiPhoneCatSync, CiPhoneTypSync, CiPhoneRecSync>(kind, session);
    case PhoneFamily::Android:
        return MakeOfFamily<CAndroidCatSync, CAndroidTypSync, CAndroidRecSync>(kind, session);
    case PhoneFamily::WindowsPhone:
        // Leaves the switch for the return below it, so this family has no return of its own here.
        break;
    }
    return MakeOfFamily<WP7Sync::CWP7CatSync, WP7Sync::CWP7TypSync, WP7Sync::CWP7RecSync>(kind, session);
}

void CSyncController::MergeOneKind(::MergeKind kind, CBaseList& desktop, CBaseList& phone, CSyncSession& session)
{
    const auto merge = MakeMerge(kind, session);
    switch (GetWiFiSyncMode(session)) {
    case kDesktopOverwritesDevice:
        // The side whose data wins is the first argument in both overwriting modes.
        merge->Overwrite(desktop, phone, 1);
        break;
    case kDeviceOverwritesDesktop:
        merge->Overwrite(phone, desktop, 0);
        break;
    default:
        // Records go in with the phone's list first, categories and types with the desktop's
        // first. Keep this order when changing either call. Changes are counted for records only,
        // once the lists are merged.
        if (kind == MergeKind::Record) {
            merge->SynchronizeLists(phone, desktop);
            merge->CountChanges(desktop);
        } else {
            merge->SynchronizeLists(desktop, phone);
        }
        break;
    }
    // The phone's data is not a local change for the next cloud sync; MergeAll
    // gives the desktop's own changes back.
    desktop.MarkAllPending(false);
}

void CSyncController::MergeCategories(CCategoryList& desktop, CCategoryList& phone, CSyncSession& session)
{
    MergeOneKind(MergeKind::Category, desktop, phone, session);
}

void CSyncController::MergeTypes(CTypesList& desktop, CTypesList& phone, CSyncSession& session)
{
    MergeOneKind(MergeKind::Type, desktop, phone, session);
}

void CSyncController::KeepDesktopUids(const CRecordList& desktop, CRecordList& phone, CSyncSession& session)
{
    std::unordered_map<std::int32_t, const CBaseItem*> byDuid;
    byDuid.reserve(desktop.Items().size());
    for (const auto* item : desktop.Items()) {
        // Local-only records stay out of the index, so a phone record that happens to have the
        // same number cannot take their identifier. Of several records with one number, emplace
        // keeps the first.
        if (item != nullptr && !item->IsLocalOnly())
            byDuid.emplace(item->GetLocalId(), item);
    }
    // A shared number does not prove that two records are the same one, so the phone records found
    // here are exempt from the loop below. Android narrows the identifiers it compares with to the
    // fitting ones first.
    const auto others = FindOtherRecords(
        desktop, phone, m_family,
        m_family == PhoneFamily::Android ? FittingRecordIds(desktop, phone, session) : session.KnownRecordIds());
    const std::unordered_set<const CBaseItem*> other(others.begin(), others.end());
    // The vault's identifier is the one the cloud knows the record by.
    for (auto* item : phone.Items()) {
        const auto found = item == nullptr ? byDuid.end() : byDuid.find(item->GetLocalId());
        // With number 7 on both sides, the phone's record takes the identifier of the desktop's,
        // unless that one is zero or the phone's record is among the others.
        if (found != byDuid.end() && !UidIsZero(found->second->GetUid()) && other.count(item) == 0)
            item->SetUid(found->second->GetUid());
    }
}

void CSyncController::MergeRecords(CRecordList& desktop, CRecordList& phone, CSyncSession& session)
{
    // Both preparations change the phone's or the desktop's records before the merge reads them.
    // Neither runs when the desktop overwrites the device.
    if (GetWiFiSyncMode(session) == kSynchronize)
        SeparateCollidingDuids(desktop, phone, session, session.GetAttachmentsDir(), m_family);
    else if (GetWiFiSyncMode(session) == kDeviceOverwritesDesktop && !PhoneUidsAreDesktops(m_family))
        KeepDesktopUids(desktop, phone, session);
    MergeOneKind(MergeKind::Record, desktop, phone, session);
    // A phone keeps no added time: a record new to the vault takes it now, as
    // a load would, so that the next sync finds it saved as it is.
    for (auto* item : desktop.Items()) {
        auto* record = static_cast<CRecord*>(item);
        // The cast keeps a null item null, so testing afterwards is enough. A time other than 0 is
        // left alone.
        if (record != nullptr && record->GetAddedTime() == 0)
            record->DeriveAddedTime();
    }
    if (m_family != PhoneFamily::WindowsPhone)
        desktop.SetSortOrder(kSortByName, 0);
}

void CSyncController::MergeAll(PhoneSyncLists desktop, PhoneSyncLists phone, CSyncSession& session)
{
    // Must be taken before the first merge, because MergeOneKind clears the pending marks.
    const CDesktopPendingChanges pending(desktop);
    // When the phone's data replaces the desktop's, the desktop's local-only
    // records stay, and so do the category and type each of them uses.
    std::vector<CBaseItem*> localCategories, localTypes;
    if (GetWiFiSyncMode(session) == kDeviceOverwritesDesktop) {
        for (auto* item : desktop.records.Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (record == nullptr || !record->IsLocalOnly() || record->IsDeleted())
                continue;
            // Looked up now, while the desktop's lists still hold their old content. The pointers
            // are used again after the merges, so the items must outlive their removal from the
            // lists.
            if (auto* category = desktop.categories.FindByUID(record->GetCategoryUid()))
                localCategories.push_back(category);
            if (auto* type = desktop.types.FindByUID(record->GetTypeUid()))
                localTypes.push_back(type);
        }
    }
    MergeCategories(desktop.categories, phone.categories, session);
    MergeTypes(desktop.types, phone.types, session);
    auto keep = [](CBaseList& list, const std::vector<CBaseItem*>& items) {
        for (auto* item : items) {
            // Two local-only records of one category put it in `items` twice: the first pass adds
            // it, the second finds it and adds nothing. An item the merge left in place is skipped
            // the same way.
            if (list.FindByUID(item->GetUid()) == nullptr)
                list.AddItem(item);
        }
    };
    keep(desktop.categories, localCategories);
    keep(desktop.types, localTypes);
    MergeRecords(desktop.records, phone.records, session);
    // Links are resolved only after the kept categories and types are back, so that local-only
    // records find theirs.
    ResolveRecordLinks(desktop.records, desktop.categories, desktop.types);
    ResolveRecordLinks(phone.records, phone.categories, phone.types);
    // Comes last, when all three lists have their final items and times.
    pending.Restore(desktop);
}

void CSyncController::ReleasePhoneItems(CBaseList& phone, CBaseList& desktop, CSyncSession& session)
{
    auto& owner = session.PhoneItems();
    std::unordered_set<const CBaseItem*> phoneOwned;
    for (auto* item : desktop.Items()) {
        if (item != nullptr && owner.Owns(item))
            phoneOwned.insert(item);
    }
    // The desktop's list lets go of the phone's items before they are destroyed, or it would keep
    // pointers to dead objects.
    desktop.RemoveItems(phoneOwned);
    // A copy, since RemoveAll empties the list that the loop below would otherwise walk.
    const std::vector<CBaseItem*> items = phone.Items();
    phone.RemoveAll();
    for (auto* item : items)
        owner.Destroy(item);
}
