#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <unordered_map>

#include "items/ItemLists.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/SyncEvents.h"

class CRecordList;
class CSyncSession;

// The desktop's or the phone's three lists.
struct PhoneSyncLists {
    CCategoryList& categories;
    CTypesList& types;
    CRecordList& records;
};

// What the cloud must hear of after a phone merge. The merge marks every
// desktop item synced; afterwards each item the desktop had changed for the
// cloud, and each the phone brought or changed (a new record, a newer copy, a
// deletion), waits for the cloud again, marked synced as far as the phones go:
// a cloud sync that follows without a full one carries the phone's changes.
class CDesktopPendingChanges {
public:
    explicit CDesktopPendingChanges(PhoneSyncLists desktop);
    void Restore(PhoneSyncLists desktop) const;

private:
    struct Before {
        std::int32_t modTime;
        bool deleted;
        bool pending;
    };
    // Only looked up, never followed: the lists say which items are there.
    std::unordered_map<const CBaseItem*, Before> m_items;
    // Categories, types, records by identifier.
    std::array<std::map<UID, Before>, 3> m_byUid;
};

// What the controllers of the phone platforms share: the observers of their
// syncs, and the merge of each kind of item by the session's mode.
class CSyncController {
public:
    explicit CSyncController(PhoneFamily family);
    virtual ~CSyncController();
    CSyncController(const CSyncController&) = delete;
    CSyncController& operator=(const CSyncController&) = delete;

    // Receives the phone's database, checks it and merges it with the desktop's.
    [[nodiscard]] virtual bool ReceiveAndMerge(CSyncSession& session) = 0;
    // Tells the phone the outcome, closes the connection, removes the session's
    // files and reports the end.
    virtual void EndSession(CSyncSession& session) = 0;
    // Forgets the phone's items once everything is written: the desktop list
    // drops those of them the merge moved in, then they are destroyed.
    virtual void ReleasePhoneItems(CBaseList& phone, CBaseList& desktop, CSyncSession& session);
    virtual void MergeCategories(CCategoryList& desktop, CCategoryList& phone, CSyncSession& session);
    virtual void MergeTypes(CTypesList& desktop, CTypesList& phone, CSyncSession& session);
    virtual void MergeRecords(CRecordList& desktop, CRecordList& phone, CSyncSession& session);
    // Runs one whole session on a freshly accepted connection.
    virtual void HandleConnection(CSyncSession& session) = 0;

    // Categories, types and records in that order, then every record of both
    // sides linked again, by identifier, to the items of its own side; the
    // desktop's own changes the merge kept wait for the cloud afterwards.
    void MergeAll(PhoneSyncLists desktop, PhoneSyncLists phone, CSyncSession& session);

    void AddWindow(const std::shared_ptr<ISyncObserver>& observer) { m_windows.Add(observer); }
    void RemoveWindow(const ISyncObserver* observer) { m_windows.Remove(observer); }
    CSyncWindowList& Windows() { return m_windows; }
    PhoneFamily GetFamily() const { return m_family; }

    // The family's merge object of one kind.
    std::unique_ptr<CPhoneItemSync> MakeMerge(MergeKind kind, CSyncSession& session) const;

private:
    void MergeOneKind(::MergeKind kind, CBaseList& desktop, CBaseList& phone, CSyncSession& session);
    // Before the phone's records replace the desktop's: each that is a desktop
    // record under an identifier of the phone's takes the desktop's back.
    void KeepDesktopUids(const CRecordList& desktop, CRecordList& phone, CSyncSession& session);

    const PhoneFamily m_family;
    CSyncWindowList m_windows;
};
