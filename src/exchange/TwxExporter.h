#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exchange/ProtectedArchive.h"
#include "exchange/TextExport.h"
#include "exchange/ZippedExportWriter.h"

class CBlowfish;
class CDatabaseObj;
class CRecordList;

// Writes one export of the records of a vault; lives on its caller's stack.
class CTwxExporter {
public:
    explicit CTwxExporter(std::shared_ptr<CDatabaseObj> database);

    // Kind 1, 4 or 5 (key ignored for 1). The records are copied under the
    // vault's lock, then formatted without it. For kind 5 `path` names the
    // zip written afterwards, for 1 and 4 the text (a ".zip" ending dropped). False (logged, shown) leaves any older
    // file.
    [[nodiscard]] bool WriteTextExport(const CRecordList& records, int kind, std::filesystem::path& path,
                                       const CBlowfish* key);

    // The password-protected archive at `path` (its name less a trailing
    // ".zip", plus ".zip"), which `path` then names. False (logged) on any
    // failure, an empty password included; an older file stays as it was.
    [[nodiscard]] bool WriteProtectedArchive(const CRecordList& records, std::filesystem::path& path,
                                             std::wstring_view password);

    // The plain copies the formatter works on.
    void CollectExportData(const CRecordList& records, std::vector<ExportRecordData>& recordData,
                           std::vector<ExportTypeData>& typeData) const;
    // The same for the archive; `allRecords` when `records` holds as many live
    // records as the vault.
    void CollectArchiveData(const CRecordList& records, std::vector<ArchiveCategory>& categories,
                            std::vector<ArchiveType>& types, std::vector<ArchiveRecord>& recordData,
                            bool& allRecords) const;

private:
    // The live records counted under the lock before any is deciphered:
    // false, told (616), when an import would take fewer.
    bool LiveRecordsFit(const CRecordList& records, int kind) const;

    std::shared_ptr<CDatabaseObj> m_database;
};

// The live records of `records` (counted under the vault's lock when there
// is one) against what an import takes: false, told (616) for `kind`, when
// there are more. Exports check it before they ask for a password.
[[nodiscard]] bool ExportRecordCountFits(CDatabaseObj* database, const CRecordList& records, int kind);

// The file an export of the kind (1, 4, 5, or 15 the protected archive)
// writes for the chosen `path`: a plain text drops a trailing ".zip" of any
// case, an archive is the path less a trailing ".zip", plus ".zip".
std::filesystem::path ExportedFilePath(int kind, const std::filesystem::path& path);

// Writes the text beside the path and renames it over it (mode 0600), a
// trailing ".zip" of the name dropped (and `path` changed so); for kind 5 packs it with the listed attachment files
// into the path without a trailing ".zip" plus ".zip", and sets `path` to that archive. `owners` names the record
// of an attached file that cannot be carried.
[[nodiscard]] bool WriteTextExportFile(int kind, const std::string& text, std::filesystem::path& path,
                                       const std::vector<std::string>& attachmentIds,
                                       const AttachmentOwners* owners = nullptr);
// Packs the data file, the listed attachment files (read where they lie)
// and the icons (enciphered in a private folder beside the target) into
// `path` as WriteProtectedArchive names it.
[[nodiscard]] bool WriteArchiveFile(const std::string& text, std::filesystem::path& path,
                                    const std::vector<std::string>& attachmentIds, std::string_view archiveKey,
                                    bool allRecords, const std::vector<std::string>& icons,
                                    const AttachmentOwners* owners = nullptr);
