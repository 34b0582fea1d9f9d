#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "items/ItemLists.h"
#include "items/RecordList.h"
#include "phonesync/AttachmentPlan.h"
#include "phonesync/PhoneDb.h"
#include "phonesync/SyncController.h"
#include "phonesync/SyncFraming.h"

class CDatabaseObj;
class SyncSocket;

// Where the two phone apps that send their SQLite database differ; the family
// also chooses the handshake, the attachment exchange by the app's flags and
// the way the merge's files are planned.
struct PhonePlatformTraits {
    PhoneFamily family = PhoneFamily::iPhone;
    // Our version text, the answer the app reads its flags against.
    const char* desktopVersion = "Tarnwickv8.3db9";
    // A failed handshake still asks for the database before it hangs up.
    bool asksDatabaseAfterFailedHandshake = false;
    // The pause on a too old database, so the progress window shows it.
    bool pausesOnOldDatabase = true;
    // The code of a too old database.
    const char* oldDatabaseCode = "00000007";
    // The app acknowledges each file once instead of each chunk.
    bool acknowledgesOncePerFile = false;
    // Whether the app's cancel is honoured around its attachments, and after
    // its check value arrived, as a cancel (state 13) rather than an abort.
    bool cancelsBeforeMerge = false;
};

const PhonePlatformTraits& IPhoneTraits();
const PhonePlatformTraits& AndroidTraits();

// One sync with a phone app that sends its SQLite database: handshake, the
// app's database and files in, the merge, the rewritten database and the
// desktop's files out, the outcome to the app.
//
// The merge works on a private vault object loaded from the vault file; the
// program's own object is never touched here. Everything the app sends waits
// in the session's private folder, named as the wire allows and nothing else.
// The vault, "Files" and "Icons" change in one commit once the app's last file
// has arrived: before it, any end leaves them byte for byte as they were;
// after it, a cancel puts back the snapshot the commit took first, unless the
// vault changed since.
class CPhoneSessionController : public CSyncController {
public:
    // `isLocked` tells whether the program is locked now (the user must unlock
    // it again): a locked program merges nothing. Called on the listener's
    // thread; none means never locked.
    CPhoneSessionController(const PhonePlatformTraits& traits, std::function<bool()> isLocked);
    ~CPhoneSessionController() override;

    void HandleConnection(CSyncSession& session) override;
    [[nodiscard]] bool ReceiveAndMerge(CSyncSession& session) override;
    void EndSession(CSyncSession& session) override;
    void MergeRecords(CRecordList& desktop, CRecordList& phone, CSyncSession& session) override;

    const PhonePlatformTraits& Traits() const { return m_traits; }

protected:
    enum class ReceiveResult { Done, Stopped, Failed };

    // What one session holds while it runs.
    struct Run;

    [[nodiscard]] bool Handshake(Run& run);
    [[nodiscard]] bool AndroidVersionHandshake(Run& run);
    [[nodiscard]] ReceiveResult ReceivePhoneDatabase(Run& run);
    void CheckPasswordAndMerge(Run& run, CPhoneDbReader& reader);
    [[nodiscard]] ReceiveResult ReceivePhoneAttachments(Run& run);
    [[nodiscard]] bool MergeLists(Run& run, CPhoneDbReader& reader);
    [[nodiscard]] bool WritePhoneDatabase(Run& run);
    void Finalize(Run& run);
    void SendDesktopDatabase(Run& run);
    void SendOneFile(Run& run, const std::filesystem::path& path);
    void SendFolder(Run& run, const std::filesystem::path& folder, SyncFileKind kind);
    [[nodiscard]] ReceiveResult ReceiveFiles(Run& run, const std::filesystem::path& folder, SyncFileKind kind);
    // False when the commit failed; the vault is then as it was.
    [[nodiscard]] bool ExchangeCustomIcons(Run& run);

    // The vault saved, the app's attachments and icons moved in: all of it
    // under the database mutex, after a snapshot that undoes it on failure.
    [[nodiscard]] bool Commit(Run& run);
    // Under the program's vault lock (ChangeProgramVaultFile).
    [[nodiscard]] bool CommitLocked(Run& run, const std::filesystem::path& snapshot);
    // Puts the snapshot back over the vault, "Files" and "Icons"; false, with
    // nothing put back, when the vault changed since the commit.
    [[nodiscard]] bool RestoreSnapshot(Run& run);
    [[nodiscard]] bool RestoreSnapshotLocked(Run& run);
    // Moves the snapshot into the backup folder, where it outlives the session.
    bool KeepSnapshot(Run& run);
    void ReleaseAll(Run& run);

    // The size of the phone's acknowledgement.
    static constexpr std::size_t kAck = 3;
    std::string Reply(Run& run, std::size_t size);
    void Say(Run& run, std::string_view text);
    void PostState(Run& run, std::int32_t state);
    PhoneDbSettings DbSettings(Run& run) const;
    bool IsProgramLocked() const { return m_isLocked && m_isLocked(); }

private:
    const PhonePlatformTraits& m_traits;
    const std::function<bool()> m_isLocked;
    // Only while a session runs, on the listener's thread.
    Run* m_run = nullptr;
};

class CiPhoneSyncController final : public CPhoneSessionController {
public:
    explicit CiPhoneSyncController(std::function<bool()> isLocked = {})
        : CPhoneSessionController(IPhoneTraits(), std::move(isLocked))
    {
    }
};

class CAndroidSyncController final : public CPhoneSessionController {
public:
    explicit CAndroidSyncController(std::function<bool()> isLocked = {})
        : CPhoneSessionController(AndroidTraits(), std::move(isLocked))
    {
    }
};

// What tells whether a vault file changed: size, modification time and the
// database's own change counter. Empty when it cannot be read.
std::string VaultFingerprint(const std::filesystem::path& path);

// A private copy of the vault file, loaded under the database mutex, and the
// file's fingerprint as it was read; false when either cannot be had.
[[nodiscard]] bool LoadVaultCopy(const std::filesystem::path& path, std::unique_ptr<CDatabaseObj>& vault,
                                 std::string& fingerprint);

// Runs `change` of the vault file under the lock of the program's vault
// object, when one is open, which then reads the file again if `change` says
// it changed it: no cloud batch is decided from lists the file left behind.
void ChangeProgramVaultFile(const std::shared_ptr<CDatabaseObj>& program, const std::filesystem::path& path,
                            const std::function<bool()>& change);

// Copies, those of them that exist, "Files" and "Icons" (either path may be
// empty) into `snapshot`, made afresh and private: before the vault is taken,
// so that no window write waits for the copy.
[[nodiscard]] bool TakeFolderSnapshot(const std::filesystem::path& snapshot, const std::filesystem::path& filesFolder,
                                      const std::filesystem::path& iconsFolder);
// Then, under the vault's lock, the vault file beside them.
[[nodiscard]] bool TakeVaultFileSnapshot(const std::filesystem::path& snapshot,
                                         const std::filesystem::path& vaultPath);

// Moves a snapshot into the backup folder as "Before phone sync <time>".
[[nodiscard]] bool KeepSnapshotAsBackup(const std::filesystem::path& snapshot);

// Moves the attachment of each local-only record the merge gave a new DUID
// to its new name, both names first kept in `aside` when there is one.
[[nodiscard]] bool MoveRenumberedLocalFiles(CSyncSession& session, const std::filesystem::path& filesFolder,
                                            CFilesPutAside* aside);

// The app's version answer with its dots dropped, as a number: the digits up to
// the first other byte (at most nine); nullopt when there are none.
std::optional<std::uint32_t> ParsePhoneVersion(std::string_view reply);

// A DUID of the app's local-records table: decimal, signed or unsigned 32 bits,
// blanks around it allowed; nullopt for anything else.
std::optional<std::int32_t> ParseLocalRecordDuid(std::string_view text);
