#include "cloudsync/SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "cloud/CloudService.h"
#include "cloud/HttpClient.h"
#include "cloud/HttpReply.h"
#include "cloud/RequestFrame.h"
#include "cloudsync/SyncWire.h"
#include "items/Base64.h"
#include "items/Record.h"
#include "items/UserBytes.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PrivateFolder.h"
#include "platform/SecureMemory.h"
#include "platform/ProgramSettings.h"
#include "platform/UniqueFd.h"
#include "platform/ZipArchive.h"
#include "prefs/AppPrefMgr.h"
#include "utility/AppUtility.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefinitionName = "definition.json";
constexpr std::uint64_t kMaxDefinitionSize = 64ull << 20;
constexpr const char* kUploadFolderName = "SyncIcons";
// In the upload folder: the waiting icons a receive checked, one a line.
constexpr const char* kCheckedIconsName = "checked";
// In the upload folder: the waiting icons that rows sent to the service
// show, one a line.
constexpr const char* kShownIconsName = "shown";
// In the attachments folder: the claims already fetched back from the start,
// by DUID, one a line.
constexpr const char* kFetchedBackName = "fetched-back";
// Staging folders of receives and work folders of uploads beside the
// attachments folder: ".tw-download.XXXXXX", ".tw-upload.XXXXXX". On the
// attachments' own disk a file moves in by a rename, and a file larger than
// the temporary folder (often a small tmpfs) still comes and goes.
constexpr std::string_view kDownloadStagingPrefix = ".tw-download";
constexpr std::string_view kUploadStagingPrefix = ".tw-upload";
// Where earlier versions made them: "download.XXXXXX", "upload.XXXXXX" in
// the temporary folder; their leftovers are still swept.
constexpr std::string_view kOldDownloadStagingPrefix = "download";
constexpr std::string_view kOldUploadStagingPrefix = "upload";

} // namespace

fs::path TransferFolderOf(const SideFileFolders& folders)
{
    if (folders.files.empty())
        return folders.temp;
    // "Files/" names the folder too, not a file in it.
    const fs::path files = folders.files.has_filename() ? folders.files : folders.files.parent_path();
    return files.parent_path();
}

namespace {

// Removes the folders in `parent` named by a prefix and a dot that no
// running transfer, of this process or another, holds.
void SweepHeldFolders(const fs::path& parent, std::initializer_list<std::string_view> prefixes)
{
    std::error_code error;
    if (parent.empty() || !fs::is_directory(parent, error))
        return;
    // Read whole before anything in it goes.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().native();
        std::error_code kindError;
        const auto status = entry.symlink_status(kindError);
        const bool named = std::any_of(prefixes.begin(), prefixes.end(), [&name](std::string_view prefix) {
            return name.starts_with(std::string(prefix) + ".");
        });
        if (named && !kindError && fs::is_directory(status))
            found.push_back(entry.path());
    }
    for (const fs::path& folder : found) {
        CUniqueFd lock;
        // A running transfer holds its folder; a free one was left by a crash.
        if (TryLockPath(folder, LockedKind::Folder, lock) == 0)
            fs::remove_all(folder, error);
    }
}

// A private folder under `parent`, made and locked (flock) so that sweeps of
// other syncs leave it alone; empty when none could be made and held. A
// sweep that got to the new folder first holds it and removes it; then
// another is made.
fs::path MakeHeldFolder(const fs::path& parent, std::string_view prefix, CUniqueFd& lock)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        fs::path made = CPrivateFolder(parent, prefix).Keep();
        if (made.empty())
            break;
        if (TryLockPath(made, LockedKind::Folder, lock) == 0)
            return made;
    }
    return {};
}

// The work folder of one upload, held while it lives and removed with it.
class CUploadFolder {
public:
    explicit CUploadFolder(const fs::path& parent) : m_path(MakeHeldFolder(parent, kUploadStagingPrefix, m_lock)) {}
    ~CUploadFolder()
    {
        // Removed while its lock is held, as every remover of a held name does.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    CUploadFolder(const CUploadFolder&) = delete;
    CUploadFolder& operator=(const CUploadFolder&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    CUniqueFd m_lock;
    fs::path m_path;
};

// A whole decimal number, written as the writer writes it (no sign, no
// leading zero), within the range.
bool ReadFileNumber(std::string_view text, std::int64_t low, std::int32_t& number)
{
    std::int64_t value = 0;
    if (text.empty() || text.front() == '-' || (text.size() > 1 && text.front() == '0') ||
        !ReadDecimal(text, low, INT32_MAX, value))
        return false;
    number = static_cast<std::int32_t>(value);
    return true;
}

std::string AttachmentFileName(std::int32_t duid)
{
    char name[16];
    std::snprintf(name, sizeof name, "%x.tfa", static_cast<unsigned>(duid));
    return name;
}

std::string IconFileName(std::int32_t id)
{
    return std::to_string(id) + ".png";
}

bool ReadSmallFile(const fs::path& path, std::uint64_t cap, std::string& text)
{
    const CUniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > cap)
        return false;
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = read(fd.Get(), content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    text = std::move(content);
    return true;
}

// The regular files of a folder (no links) whose names end in ".png".
std::vector<fs::path> PngFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code statusError;
        const auto status = entry.symlink_status(statusError);
        if (!statusError && fs::is_regular_file(status) && entry.path().extension() == ".png")
            files.push_back(entry.path());
    }
    return files;
}

std::string RequestQuery(bool upload)
{
    return BuildCommonQuery() + (upload ? "&platformid=win" : "");
}

// Zips the definition and, in ascending order, each number's file that
// exists; a missing file is left out and the rest sent.
bool BuildFileZip(const fs::path& zipPath, const std::string& definition, const std::set<std::int32_t>& numbers,
                  const fs::path& sourceFolder, bool icons)
{
    const fs::path definitionPath = zipPath.parent_path() / kDefinitionName;
    if (WriteFileAtomically(definitionPath, definition, 0600) != 0)
        return false;
    CZipArchiveWriter writer(zipPath);
    if (writer.Open() != kZipOk || writer.AddFile(kDefinitionName, definitionPath) != kZipOk)
        return false;
    for (const std::int32_t number : numbers) {
        const fs::path source = sourceFolder / (icons ? IconFileName(number) : AttachmentFileName(number));
        struct stat info {};
        if (lstat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            // A row already told of this attachment: the upload fails, so
            // nothing is acknowledged and the next send settles it. An icon
            // without its file is only left out.
            LogPrintf("Cloud upload: file %d is missing and is not sent", number);
            if (!icons)
                return false;
            continue;
        }
        if (writer.AddFile(std::to_string(number), source) != kZipOk)
            return false;
    }
    return writer.Commit() == kZipOk;
}

// Posts a zip; the transport's result, and its reply.
int UploadFileZip(const fs::path& zipPath, bool icons, std::string& reply)
{
    std::string zip;
    if (!ReadSmallFile(zipPath, GetProgramSettings()->zipReplyCap, zip)) {
        LogPrintf("Cloud upload: the zip cannot be read");
        return kTransportFailed;
    }
    const std::string headers = BuildEndpointHeaders("application/zip", true, true, std::nullopt);
    CHttpClient client;
    return client.UploadFile(BuildEndpointUrl(icons ? "saveCustomIcon.php" : "saveAttachment.php", RequestQuery(true)),
                             headers, zip.data(), zip.size(), reply);
}

} // namespace

std::string SyncRequestQuery(std::int32_t time)
{
    return "?lastUpdatedTimestamp=" + std::to_string(time) +
           "&passwordChanged=" + std::to_string(CAppUtility::GetInstance().GetPasswordChangedFlag());
}

SideFileFolders SideFileFolders::Current()
{
    const auto manager = CAppPrefMgr::GetInstance();
    return {manager->GetFilesFolder(), manager->GetIconsFolder(), manager->GetTempFolder()};
}

SafeUnzipLimits DownloadedZipLimits()
{
    SafeUnzipLimits limits;
    limits.maxEntries = 50000;
    limits.maxEntrySize = 512ull << 20;
    limits.maxTotalSize = 4ull << 30;
    return limits;
}

CCloudSyncData::CCloudSyncData(SideFileFolders folders) : m_folders(std::move(folders)) {}

CCloudSyncData::~CCloudSyncData()
{
    // Removed while its lock is held, as every remover of a held name does.
    if (!m_staging.empty()) {
        std::error_code ignored;
        fs::remove_all(m_staging, ignored);
    }
}

fs::path CCloudSyncData::StagingFolder()
{
    if (m_staging.empty())
        m_staging = MakeHeldFolder(TransferFolderOf(m_folders), kDownloadStagingPrefix, m_stagingLock);
    if (m_staging.empty())
        LogPrintf("Cloud download: no staging folder could be made and held");
    return m_staging;
}

void SweepTransferLeftovers(const SideFileFolders& folders)
{
    SweepHeldFolders(folders.temp, {kOldDownloadStagingPrefix, kOldUploadStagingPrefix});
    SweepHeldFolders(TransferFolderOf(folders), {kDownloadStagingPrefix, kUploadStagingPrefix});
}

bool CCloudSyncData::Download(bool icons, const std::string& query)
{
    const fs::path staging = StagingFolder();
    if (staging.empty())
        return false;
    const fs::path zip = staging / (icons ? "icons.zip" : "attachments.zip");
    std::string reply;
    CHttpClient client;
    const int result = client.DownloadFile(
        zip, "GET", BuildEndpointUrl(icons ? "getCustomIcon.php" : "getAttachment.php", query),
        BuildEndpointHeaders("application/json", true, true, std::nullopt), "", reply);
    std::error_code error;
    const bool haveZip = fs::is_regular_file(zip, error);
    if (result != kReplyRecognised) {
        LogPrintf("Cloud download of %s failed (%d)", icons ? "icons" : "attachments", result);
        fs::remove(zip, error);
        return false;
    }
    // A known answer without a zip: nothing changed.
    if (!haveZip)
        return true;
    const bool unpacked = UnpackDownloadedZip(icons, zip);
    fs::remove(zip, error);
    return unpacked;
}

bool CCloudSyncData::UnpackDownloadedZip(bool icons, const fs::path& zip)
{
    const fs::path staging = StagingFolder();
    if (staging.empty())
        return false;
    const fs::path folder = staging / (icons ? "icons" : "attachments");
    std::error_code error;
    fs::remove_all(folder, error);
    auto& staged = icons ? m_icons : m_attachments;
    staged.clear();
    m_definitions.erase(icons);
    std::string why;
    if (!SafeUnzip(zip, folder, DownloadedZipLimits(), why))
        return false;
    std::map<std::int32_t, fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().native();
        std::int32_t number = 0;
        const bool file = fs::is_regular_file(entry.symlink_status(error));
        if (file && name == kDefinitionName) {
            std::string text;
            if (!ReadSmallFile(entry.path(), kMaxDefinitionSize, text)) {
                LogPrintf("Cloud download: the definition is too large");
                return false;
            }
            m_definitions[icons] = std::move(text);
        } else if (file && ReadFileNumber(name, icons ? kFirstCustomIconId : 1, number)) {
            files[number] = entry.path();
        } else {
            LogPrintf("Cloud download: entry \"%s\" is not a numbered file; skipped", name.c_str());
        }
    }
    if (error)
        return false;
    staged = std::move(files);
    return true;
}

std::string CCloudSyncData::ReadDownloadedDefinition(bool icons)
{
    const auto found = m_definitions.find(icons);
    if (found == m_definitions.end())
        return {};
    std::string text = std::move(found->second);
    m_definitions.erase(found);
    return text;
}

bool CCloudSyncData::DownloadAttachments(CRecordList& records, std::optional<std::int32_t> since)
{
    m_received.clear();
    m_listed.clear();
    if (!Download(false, since ? SyncRequestQuery(*since) : RequestQuery(false)))
        return false;
    const std::string definition = ReadDownloadedDefinition(false);
    if (m_attachments.empty() && definition.empty())
        return true;
    std::set<std::int32_t> files;
    for (const auto& [duid, path] : m_attachments)
        files.insert(duid);
    std::set<std::int32_t> listed;
    std::map<std::int32_t, ListedAttachment> rows;
    if (!ApplyAttachmentsDefinition(definition, records, files, &listed, &rows)) {
        // Files without a sound definition are nobody's.
        m_attachments.clear();
        return false;
    }
    for (const std::int32_t duid : listed)
        if (files.contains(duid)) {
            m_received.insert(duid);
            m_listed[duid] = rows[duid];
        }
    return true;
}

bool CCloudSyncData::DownloadCustomIcons(CRecordList&)
{
    if (!Download(true, RequestQuery(false)))
        return false;
    // The icons' definition only repeats the entries' names.
    (void)ReadDownloadedDefinition(true);
    return true;
}

bool CCloudSyncData::InstallAttachment(std::int32_t duid)
{
    const auto found = m_attachments.find(duid);
    if (found == m_attachments.end() || m_folders.files.empty())
        return false;
    if (MoveFileReplacing(found->second, m_folders.files / AttachmentFileName(duid), 0600) != 0) {
        LogPrintf("Cloud download: attachment %d cannot be put in place", duid);
        return false;
    }
    m_attachments.erase(found);
    return true;
}

bool CCloudSyncData::InstallIcons()
{
    bool all = true;
    for (auto it = m_icons.begin(); it != m_icons.end();) {
        if (m_folders.icons.empty() ||
            MoveFileReplacing(it->second, m_folders.icons / IconFileName(it->first), 0644) != 0) {
            LogPrintf("Cloud download: icon %d cannot be put in place", it->first);
            all = false;
            ++it;
        } else {
            it = m_icons.erase(it);
        }
    }
    return all;
}

bool ReadsAsAttachmentKey(const Bytes& cipher)
{
    UserBytes key;
    key.CopyFrom(cipher);
    std::string text = key.GetRaw();
    // A key is printable text, zero-padded in its last block only. Under
    // another password it deciphers into bytes that are neither (a 19-byte
    // key passes by chance about once in 10^9).
    const std::size_t whole = static_cast<std::size_t>(cipher.Length()) & ~std::size_t(7);
    const bool sound = !text.empty() && text.size() + 8 > whole &&
                       std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    SecureClear(text);
    return sound;
}

bool ApplyAttachmentsDefinition(std::string_view text, CRecordList& records, const std::set<std::int32_t>& take,
                                std::set<std::int32_t>* listed,
                                std::map<std::int32_t, CCloudSyncData::ListedAttachment>* listedRows)
{
    struct Row {
        std::int32_t duid;
        Bytes key;
        Bytes name;
        std::uint32_t time;
    };
    std::vector<Row> rows;
    ReplyTree tree;
    std::vector<SyncRow> cells;
    if (!ReadReplyTree(text, tree) || !ReadRows(tree, "data", 4, cells)) {
        LogPrintf("Cloud download: the attachments' definition is not sound");
        return false;
    }
    for (const SyncRow& row : cells) {
        Row read{};
        std::int64_t time = 0;
        if (!ReadDuidCell(row[0], read.duid) || !ReadCipherCell(row[1], read.key) ||
            !ReadCipherCell(row[2], read.name) || !ReadNumberCell(row[3], 0, UINT32_MAX, time)) {
            LogPrintf("Cloud download: a row of the attachments' definition is not sound");
            return false;
        }
        read.time = static_cast<std::uint32_t>(time);
        // A definition still under an earlier master password is not read
        // under this one: its file stays out, and the claim awaits a file
        // this vault can read.
        if (!ReadsAsAttachmentKey(read.key)) {
            LogPrintf("Cloud download: the key of attachment %d does not read under this master password; "
                      "its file stays out",
                      read.duid);
            continue;
        }
        rows.push_back(std::move(read));
    }
    for (const Row& row : rows) {
        if (listed != nullptr)
            listed->insert(row.duid);
        if (listedRows != nullptr)
            (*listedRows)[row.duid] = {row.key, row.name, row.time};
        if (!take.contains(row.duid))
            continue;
        for (CBaseItem* item : records.Items()) {
            auto* record = static_cast<CRecord*>(item);
            if (record->GetLocalId() == row.duid) {
                record->SetAttachmentKeyBytes(row.key);
                record->SetAttachmentNameBytes(row.name);
            }
        }
    }
    return true;
}

std::string BuildAttachmentsDefinition(const CRecordList& records, std::set<std::int32_t>& outgoing,
                                       const std::function<bool(std::int32_t)>& present,
                                       const std::set<std::int32_t>* olderKept)
{
    static constexpr const char* kNames[] = {"DUID", "ENCRYPTIONKEY", "ATTACHMENTNAME", "fldtimeStamp"};
    outgoing.clear();
    std::vector<SyncRow> rows;
    for (CBaseItem* item : records.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        // A local-only record is only withdrawn from the service: its file
        // stays here. A deleted record's file is nobody's any more. One
        // awaiting a newer file holds an older one at most, which must not
        // go over the newer on the service.
        const bool older = record->IsAttachmentAwaited();
        if (record->IsSynced() || !record->HasAttachment() || record->IsLocalOnly() || record->IsDeleted() ||
            (older && (olderKept == nullptr || !olderKept->contains(record->GetLocalId()))))
            continue;
        if (present && !present(record->GetLocalId())) {
            LogPrintf("Cloud upload: the attachment file of record %d is missing here; it keeps its claim and "
                      "is fetched back",
                      record->GetLocalId());
            continue;
        }
        // No writer stamps a file later than its row + 1, and the service
        // keeps no row older than one it took: a later stamp is read as an
        // older file sent on, never the row's own (FileVersionAgainstRow).
        const std::int64_t row = static_cast<std::uint32_t>(record->GetModTime());
        const std::int64_t stamp = row + (older ? 2 : 1);
        rows.push_back({NumberCell(static_cast<std::uint32_t>(record->GetLocalId())),
                        CipherCell(record->GetAttachmentKey()), CipherCell(record->GetAttachmentName()),
                        NumberCell(stamp)});
        outgoing.insert(record->GetLocalId());
    }
    JsonTree root;
    WriteSection(root, kNames, rows);
    return WriteJsonTree(root);
}

std::string BuildIconsDefinition(const std::set<std::int32_t>& icons)
{
    static constexpr const char* kNames[] = {"ICONID"};
    std::vector<SyncRow> rows;
    for (const std::int32_t icon : icons)
        rows.push_back({Base64Encode(std::to_string(icon))});
    JsonTree root;
    WriteSection(root, kNames, rows);
    return WriteJsonTree(root);
}

int UploadAttachments(const CRecordList& records, const SideFileFolders& folders, const std::set<std::int32_t>* taken,
                      const std::set<std::int32_t>* olderKept)
{
    std::set<std::int32_t> outgoing;
    const std::string definition = BuildAttachmentsDefinition(
        records, outgoing,
        [&](std::int32_t duid) {
            if (taken != nullptr && !taken->contains(duid))
                return false;
            struct stat info {};
            return lstat((folders.files / AttachmentFileName(duid)).c_str(), &info) == 0 && S_ISREG(info.st_mode);
        },
        olderKept);
    if (outgoing.empty())
        return 0;
    const CUploadFolder work(TransferFolderOf(folders));
    const fs::path zip = work.Path() / "attachments.zip";
    if (work.Path().empty() || !BuildFileZip(zip, definition, outgoing, folders.files, false)) {
        LogPrintf("Cloud upload: the attachments' zip cannot be made");
        return kTransportFailed;
    }
    std::string reply;
    return UploadFileZip(zip, false, reply);
}

std::set<std::int32_t> WaitingIcons(const SideFileFolders& folders)
{
    std::set<std::int32_t> waiting;
    for (const fs::path& file : PngFiles(folders.icons / kUploadFolderName)) {
        std::int32_t id = 0;
        if (ReadFileNumber(file.stem().native(), kFirstCustomIconId, id))
            waiting.insert(id);
        else
            LogPrintf("Cloud upload: \"%s\" is not a custom icon; not sent", file.filename().c_str());
    }
    return waiting;
}

namespace {

// A list of numbers from `low` up, one a line.
std::set<std::int32_t> ReadNumberList(const fs::path& path, std::int64_t low)
{
    std::set<std::int32_t> listed;
    std::string text;
    if (!ReadSmallFile(path, 1 << 20, text))
        return listed;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::int32_t id = 0;
        if (ReadFileNumber(std::string_view(text).substr(start, end - start), low, id))
            listed.insert(id);
        start = end + 1;
    }
    return listed;
}

// Notes name record and icon numbers: private from their first byte.
bool StoreNumberList(const fs::path& path, const std::set<std::int32_t>& listed)
{
    std::string text;
    for (const std::int32_t id : listed)
        text += std::to_string(id) + "\n";
    return WriteFileAtomically(path, text, 0600) == 0;
}

// A list of icon numbers kept in the upload folder.
std::set<std::int32_t> ReadIconList(const SideFileFolders& folders, const char* name)
{
    if (folders.icons.empty())
        return {};
    return ReadNumberList(folders.icons / kUploadFolderName / name, kFirstCustomIconId);
}

bool StoreIconList(const SideFileFolders& folders, const char* name, const std::set<std::int32_t>& listed)
{
    if (folders.icons.empty())
        return true;
    const fs::path waiting = folders.icons / kUploadFolderName;
    return CreateDirectoryPath(waiting, 0700) == 0 && StoreNumberList(waiting / name, listed);
}

} // namespace

std::set<std::int32_t> CheckedWaitingIcons(const SideFileFolders& folders)
{
    return ReadIconList(folders, kCheckedIconsName);
}

bool StoreCheckedWaitingIcons(const SideFileFolders& folders, const std::set<std::int32_t>& checked)
{
    return StoreIconList(folders, kCheckedIconsName, checked);
}

std::set<std::int32_t> ShownWaitingIcons(const SideFileFolders& folders)
{
    std::set<std::int32_t> shown = ReadIconList(folders, kShownIconsName);
    const std::set<std::int32_t> waiting = WaitingIcons(folders);
    std::erase_if(shown, [&waiting](std::int32_t id) { return !waiting.contains(id); });
    return shown;
}

bool StoreShownWaitingIcons(const SideFileFolders& folders, const std::set<std::int32_t>& shown)
{
    return StoreIconList(folders, kShownIconsName, shown);
}

std::set<std::int32_t> ClaimsFetchedBack(const SideFileFolders& folders)
{
    if (folders.files.empty())
        return {};
    return ReadNumberList(folders.files / kFetchedBackName, 1);
}

bool StoreClaimsFetchedBack(const SideFileFolders& folders, const std::set<std::int32_t>& duids)
{
    if (folders.files.empty())
        return true;
    const fs::path path = folders.files / kFetchedBackName;
    std::error_code error;
    if (duids.empty())
        return fs::remove(path, error) || !error;
    return StoreNumberList(path, duids);
}

int UploadCustomIcons(const SideFileFolders& folders, const std::set<std::int32_t>* only)
{
    const fs::path waiting = folders.icons / kUploadFolderName;
    if (folders.icons.empty() || CreateDirectoryPath(waiting, 0700) != 0)
        return kTransportFailed;
    std::set<std::int32_t> outgoing = WaitingIcons(folders);
    if (only != nullptr)
        std::erase_if(outgoing, [only](std::int32_t id) { return !only->contains(id); });
    if (outgoing.empty())
        return 0;
    const CUploadFolder work(TransferFolderOf(folders));
    const fs::path zip = work.Path() / "icons.zip";
    if (work.Path().empty() || !BuildFileZip(zip, BuildIconsDefinition(outgoing), outgoing, folders.icons, true)) {
        LogPrintf("Cloud upload: the icons' zip cannot be made");
        return kTransportFailed;
    }
    std::string reply;
    const int result = UploadFileZip(zip, true, reply);
    if (result < 0)
        return result;
    std::vector<SyncResult> results;
    if (!ParseIconUploadResults(reply, results))
        return result;
    for (const SyncResult& entry : results) {
        std::int32_t id = 0;
        if (entry.kind == SyncResult::kIcon && (entry.status == 1 || entry.status == 2 || entry.status == 6) &&
            ReadFileNumber(entry.id, kFirstCustomIconId, id) && outgoing.contains(id)) {
            std::error_code ignored;
            fs::remove(waiting / IconFileName(id), ignored);
        }
    }
    return result;
}

bool PrepareIconResync(const SideFileFolders& folders)
{
    const fs::path waiting = folders.icons / kUploadFolderName;
    if (folders.icons.empty() || CreateDirectoryPath(waiting, 0700) != 0)
        return false;
    // Rows showing them are on the service already.
    std::set<std::int32_t> shown = ShownWaitingIcons(folders);
    bool all = true;
    for (const fs::path& file : PngFiles(folders.icons)) {
        const std::string stem = file.stem().native();
        std::int64_t id = 0;
        if (!ReadDecimal(stem, 0, INT32_MAX, id)) {
            LogPrintf("Cloud icons: \"%s\" is not a numbered icon; not sent", file.filename().c_str());
            continue;
        }
        std::string content;
        if (!ReadSmallFile(file, GetProgramSettings()->zipReplyCap, content) ||
            WriteFileAtomically(waiting / IconFileName(static_cast<std::int32_t>(id)), content, 0600) != 0)
            all = false;
        else if (id >= kFirstCustomIconId)
            shown.insert(static_cast<std::int32_t>(id));
    }
    return StoreShownWaitingIcons(folders, shown) && all;
}

int SyncIconsAndAttachments(bool downloadFirst)
{
    const auto lock = CCloudClient::GetInstance().LockSync();
    const SideFileFolders folders = SideFileFolders::Current();
    if (downloadFirst) {
        CCloudSyncData data(folders);
        CRecordList none;
        if (!data.DownloadCustomIcons(none) || !data.InstallIcons())
            LogPrintf("Cloud icons: the service's icons were not all taken");
    }
    if (!PrepareIconResync(folders))
        LogPrintf("Cloud icons: not every icon could be queued");
    return UploadCustomIcons(folders);
}

void InstallCloudSideFiles()
{
    SetSideFileSync(&SyncIconsAndAttachments);
}
