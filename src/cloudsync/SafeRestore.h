#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "cloudsync/SideFiles.h"
#include "platform/UniqueFd.h"
#include "storage/DatabaseObj.h"

// Putting one of the service's backups in place of the vault without ever
// leaving it half replaced: the service restores its copy of the account,
// the whole account is received into a fresh vault beside the current one
// (same password and account e-mail, attachments staged, local-only
// records carried over), and only once that is complete does one rename
// under the database mutex put it in place. Until then a marker beside the
// vault makes the next sync repeat the fetch instead of a normal sync.
//
// Each fetch takes the lowest number N nobody holds: it locks
// "<vault>.restoring-N.claim" and its staging folder "restore-files-N" beside
// the attachments folder (on their disk, so files move in by a rename)
// for as long as it lives, and works in "<vault>.restoring-N". A fetch cut off
// by a crash leaves these behind with no lock held; the sweep removes them.

// An account fetched into a fresh vault beside the current one, waiting to
// be put in place on the window thread. Its files go when it is dropped.
class CFetchedAccount {
public:
    CFetchedAccount() = default;
    CFetchedAccount(CFetchedAccount&& other) noexcept;
    CFetchedAccount& operator=(CFetchedAccount&& other) noexcept;
    ~CFetchedAccount();

    // kSyncComplete when the fetch is whole.
    int Result() const { return m_result; }

private:
    friend CFetchedAccount FetchAccountBeside(CDatabaseObj&, const SideFileFolders&);
    friend int PutFetchedAccountInPlace(CDatabaseObj&, CFetchedAccount, const SideFileFolders&);
    void Discard();

    int m_result = 0;
    std::filesystem::path m_fresh;
    std::filesystem::path m_staging;
    std::filesystem::path m_claim;
    // Locks on the claim file and the staging folder.
    CUniqueFd m_claimLock;
    CUniqueFd m_stagingLock;
    std::int32_t m_timeStamp = 0;
    // DUIDs the fetch found deleted on the service: the vault retires them too.
    std::map<std::int32_t, UID> m_retired;
};

// Removes what fetches of this vault cut off by a crash left (the fresh
// vault with its journal and lock files, the claim file, all beside the file
// a link to the vault leads to) and every staging folder beside the
// attachments folder (or, of earlier versions, in the temporary folder) that
// nobody holds; a running fetch's are kept. The restore's marker stays.
// False when a leftover could not be removed (the log says which).
[[nodiscard]] bool SweepRestoreLeftovers(const std::filesystem::path& vaultPath, const SideFileFolders& folders);

// Whether a restore's fetch still has to run.
bool IsRestorePending(const CDatabaseObj& vault);

// The fetch and the swap: kSyncComplete when the vault now holds the
// account as the service keeps it (reloaded on the window thread, key38 set,
// marker gone); otherwise the failure, with the vault, its files and key38
// as they were.
int FetchRestoredAccount(CDatabaseObj& vault, const SideFileFolders& folders = SideFileFolders::Current());
// The same in two steps: the fetch, off the window thread...
CFetchedAccount FetchAccountBeside(CDatabaseObj& vault, const SideFileFolders& folders);
// ...and the swap, on the window thread or any other. A fetch that another
// one already put in place (no marker any more) is dropped as done.
int PutFetchedAccountInPlace(CDatabaseObj& vault, CFetchedAccount fetched, const SideFileFolders& folders);

// The whole restore of backup `fileId`: a safety copy of the vault (one
// still pending keeps its own), the service's restore, then the fetch. Failures are told to the person
// (message 56 after the service's own messages); true on success.
[[nodiscard]] bool RestoreCloudBackup(CDatabaseObj& vault, const std::string& fileId,
                                      const SideFileFolders& folders = SideFileFolders::Current());
// The same in two steps: everything but the swap, off the window thread
// and without messages...
CFetchedAccount StartCloudRestore(CDatabaseObj& vault, const std::string& fileId,
                                  const SideFileFolders& folders = SideFileFolders::Current());
// ...then, on the window thread, the swap or the failure's message.
[[nodiscard]] bool FinishCloudRestore(CDatabaseObj& vault, CFetchedAccount fetched,
                                      const SideFileFolders& folders = SideFileFolders::Current());
