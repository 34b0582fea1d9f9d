/*
 * Turns the records of a vault into an export: a plain text, a zip holding a text and its
 * attachments, or a password-protected archive. Both public writers first count the live records,
 * then copy the vault's data into plain structs under its lock, and do the formatting and file
 * work from those copies after the lock is released. The formatting calls share one limit check,
 * and a refusal noted there means that no file is written. The copies hold readable values, so
 * each writer clears the values, notes and attachment keys before it returns, but only after the
 * last step that reads them. The path argument goes both ways: on success it holds the name really
 * written.
 */
#include "exchange/TwxExporter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "exchange/ExportBounds.h"
#include "exchange/ZippedExportWriter.h"
#include "items/AttachmentCipher.h"
#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PathNames.h"
#include "platform/PrivateFolder.h"
#include "platform/SafeUnzip.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "storage/DatabaseObj.h"

namespace {

// Read and write for the owner alone, since an exported text may hold readable field values. The
// plain text is created with this mode; the protected archive gets it once it is written.
constexpr mode_t kExportFileMode = 0600;

// The private folder the archive's icons are enciphered into: beside the
// target, on the disk the archive goes to (the runtime folder may be small).
std::filesystem::path StagingParent(const std::filesystem::path& zipPath)
{
    // A bare name such as "vault.zip" has no parent path, so the current folder, where that name
    // would land, is taken instead.
    return zipPath.has_parent_path() ? zipPath.parent_path() : std::filesystem::current_path();
}

// Changes path only on success, so after a failure the caller still has the name it passed in. The
// owners are borrowed through a pointer and must outlive the call.
bool WriteTwx4Zip(const std::string& text, std::filesystem::path& path, const std::vector<std::string>& attachmentIds,
                  const AttachmentOwners* owners)
{
    const std::filesystem::path zipPath = ExportedFilePath(ExportFormat::kTwx4, path);
    ZippedExport request;
    request.kind = ExportFormat::kTwx4;
    request.zipPath = zipPath;
    request.folders = {"Files"};
    request.attachmentIds = attachmentIds;
    request.attachmentFolder = GetAttachmentFolder();
    request.owners = owners;
    // The text is named like the archive less its ".zip".
    request.mainName = std::filesystem::path(zipPath).replace_extension().filename().string();
    request.mainText = text;
    if (!WriteZippedExport(request))
        return false;
    path = zipPath;
    return true;
}

// Takes the container by reference, as clearing a copy would leave the caller's strings as they
// were.
template <typename Texts> void WipeTexts(Texts& texts)
{
    for (auto& text : texts)
        SecureClear(text);
}

std::string RawText(const UserBytes& bytes)
{
    return bytes.GetRaw();
}

// The record each attached file belongs to, named by its title.
template <typename Data> AttachmentOwners OwnersOf(const std::vector<Data>& records)
{
    AttachmentOwners owners;
    // A record without an attachment id adds nothing. The title is field 0, so this must run
    // before the writers clear the values.
    for (const Data& data : records)
        if (!data.attachmentId.empty())
            owners.emplace(data.attachmentId, data.values[0]);
    return owners;
}

} // namespace

// Shares ownership of the vault, which therefore lives at least as long as the exporter. Both
// collecting methods lock it without a null check, so an export needs a database here.
CTwxExporter::CTwxExporter(std::shared_ptr<CDatabaseObj> database) : m_database(std::move(database)) {}

bool CTwxExporter::LiveRecordsFit(const CRecordList& records, int kind) const
{
    return ExportRecordCountFits(m_database.get(), records, kind);
}

// Only live records count towards the limit; null entries and deleted records are passed over. The
// limit itself is still allowed: with maxItems at 3, three live records pass and a fourth brings
// the refusal.
bool ExportRecordCountFits(CDatabaseObj* database, const CRecordList& records, int kind)
{
    ExportLimitCheck check;
    std::size_t live = 0;
    {
        // Optional because the database may be null, in which case the list is counted without a
        // lock. The enclosing block releases the lock before any refusal is shown, so the vault is
        // not held during the message.
        std::optional<decltype(database->Lock())> lock;
        if (database != nullptr)
            lock.emplace(database->Lock());
        for (std::int32_t i = 0; i < records.GetCount(); ++i)
            if (const CRecord* record = records.GetRecordAt(i); record != nullptr && !record->IsDeleted())
                ++live;
    }
    if (live <= check.maxItems)
        return true;
    check.refusal = ExportRefusal::TooManyItems;
    ShowExportRefusal(kind, check, {}, {});
    return false;
}

// Appends to both vectors without clearing them, so callers pass empty ones. Every type in the
// list is copied, with no test for deletion, whereas deleted records are left out.
void CTwxExporter::CollectExportData(const CRecordList& records, std::vector<ExportRecordData>& recordData,
                                     std::vector<ExportTypeData>& typeData) const
{
    // Backups run on a worker: copy under the lock, format without it.
    const auto lock = m_database->Lock();
    CTypesList& types = m_database->GetTypesList();
    CCategoryList& categories = m_database->GetCategoryList();
    for (std::int32_t i = 0; i < types.GetCount(); ++i) {
        const auto* type = static_cast<const CTypeItem*>(types.GetAt(i));
        ExportTypeData data;
        data.uid = type->GetUid();
        // An unset icon id of -1 wraps to 65535 in 16 bits, the value that the text merge turns
        // back into -1 for a type line.
        data.icon = static_cast<std::uint16_t>(type->GetIconId());
        data.name = RawText(type->GetName());
        for (int f = 0; f < CRecord::kFieldCount; ++f)
            data.fieldNames[std::size_t(f)] = RawText(type->GetFieldName(f));
        data.mask = static_cast<std::uint16_t>(type->GetMask());
        typeData.push_back(std::move(data));
    }
    for (std::int32_t i = 0; i < records.GetCount(); ++i) {
        const CRecord* record = records.GetRecordAt(i);
        if (record == nullptr || record->IsDeleted())
            continue;
        ExportRecordData data;
        data.typeUid = record->GetTypeUid();
        // The type name stays empty when the uid is zero or no longer found in the list. The
        // category below likewise stays empty when its lookup fails.
        if (const CTypeItem* type = UidIsZero(data.typeUid) ? nullptr : types.FindByUID(data.typeUid))
            data.typeName = RawText(type->GetName());
        if (const CCategoryItem* category = categories.FindByUID(record->GetCategoryUid()))
            data.category = RawText(category->GetName());
        data.icon = static_cast<std::uint16_t>(record->GetIconId());
        data.mask = static_cast<std::uint16_t>(record->GetMask());
        for (int f = 0; f < CRecord::kFieldCount; ++f) {
            data.values[std::size_t(f)] = RawText(record->GetFieldValue(f));
            data.labels[std::size_t(f)] = RawText(record->GetFieldLabelBytes(f));
        }
        data.notes = RawText(record->GetNotes());
        if (record->HasAttachment()) {
            data.attachmentName = RawText(record->GetAttachmentName());
            data.attachmentKey = RawText(record->GetAttachmentKey());
            data.attachmentId = WideToUtf8(record->GetAttachmentFileName());
            // The id is the file name less its ending, so "ab12.tfa" gives "ab12"; the import adds
            // ".tfa" again to find the file. A name of nothing but ".tfa" is kept, so the id does
            // not become empty.
            if (data.attachmentId.size() > 4 && data.attachmentId.ends_with(".tfa"))
                data.attachmentId.resize(data.attachmentId.size() - 4);
        }
        recordData.push_back(std::move(data));
    }
}

// Unlike the text collection, this keeps deleted categories, types and records, each with its
// deleted flag and modification time. Only null records are skipped.
void CTwxExporter::CollectArchiveData(const CRecordList& records, std::vector<ArchiveCategory>& categories,
                                      std::vector<ArchiveType>& types, std::vector<ArchiveRecord>& recordData,
                                      bool& allRecords) const
{
    const auto lock = m_database->Lock();
    const CCategoryList& categoryList = m_database->GetCategoryList();
    const CTypesList& typeList = m_database->GetTypesList();
    // Compares two unfiltered counts, not the records themselves. Both are taken under the lock
    // held here, so they describe the same state of the vault.
    allRecords = m_database->GetRecordList().CountMatching(kNoFilterUid, kNoFilterUid) ==
                 records.CountMatching(kNoFilterUid, kNoFilterUid);
    for (std::int32_t i = 0; i < categoryList.GetCount(); ++i) {
        const auto* category = static_cast<const CCategoryItem*>(categoryList.GetAt(i));
        categories.push_back(
            {category->GetUid(), RawText(category->GetName()), category->GetModTime(), category->IsDeleted()});
    }
    for (std::int32_t i = 0; i < typeList.GetCount(); ++i) {
        const auto* type = static_cast<const CTypeItem*>(typeList.GetAt(i));
        ArchiveType data;
        data.uid = type->GetUid();
        data.name = RawText(type->GetName());
        for (std::size_t f = 0; f < data.fieldNames.size(); ++f)
            data.fieldNames[f] = RawText(type->GetFieldName(int(f)));
        data.icon = type->GetIconId();
        data.mask = type->GetMask();
        data.modTime = type->GetModTime();
        data.deleted = type->IsDeleted();
        types.push_back(std::move(data));
    }
    for (std::int32_t i = 0; i < records.GetCount(); ++i) {
        const CRecord* record = records.GetRecordAt(i);
        if (record == nullptr)
            continue;
        ArchiveRecord data;
        data.uid = record->GetUid();
        data.categoryUid = record->GetCategoryUid();
        data.typeUid = record->GetTypeUid();
        for (std::size_t f = 0; f < data.values.size(); ++f)
            data.values[f] = RawText(record->GetFieldValue(int(f)));
        data.notes = RawText(record->GetNotes());
        data.favorite = record->IsFavorite();
        data.custom = record->HasCustomFields();
        // Own icon, mask and labels are read only for a record with custom fields; for others
        // these members keep their initial values.
        if (data.custom) {
            data.ownIcon = record->GetIconId(true);
            data.ownMask = record->GetMask(true);
            // Labels start at field 1, so ownLabels[0] holds the label of field 1 and field 0 has
            // no entry. The text export's labels start at field 0 instead.
            for (std::size_t f = 0; f < data.ownLabels.size(); ++f)
                data.ownLabels[f] = RawText(record->GetFieldLabelBytes(int(f) + 1, true));
        }
        if (record->HasAttachment()) {
            data.attachmentName = RawText(record->GetAttachmentName());
            data.attachmentKey = RawText(record->GetAttachmentKey());
            data.attachmentId = WideToUtf8(record->GetAttachmentFileName());
            if (data.attachmentId.ends_with(".tfa"))
                data.attachmentId.resize(data.attachmentId.size() - 4);
        }
        data.modTime = record->GetModTime();
        data.deleted = record->IsDeleted();
        recordData.push_back(std::move(data));
    }
}

bool CTwxExporter::WriteProtectedArchive(const CRecordList& records, std::filesystem::path& path,
                                         std::wstring_view password)
{
    if (password.empty()) {
        LogPrintf("An archive export needs a password");
        return false;
    }
    // This counts live records only, while the collected data also includes deleted ones, so
    // recordData may be longer than the number checked here.
    if (!LiveRecordsFit(records, ExportFormat::kProtectedArchive))
        return false;
    std::vector<ArchiveCategory> categories;
    std::vector<ArchiveType> types;
    std::vector<ArchiveRecord> recordData;
    bool allRecords = false;
    CollectArchiveData(records, categories, types, recordData, allRecords);

    std::string passwordBytes = ArchivePasswordBytes(password);
    // A digest with a zero byte would be cut short, which readers must then
    // take on weaker evidence: such keys are not used.
    std::string archiveKey = MakeArchiveKey();
    // The test depends on password and key together. The password is the user's and stays, so a
    // new key is drawn until the pair passes.
    while (!IsWholeArchiveCheck(passwordBytes, archiveKey))
        archiveKey = MakeArchiveKey();
    const std::string account = WideToAnsi(CAppPrefMgr::GetInstance()->GetPrefs()->GetAccountUuid());

    std::string text;
    // A starting size, not a limit; the string grows if long notes need more. With 10 types, 4
    // categories and 1000 records it is 512 + 15500 + 620 + 600000 = 616632 bytes.
    text.reserve(512 + 1550 * types.size() + 155 * categories.size() + 600 * recordData.size());
    WriteArchiveHeader(text, passwordBytes, archiveKey, account);
    // Only the header needs the password bytes, so they go at once. The archive key must stay
    // until WriteArchiveFile has used it for the icons.
    SecureClear(passwordBytes);
    std::vector<std::string> attachmentIds;
    std::vector<std::string> icons;
    ExportLimitCheck check;
    {
        // The block ends the cipher object's life as soon as the three sections are written. All
        // three calls share one check, which is tested once afterwards.
        const CBlowfish key(archiveKey);
        WriteArchiveCategories(text, key, categories, recordData, allRecords, &check);
        WriteArchiveTypes(text, key, types, recordData, allRecords, icons, &check);
        WriteArchiveRecords(text, key, recordData, attachmentIds, icons, &check);
    }
    // Must come before the values are cleared, since it reads a title and the text size from them.
    // A check.record outside the list names no record, and the title is then left empty.
    if (check.refusal != ExportRefusal::None)
        ShowExportRefusal(ExportFormat::kProtectedArchive, check,
                          check.record < recordData.size() ? recordData[check.record].values[0] : std::string(),
                          ArchiveTextSizeOf(recordData));
    const AttachmentOwners owners = OwnersOf(recordData);
    for (auto& data : recordData) {
        WipeTexts(data.values);
        SecureClear(data.notes);
        SecureClear(data.attachmentKey);
    }
    // The && keeps WriteArchiveFile from running after a refusal. The text and the key are cleared
    // only after it returns, because it reads both.
    const bool written = check.refusal == ExportRefusal::None &&
                         WriteArchiveFile(text, path, attachmentIds, archiveKey, allRecords, icons, &owners);
    SecureClear(text);
    SecureClear(archiveKey);
    return written;
}

// Writes the three text kinds only; any other, the protected archive included, returns false
// without a message.
bool CTwxExporter::WriteTextExport(const CRecordList& records, int kind, std::filesystem::path& path,
                                   const CBlowfish* key)
{
    if (kind != ExportFormat::kCsv && kind != ExportFormat::kTwx3 && kind != ExportFormat::kTwx4)
        return false;
    if (!LiveRecordsFit(records, kind))
        return false;
    std::vector<ExportRecordData> recordData;
    std::vector<ExportTypeData> typeData;
    CollectExportData(records, recordData, typeData);
    std::vector<std::string> attachmentIds;
    ExportLimitCheck check;
    std::string text = FormatTextExport(kind, recordData, typeData, key, attachmentIds, &check);
    bool written = false;
    if (check.refusal == ExportRefusal::None) {
        const AttachmentOwners owners = OwnersOf(recordData);
        written = WriteTextExportFile(kind, text, path, attachmentIds, &owners);
    }
    // The formatted text goes before a refusal is shown. The record data has to wait until after
    // it, because the message takes its title and size from there.
    SecureClear(text);
    if (check.refusal != ExportRefusal::None)
        ShowExportRefusal(kind, check,
                          check.record < recordData.size() ? recordData[check.record].values[0] : std::string(),
                          TextSizeOf(recordData));
    for (auto& data : recordData) {
        WipeTexts(data.values);
        SecureClear(data.notes);
        SecureClear(data.attachmentKey);
    }
    return written;
}

bool WriteTextExportFile(int kind, const std::string& text, std::filesystem::path& path,
                         const std::vector<std::string>& attachmentIds, const AttachmentOwners* owners)
{
    if (kind == ExportFormat::kTwx4)
        return WriteTwx4Zip(text, path, attachmentIds, owners);
    // Set before the write, so for a plain text the caller sees the name that was tried even when
    // writing fails.
    path = ExportedFilePath(kind, path);
    if (const int error = WriteFileAtomically(path, text, kExportFileMode); error != 0) {
        ReportExportCreateFailure(kind, path, error);
        return false;
    }
    return true;
}

// Gives the name an export is really written under. For the two zipped kinds "vault" and
// "vault.zip" both become "vault.zip", and "my.zip.old" becomes "my.zip.old.zip". Applying it
// again to such a result changes nothing, so a path returned by an earlier export can be reused.
std::filesystem::path ExportedFilePath(int kind, const std::filesystem::path& path)
{
    if (kind == ExportFormat::kTwx4 || kind == ExportFormat::kProtectedArchive) {
        // Only a trailing ".zip" is the archive's; an inner one is part of the name.
        std::filesystem::path stem = path;
        if (stem.extension() == ".zip")
            stem.replace_extension();
        return stem.string() + ".zip";
    }
    // A plain text under a ".zip" name would be taken for an archive and
    // fail there: the text keeps its own name.
    std::filesystem::path text = path;
    // Letter case is ignored, so "Vault.ZIP" becomes "Vault". The length test leaves a file named
    // just ".zip" alone, as cutting it would leave no name.
    if (const std::string name = path.filename().string();
        name.size() > 4 && CompareNoCaseAscii(name.substr(name.size() - 4), ".zip") == 0)
        text.replace_filename(name.substr(0, name.size() - 4));
    return text;
}

bool WriteArchiveFile(const std::string& text, std::filesystem::path& path,
                      const std::vector<std::string>& attachmentIds, std::string_view archiveKey, bool allRecords,
                      const std::vector<std::string>& icons, const AttachmentOwners* owners)
{
    const std::filesystem::path zipPath = ExportedFilePath(ExportFormat::kProtectedArchive, path);
    // Only this user can enter it; it goes with everything in it.
    errno = 0;
    // Must live until the zip is written, since the request below points at the icons inside it.
    // Every return, early or not, ends its life.
    const CPrivateFolder staging(StagingParent(zipPath), ".tw-export");
    if (staging.Path().empty()) {
        // The errno was zeroed before the folder was made, so an older error cannot be reported
        // here. If none was set, ENOENT stands in, so that the report never carries zero.
        ReportExportCreateFailure(ExportFormat::kProtectedArchive, zipPath, errno != 0 ? errno : ENOENT);
        return false;
    }
    const std::filesystem::path iconsFolder = staging.Path() / "Icons";
    if (!CopyArchiveIcons(iconsFolder, archiveKey, allRecords, icons, CAppPrefMgr::GetInstance()->GetIconsFolder()))
        return false;
    ZippedExport request;
    request.kind = ExportFormat::kProtectedArchive;
    request.zipPath = zipPath;
    request.folders = {"Files", "Icons"};
    request.attachmentIds = attachmentIds;
    request.attachmentFolder = GetAttachmentFolder();
    request.owners = owners;
    request.stagedIcons = iconsFolder;
    request.mainName = kArchiveDataName;
    request.mainText = text;
    if (!WriteZippedExport(request))
        return false;
    std::error_code ignored;
    // A failure here is ignored: the archive is already complete, and the export still counts as
    // written.
    std::filesystem::permissions(zipPath, std::filesystem::perms(kExportFileMode), ignored);
    path = zipPath;
    return true;
}
