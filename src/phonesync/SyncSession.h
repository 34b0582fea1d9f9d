#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "items/AttachmentSyncSets.h"
#include "items/ItemOwner.h"
#include "phonesync/PhoneRecordIds.h"
#include "phonesync/SharedObjectRegistry.h"

// States of a phone sync session; the number travels in the state event.
enum SyncSessionState : std::int32_t {
    kSessionConnected = 0,
    kSessionReceiving = 2,
    kSessionReadFailed = 3,
    kSessionComparing = 4,
    kSessionWritingDesktop = 5,
    kSessionWritingPhone = 6,
    kSessionAborted = 8,
    kSessionPasswordMismatch = 9,
    kSessionCompleted = 10,
    kSessionEnded = 11,
    kSessionFinishing = 12,
    kSessionCancelled = 13,
    kSessionDatabaseTooOld = 14,
};

// What the phone app told about itself; kept per session, so two phones
// syncing at once never see each other's table layout.
struct PhonePeerFlags {
    bool key79 = false;
    bool key81 = false;
    bool key82 = false;
};

// Records changed by a two-way sync.
struct SyncCounts {
    std::int32_t updated = 0;
    std::int32_t added = 0;
    std::int32_t deleted = 0;
    // Desktop records with a change no sync took that met the phone's
    // deletion: each stayed, and went to the phone.
    std::int32_t keptOverDeletion = 0;
    // The same for records that never went to the phone from here and hold
    // no change of this installation's that no sync took: another
    // installation gave them to the phone.
    std::int32_t unreceivedKeptOverDeletion = 0;
    // The same for categories and types.
    std::int32_t itemsKeptOverDeletion = 0;
    // And for categories and types that never went to the phone from here.
    std::int32_t unreceivedItemsKeptOverDeletion = 0;
    // Records deleted here that the phone had changed since it received
    // them: each stayed with the phone's change.
    std::int32_t phoneChangesKeptOverDeletion = 0;
    // The same for categories and types.
    std::int32_t phoneItemChangesKeptOverDeletion = 0;
    // Records changed on both sides since the phone last received them,
    // by the side whose newer change was kept.
    std::int32_t bothEditedDesktopKept = 0;
    std::int32_t bothEditedPhoneKept = 0;

    bool operator==(const SyncCounts&) const = default;
};

// One connected phone, by its address. A session is used only by the
// listener thread that runs it; others learn about it through the events,
// which carry its number, never the object.
//
// Everything a sync keeps belongs to its session: the mode read at its start,
// the peer flags, the attachment sets, the items read from the phone, and a
// private folder (0700) for the phone's files, removed with the session.
class CSyncSession {
public:
    static constexpr std::size_t kCheckValueSize = 40;

    explicit CSyncSession(std::string peerAddress);
    ~CSyncSession();
    CSyncSession(const CSyncSession&) = delete;
    CSyncSession& operator=(const CSyncSession&) = delete;

    // Unique in the process, never reused.
    int GetId() const { return m_id; }
    const std::string& GetPeerAddress() const { return m_peerAddress; }

    std::int32_t GetState() const { return m_state; }
    void SetState(std::int32_t state) { m_state = state; }

    int GetSocket() const { return m_socket.load(); }
    void SetSocket(int socket) { m_socket.store(socket); }

    void CountUpdated() { ++m_counts.updated; }
    void CountAdded() { ++m_counts.added; }
    void CountDeleted() { ++m_counts.deleted; }
    void CountKeptOverDeletion() { ++m_counts.keptOverDeletion; }
    void CountUnreceivedKeptOverDeletion() { ++m_counts.unreceivedKeptOverDeletion; }
    void CountItemsKeptOverDeletion(std::int32_t count) { m_counts.itemsKeptOverDeletion += count; }
    void CountUnreceivedItemKeptOverDeletion() { ++m_counts.unreceivedItemsKeptOverDeletion; }
    void CountPhoneChangesKeptOverDeletion(std::int32_t count) { m_counts.phoneChangesKeptOverDeletion += count; }
    void CountBothEdited(std::int32_t desktopKept, std::int32_t phoneKept)
    {
        m_counts.bothEditedDesktopKept += desktopKept;
        m_counts.bothEditedPhoneKept += phoneKept;
    }
    void CountPhoneItemChangesKeptOverDeletion(std::int32_t count)
    {
        m_counts.phoneItemChangesKeptOverDeletion += count;
    }
    // Nothing of the merge stayed: nothing was done.
    void ClearCounts() { m_counts = {}; }
    SyncCounts GetCounts() const { return m_counts; }

    // Keeps the phone's password check value (at most its first 40 bytes).
    void SetDeviceInfo(const std::uint8_t* value, std::size_t size);
    const std::vector<std::uint8_t>& GetCheckValue() const { return m_checkValue; }
    bool HasFullCheckValue() const { return m_checkValue.size() == kCheckValueSize; }

    // The sync mode, read from the settings the first time it is asked for.
    int SyncMode();
    PhonePeerFlags& PeerFlags() { return m_peerFlags; }
    CAttachmentSyncSets& AttachmentSets() { return m_attachmentSets; }
    // Owns every item read from the phone.
    CItemOwner& PhoneItems() { return m_phoneItems; }
    // The phone-only columns of this phone's records.
    CSharedObjectRegistry& Registry() { return m_registry; }
    // Android: what the last sync with this phone left there; none when it
    // is not known (see CPhoneRecordIds).
    const CPhoneRecordIds::Map* KnownRecordIds() const { return m_knownIds ? &*m_knownIds : nullptr; }
    void SetKnownRecordIds(std::optional<CPhoneRecordIds::Map> ids) { m_knownIds = std::move(ids); }
    // Desktop local-only records that the phone's data replaced around and
    // that gave up their DUID to a phone record: old and new DUID.
    std::vector<std::pair<std::int32_t, std::int32_t>>& RenumberedLocalRecords() { return m_renumberedLocal; }

    // Build the path inside the session's private folder on first use and keep
    // it; empty when no private folder can be made. The folders themselves are
    // created by the steps that fill them.
    std::filesystem::path GetPhoneDbPath();
    std::filesystem::path GetTempAttachmentsDir();
    std::filesystem::path MakeBackupDir();
    // The stored paths; empty until built.
    const std::filesystem::path& GetDbPath() const { return m_phoneDbPath; }
    const std::filesystem::path& GetAttachmentsDir() const { return m_attachmentsDir; }
    const std::filesystem::path& GetBackupDir() const { return m_backupDir; }
    // Made on first use; empty when it cannot be made.
    std::filesystem::path GetPrivateFolder();

private:
    std::filesystem::path BuildPath(std::filesystem::path& stored, const char* name);

    const int m_id;
    const std::string m_peerAddress;
    std::atomic<std::int32_t> m_state{kSessionConnected};
    std::atomic<int> m_socket{-1};
    SyncCounts m_counts;
    std::vector<std::uint8_t> m_checkValue;
    std::optional<int> m_mode;
    PhonePeerFlags m_peerFlags;
    CAttachmentSyncSets m_attachmentSets;
    CSharedObjectRegistry m_registry;
    std::optional<CPhoneRecordIds::Map> m_knownIds;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_renumberedLocal;
    std::filesystem::path m_privateFolder;
    std::filesystem::path m_phoneDbPath;
    std::filesystem::path m_attachmentsDir;
    std::filesystem::path m_backupDir;
    // Last, so the phone's items go before anything else of the session.
    CItemOwner m_phoneItems;
};

// The sessions of every platform, by peer address. Shared by the listener
// threads: every call takes the list's lock.
class CSyncSessionList {
public:
    static CSyncSessionList& GetInstance();

    std::shared_ptr<CSyncSession> Find(std::string_view peerAddress) const;
    void Add(std::shared_ptr<CSyncSession> session);
    // Removes every session with the session's address.
    void Remove(const CSyncSession& session);
    // The address's session while it has not ended; otherwise a new one, which
    // takes the place of an ended one. A connection's `socket` is given to the
    // session in the same step, and a session another connection holds is
    // never handed out: two phones behind one address get a session each.
    std::shared_ptr<CSyncSession> FindOrCreate(const std::string& peerAddress, int socket = -1);
    std::size_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CSyncSession>> m_sessions;
};
