#include "exchange/TwxExporter.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PathNames.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "platform/utility/AppUtility.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr mode_t kExportFileMode = 0600;

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

void ReportCreateFailure(const std::filesystem::path& path, int error)
{
    LogPrintf("Failed to create TWX file : %s - %s ", path.string().c_str(), ErrorText(error).c_str());
    GetUIServices()->ShowMessageText(L"Failed to create tWX.\nReason: " + Utf8ToWide(ErrorText(error)), {},
                                     UIButtons::Ok);
}

// A folder only this user can enter, removed with everything in it.
class CPrivateStagingFolder {
public:
    CPrivateStagingFolder()
    {
        std::filesystem::path base = GetTempFolder();
        std::error_code ignored;
        if (base.empty() || !std::filesystem::is_directory(base, ignored))
            base = std::filesystem::temp_directory_path(ignored);
        std::string pattern = (base / "tw-export-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        else
            m_error = errno;
    }
    ~CPrivateStagingFolder()
    {
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    CPrivateStagingFolder(const CPrivateStagingFolder&) = delete;
    CPrivateStagingFolder& operator=(const CPrivateStagingFolder&) = delete;

    const std::filesystem::path& Path() const { return m_folder; }
    int Error() const { return m_error; }

private:
    std::filesystem::path m_folder;
    int m_error = 0;
};

bool WriteZippedExport(const std::string& text, std::filesystem::path& path,
                       const std::vector<std::string>& attachmentIds)
{
    // Only a trailing ".zip" is the archive's; an inner one is part of the name.
    std::filesystem::path textPath = path;
    if (textPath.extension() == ".zip")
        textPath.replace_extension();
    const std::filesystem::path zipPath = textPath.string() + ".zip";

    CPrivateStagingFolder staging;
    if (staging.Path().empty()) {
        ReportCreateFailure(zipPath, staging.Error());
        return false;
    }
    const std::filesystem::path stagingFolder = staging.Path() / textPath.filename();
    if (const int error = CreateDirectoryPath(stagingFolder / "Files", kPrivateFolderMode); error != 0) {
        ReportCreateFailure(stagingFolder, error);
        return false;
    }
    if (!CopyAttachmentFiles(attachmentIds, GetAttachmentFolder(), stagingFolder / "Files"))
        return false;
    if (const int error = WriteFileAtomically(stagingFolder / textPath.filename(), text, kExportFileMode); error != 0) {
        ReportCreateFailure(stagingFolder / textPath.filename(), error);
        return false;
    }
    if (!CAppUtility::GetInstance().CreateBackupZip(stagingFolder, zipPath)) {
        LogPrintf("Failed to zip the export %s", zipPath.string().c_str());
        return false;
    }
    std::error_code ignored;
    std::filesystem::permissions(zipPath, std::filesystem::perms(kExportFileMode), ignored);
    path = zipPath;
    return true;
}

std::string RawText(const UserBytes& bytes)
{
    return bytes.GetRaw();
}

} // namespace

CTwxExporter::CTwxExporter(std::shared_ptr<CDatabaseObj> database) : m_database(std::move(database)) {}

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
            if (data.attachmentId.size() > 4 && data.attachmentId.ends_with(".tfa"))
                data.attachmentId.resize(data.attachmentId.size() - 4);
        }
        recordData.push_back(std::move(data));
    }
}

bool CTwxExporter::WriteTextExport(const CRecordList& records, int kind, std::filesystem::path& path,
                                   const CBlowfish* key)
{
    if (kind != ExportFormat::kCsv && kind != ExportFormat::kTwx3 && kind != ExportFormat::kTwx4)
        return false;
    std::vector<ExportRecordData> recordData;
    std::vector<ExportTypeData> typeData;
    CollectExportData(records, recordData, typeData);
    std::vector<std::string> attachmentIds;
    std::string text = FormatTextExport(kind, recordData, typeData, key, attachmentIds);
    const bool written = WriteTextExportFile(kind, text, path, attachmentIds);
    SecureClear(text);
    for (auto& data : recordData) {
        for (auto& value : data.values)
            SecureClear(value);
        SecureClear(data.notes);
        SecureClear(data.attachmentKey);
    }
    return written;
}

bool WriteTextExportFile(int kind, const std::string& text, std::filesystem::path& path,
                         const std::vector<std::string>& attachmentIds)
{
    if (kind == ExportFormat::kTwx4)
        return WriteZippedExport(text, path, attachmentIds);
    if (const int error = WriteFileAtomically(path, text, kExportFileMode); error != 0) {
        ReportCreateFailure(path, error);
        return false;
    }
    return true;
}

bool CopyAttachmentFiles(const std::vector<std::string>& attachmentIds, const std::filesystem::path& attachmentFolder,
                         const std::filesystem::path& filesFolder)
{
    if (const int error = CreateDirectoryPath(filesFolder, kPrivateFolderMode); error != 0) {
        LogPrintf("Cannot create %s: %s", filesFolder.string().c_str(), ErrorText(error).c_str());
        return false;
    }
    for (const auto& id : attachmentIds) {
        const std::filesystem::path source = attachmentFolder / (id + ".tfa");
        if (!FileExists(source)) {
            LogPrintf("Attachment file %s is missing; exported without it", source.string().c_str());
            continue;
        }
        std::error_code error;
        std::filesystem::copy_file(source, filesFolder / source.filename(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            LogPrintf("Cannot copy %s: %s", source.string().c_str(), error.message().c_str());
            return false;
        }
    }
    return true;
}
