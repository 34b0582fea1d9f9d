#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "items/Bytes.h"
#include "items/RecordList.h"
#include "platform/SafeUnzip.h"
#include "platform/UniqueFd.h"

// Attachment files and custom icons travel beside the sync documents as zip
// archives: an entry "definition.json" and one entry per file, named by its
// number in decimal (an attachment by its record's DUID, an icon by its
// identifier). Files stay as stored: attachments enciphered with their own
// key, icons as PNG images.
//
// Everything here runs under the cloud client's sync lock. A transfer's
// files (a zip and what it unpacks to) live in a private folder of their own
// beside the attachments folder, on its disk, made per use and removed with
// it: the temporary folder may be far too small for them.

// Custom icons have identifiers above the built-in ones.
inline constexpr std::int64_t kFirstCustomIconId = 1001;

// The folders a transfer reads from or moves into.
struct SideFileFolders {
    std::filesystem::path files; // attachments: "<duid in hex>.tfa"
    std::filesystem::path icons; // custom icons: "<id>.png"; "SyncIcons" inside waits for upload
    std::filesystem::path temp;  // the private temporary folder
    // The program's folders.
    static SideFileFolders Current();
};

// The folder transfers stage in: the one holding the attachments folder, on
// its disk (the temporary folder when there is none).
std::filesystem::path TransferFolderOf(const SideFileFolders& folders);

// The query of the sync requests: the time to ask from and the
// password-changed flag.
std::string SyncRequestQuery(std::int32_t time);

// What a downloaded zip may hold.
SafeUnzipLimits DownloadedZipLimits();

// The downloads of one receive. Files land in a staging folder of this
// object and move into the attachments or icons folder only when asked,
// once the merge decided; the staging folder goes with the object. The
// object holds the folder's lock (flock) while it lives: installations of one
// user may share the folder, and their sweeps leave a held folder alone.
class CCloudSyncData {
public:
    explicit CCloudSyncData(SideFileFolders folders = SideFileFolders::Current());
    ~CCloudSyncData();
    CCloudSyncData(const CCloudSyncData&) = delete;
    CCloudSyncData& operator=(const CCloudSyncData&) = delete;

    // Fetches "getAttachment.php" and gives each record of the list whose
    // row and file both came its attachment name and key. False when the
    // transfer failed or the zip or its definition is not sound: then no
    // record changed. `since`: ask for the files changed after that time
    // instead of after the last sync (key38), to fetch files back.
    [[nodiscard]] bool DownloadAttachments(CRecordList& records, std::optional<std::int32_t> since = std::nullopt);
    // Fetches "getCustomIcon.php" into the staging folder.
    [[nodiscard]] bool DownloadCustomIcons(CRecordList& records);

    // The steps of the two downloads: unpack a fetched zip (through
    // SafeUnzip) and take its numbered files; then the definition's text
    // (empty without one).
    [[nodiscard]] bool UnpackDownloadedZip(bool icons, const std::filesystem::path& zip);
    std::string ReadDownloadedDefinition(bool icons);

    // Numbers of the files staged, with their staged paths.
    const std::map<std::int32_t, std::filesystem::path>& StagedAttachments() const { return m_attachments; }
    const std::map<std::int32_t, std::filesystem::path>& StagedIcons() const { return m_icons; }
    // Whether the attachments' zip held both the row and the file of a DUID
    // (the record then took its name and key).
    bool ReceivedAttachment(std::int32_t duid) const { return m_received.contains(duid); }
    // The key and name the definition gives a DUID whose file came, for a
    // record that is not in the download.
    struct ListedAttachment {
        Bytes key;
        Bytes name;
        // Its writer's record time plus one; later for an older file a
        // password change sent on.
        std::uint32_t time = 0;
    };
    const ListedAttachment* FindReceivedAttachment(std::int32_t duid) const
    {
        const auto found = m_listed.find(duid);
        return found == m_listed.end() ? nullptr : &found->second;
    }
    // Moves the staged file in, replacing "<duid in hex>.tfa".
    [[nodiscard]] bool InstallAttachment(std::int32_t duid);
    // Moves every staged icon in as "<id>.png".
    [[nodiscard]] bool InstallIcons();
    // Leaves a staged icon out of the install.
    void DiscardStagedIcon(std::int32_t id) { m_icons.erase(id); }

private:
    [[nodiscard]] bool Download(bool icons, const std::string& query);
    std::filesystem::path StagingFolder();

    SideFileFolders m_folders;
    std::filesystem::path m_staging;
    CUniqueFd m_stagingLock;
    std::map<std::int32_t, std::filesystem::path> m_attachments;
    std::map<std::int32_t, std::filesystem::path> m_icons;
    std::map<bool, std::string> m_definitions;
    std::set<std::int32_t> m_received;
    std::map<std::int32_t, ListedAttachment> m_listed;
};

// Removes the staging folders of receives and the work folders of uploads
// that a crash cut off: those beside the attachments folder (and, of
// earlier versions, in the temporary folder) that no running transfer, of
// this process or another, holds.
void SweepTransferLeftovers(const SideFileFolders& folders);

// Whether an attachment key's ciphertext reads as a key under the current
// master password (printable text filling its blocks but the padding).
bool ReadsAsAttachmentKey(const Bytes& cipher);
// Reads a downloaded attachments definition whole: rows of DUID, key
// ciphertext, name ciphertext, time. Every record of the list with a DUID of
// `take` and a row takes that row's key and name. A row whose key does not
// read under the current password is left out, as if its file had not come.
// False (nothing changed) for a text that is not sound. `listed` gets the
// DUIDs that had a row.
[[nodiscard]] bool ApplyAttachmentsDefinition(std::string_view text, CRecordList& records,
                                              const std::set<std::int32_t>& take, std::set<std::int32_t>* listed,
                                              std::map<std::int32_t, CCloudSyncData::ListedAttachment>* rows = nullptr);

// The definitions of the uploads. The attachments one lists every record of
// the list that is not synced, not deleted, not local-only and has an
// attachment not awaiting a newer one (whose file `present` finds, when
// given), in list order, and
// gives their DUIDs in `outgoing`. Each is stamped with its row's time + 1,
// which marks it the row's own. One awaiting the row's own file holds an
// older one at most: it goes only when `olderKept` names it (a resend under
// a new password, which no service may refuse as older than the row), one
// second later still, so that no receiver takes it for the row's own. The
// icons one lists the given names.
std::string BuildAttachmentsDefinition(const CRecordList& records, std::set<std::int32_t>& outgoing,
                                       const std::function<bool(std::int32_t)>& present = {},
                                       const std::set<std::int32_t>* olderKept = nullptr);
std::string BuildIconsDefinition(const std::set<std::int32_t>& icons);

// Sends the attachment files of the list's unsynced live records with an
// attachment (local-only ones excepted) to "saveAttachment.php"; with
// `taken`, only of the DUIDs it names (the rows the service took: a file
// of a row it refused as older would replace the newer row's file). A file
// missing here is not sent: the record keeps its claim and the file is
// fetched back. The transport's result (0 sent, below 0 failed; 0 also when
// nothing was to be sent, and then no request is made); -1 when the zip
// could not be made.
int UploadAttachments(const CRecordList& records, const SideFileFolders& folders = SideFileFolders::Current(),
                      const std::set<std::int32_t>* taken = nullptr,
                      const std::set<std::int32_t>* olderKept = nullptr);
// Sends the icons waiting in "SyncIcons" to "saveCustomIcon.php" and
// removes from there each one the service took (status 1, 2 or 6). With
// `only`, just the waiting icons it names. The transport's result as above;
// 0 without a request when none waited.
int UploadCustomIcons(const SideFileFolders& folders = SideFileFolders::Current(),
                      const std::set<std::int32_t>* only = nullptr);
// The numbers of the icons waiting in "SyncIcons".
std::set<std::int32_t> WaitingIcons(const SideFileFolders& folders);
// Waiting icons whose numbers a complete receive checked against the
// service's icons (colliding ones moved first): only those may be sent,
// since a new icon's number may be taken there by another device's.
std::set<std::int32_t> CheckedWaitingIcons(const SideFileFolders& folders);
[[nodiscard]] bool StoreCheckedWaitingIcons(const SideFileFolders& folders, const std::set<std::int32_t>& checked);
// Waiting icons that rows on the service may show already: a row went
// before its icon did. Only their numbers can mean ours to another device.
std::set<std::int32_t> ShownWaitingIcons(const SideFileFolders& folders);
[[nodiscard]] bool StoreShownWaitingIcons(const SideFileFolders& folders, const std::set<std::int32_t>& shown);
// Records whose missing or awaited attachment a receive already fetched back
// from the start: the service held no file for them then, and one it gets
// later comes with the receives after, so they are not fetched so again.
std::set<std::int32_t> ClaimsFetchedBack(const SideFileFolders& folders);
[[nodiscard]] bool StoreClaimsFetchedBack(const SideFileFolders& folders, const std::set<std::int32_t>& duids);
// Puts a copy of every custom icon into "SyncIcons", named by its number
// ("0042.png" arrives as "42.png").
[[nodiscard]] bool PrepareIconResync(const SideFileFolders& folders = SideFileFolders::Current());
// Fetches and installs the service's icons first when asked, then sends
// every custom icon again. Holds the client's sync lock.
int SyncIconsAndAttachments(bool downloadFirst);
// Makes SyncIconsAndAttachments the cloud client's.
void InstallCloudSideFiles();
