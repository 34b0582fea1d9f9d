// What a Windows Phone 7 session decides before it writes: which side's file
// each record keeps, what the phone was told last time, which changes outlive
// a deletion, and the notes of what the phone holds now.
#include "phonesync/WP7SyncController.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/Uid.h"
#include "items/UserBytes.h"
#include "phonesync/AttachmentPlan.h"
#include "phonesync/PhoneEditsMet.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneNotesKey.h"
#include "phonesync/SyncSession.h"
#include "phonesync/WP7AttachmentKeys.h"
#include "platform/FileLog.h"
#include "storage/DatabaseObj.h"

namespace WP7Sync {

void CWP7SyncController::DecideFilesByKey(CSyncSession& session, const CRecordList& desktop,
                                          const KeysBefore& desktopBefore, const KeysBefore& phoneBefore, bool twoWay)
{
    auto& sets = session.AttachmentSets();
    const auto outgoing = sets.OutgoingSnapshot();
    const auto incoming = sets.IncomingSnapshot();
    const auto deleted = sets.DeletedSnapshot();
    std::set<std::int32_t> out(outgoing.begin(), outgoing.end());
    std::set<std::int32_t> in(incoming.begin(), incoming.end());
    std::set<std::int32_t> gone(deleted.begin(), deleted.end());
    const auto files = m_host.filesFolder ? m_host.filesFolder() : std::filesystem::path();
    m_staleFiles.clear();
    m_lackingLearnt.clear();
    m_lacking.clear();
    if (m_lacks.peer == session.GetPeerAddress() && m_lacks.checkValue == session.GetCheckValue())
        m_lacking = m_lacks.duids;
    for (const auto* item : desktop.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        if (record == nullptr || record->IsDeleted() || record->IsLocalOnly())
            continue;
        const std::int32_t duid = record->GetLocalId();
        const auto was = desktopBefore.find(duid);
        const auto phoneWas = phoneBefore.find(duid);
        const auto file = files.empty() ? files : files / AttachmentFileName(duid);
        const bool holds = HoldsBytes(file);
        const auto key = AttachmentKeyOf(*record);
        if (key.empty()) {
            // The phone's newer record dropped the file.
            if (was != desktopBefore.end() && !was->second.empty() && holds)
                gone.insert(duid);
            continue;
        }
        const bool desktopFits = was != desktopBefore.end() && was->second == key && holds;
        const bool phoneHasKey = phoneWas != phoneBefore.end() && phoneWas->second == key;
        const bool phoneFits = phoneHasKey && !m_lacking.contains(duid);
        // A newer phone record is still asked for its file: a phone that
        // lacks it says so with an empty one, and then gets the desktop's.
        if (desktopFits) {
            if (twoWay && !phoneFits)
                out.insert(duid);
            continue;
        }
        // Not the desktop's to give: an empty file never goes.
        out.erase(duid);
        std::error_code error;
        if (!file.empty() && std::filesystem::exists(file, error))
            m_staleFiles.insert(duid);
        // Awaited here: asked for again, though the phone announced it empty
        // before; it may hold it since.
        if (phoneHasKey)
            in.insert(duid);
        else
            in.erase(duid);
    }
    sets.ClearAll();
    for (const auto duid : out)
        sets.AddOutgoing(duid);
    for (const auto duid : in)
        sets.AddIncoming(duid);
    for (const auto duid : gone)
        sets.AddDeleted(duid);
}

void CWP7SyncController::ApplyWhatThePhoneWasTold(CSyncSession& session, CRecordList& desktop, const CRecordList& phone)
{
    const auto& told = m_told;
    if (!told || told->gone.empty() || told->peer != session.GetPeerAddress() ||
        told->checkValue != session.GetCheckValue())
        return;
    std::set<std::int32_t> held;
    for (const auto* item : phone.Items())
        held.insert(item->GetLocalId());
    // The phone holds that document when it holds every record the document
    // held and none of those it left out; else the merge decides as always.
    for (const auto duid : told->sent) {
        if (!held.contains(duid))
            return;
    }
    for (const auto& [duid, was] : told->gone) {
        if (held.contains(duid))
            return;
    }
    for (const auto& [duid, was] : told->gone) {
        CRecord* record = desktop.FindByDUID(duid);
        // One changed since is not what the phone deleted: its content
        // tells, not its stamp, which an edit in the same second keeps.
        if (record == nullptr || record->IsDeleted() || record->GetUid() != was.first ||
            SeenDigest(*record) != was.second)
            continue;
        // The phone's deletion, news to the cloud; the phones have it.
        record->SetDeleted(true);
        record->SetSynced(false);
        record->SetFlags(kFlagPhoneSynced);
        session.CountDeleted();
        LogPrintf("Phone sync with %s: record %d, which the phone deleted, stays deleted: a sync that broke off "
                  "after the phone had its document could not save it",
                  session.GetPeerAddress().c_str(), duid);
    }
}

void CWP7SyncController::KeepChangesOverDeletions(CSyncSession& session, const PhoneSyncLists& desktop,
                                                  const PhoneSyncLists& phone)
{
    m_seenBefore = m_seenFile ? m_seenFile->Load() : std::nullopt;
    m_heldBefore = m_heldFile ? m_heldFile->Load() : std::nullopt;
    const CPhoneSeenContent::Map* seen = m_seenBefore ? &*m_seenBefore : nullptr;
    const CPhoneSeenContent::Map* held = m_heldBefore ? &*m_heldBefore : nullptr;
    const char* peer = session.GetPeerAddress().c_str();
    (void)KeepEditsUnderNewerStars(desktop.records, phone.records, seen, held != nullptr ? held : seen, true);
    const EditsMet met = CountEditsMet(desktop.records, phone.records, seen, held != nullptr ? held : seen, true);
    session.CountBothEdited(met.desktopKept, met.phoneKept);
    for (const auto duid : KeepChangesOverPhoneDeletions(desktop.records, phone.records, seen)) {
        CountKeptOverPhoneDeletion(session, desktop.records.FindByDUID(duid), seen);
        LogPrintf("Phone sync with %s: record %d, deleted on the phone, holds a change it never received; it stays",
                  peer, duid);
    }
    for (const auto duid :
         KeepPhoneChangesOverDeletions(desktop.records, phone.records, PhoneDeletionGuide{held, nullptr}, true)) {
        LogPrintf("Phone sync with %s: record %d, deleted here, was changed on the phone since; it stays", peer, duid);
        m_changesKept.push_back(desktop.records.FindByDUID(duid)->GetUid());
    }
    session.CountPhoneChangesKeptOverDeletion(static_cast<std::int32_t>(m_changesKept.size()));
    using Lists = std::tuple<CBaseList*, CBaseList*, char>;
    const auto itemLists = {Lists{&desktop.categories, &phone.categories, 'c'},
                            Lists{&desktop.types, &phone.types, 't'}};
    for (auto [mine, theirs, kind] : itemLists)
        for (const UID& uid : KeepChangesOverPhoneDeletions(*mine, *theirs, kind, seen))
            CountItemKeptOverPhoneDeletion(session, mine->FindByUID(uid), kind, seen);
    const std::size_t records = m_changesKept.size();
    for (auto [mine, theirs, kind] : itemLists)
        for (const UID& uid : KeepPhoneChangesOverDeletions(*mine, *theirs, kind, held))
            m_changesKept.push_back(uid);
    session.CountPhoneItemChangesKeptOverDeletion(static_cast<std::int32_t>(m_changesKept.size() - records));
}

void CWP7SyncController::NoteWhatThePhoneHolds()
{
    if (!m_seenFile || !m_pending)
        return;
    const auto lock = m_pending->vault->Lock();
    if (m_heldFile && m_heldAfter && !SavePhoneNotes(*m_heldFile, std::move(*m_heldAfter), m_heldKey))
        LogPrintf("Phone sync: the notes of what the phone holds could not be kept");
    auto taken = TakePhoneNotes([&] {
        return NoteSeenContent(m_pending->vault->GetRecordList(), m_pending->records, LiveDuids(m_pending->records),
                               m_pending->categories, m_pending->types);
    });
    if (!taken || !SavePhoneNotes(*m_seenFile, std::move(taken->first), taken->second))
        LogPrintf("Phone sync: the notes of what the phone received could not be kept");
}

} // namespace WP7Sync
