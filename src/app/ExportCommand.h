#pragma once

#include <filesystem>
#include <functional>

class CRecordList;

// The export command's dialog texts.
inline constexpr wchar_t kExportTwxTitle[] = L"Export as TWX / STWX...";
inline constexpr wchar_t kExportTwxFilter[] =
    L"Tarnwick STWX File (*.stwx.zip)|*.stwx.zip|Tarnwick TWX File (*.twx, *.zip)|*.twx;*.twx.zip|";

// Asked when the file an export writes is not the one chosen (".zip" added
// or dropped) and exists already.
inline constexpr wchar_t kExportReplaceQuestion[] = L"%s already exists.\nDo you want to replace it?";

// A file name longer than nine characters whose last nine are exactly
// ".stwx.zip" names a protected archive.
bool IsProtectedArchivePath(const std::filesystem::path& path);

// Asks for the archive's password in the export password dialog (nothing
// happens on Cancel), writes the archive through the exchange and tells the
// outcome.
// True when it was written; `path` then names the file.
bool ExportProtectedArchive(const CRecordList& records, std::filesystem::path& path);

// The comma-separated export, unenciphered; tells the outcome. Each export
// asks before it replaces a file other than the one chosen, and its success
// message names the file written.
bool ExportCsvToFile(const CRecordList& records, std::filesystem::path& path);

// The export to a file the person chose: a protected archive for an archive
// name, else the TWX text export (version 4.0 with attachments when the
// export password dialog's box is checked, else 3.0). Tells the outcome.
bool ExportRecordsToFile(const CRecordList& records, std::filesystem::path& path);

// The Backup command's outcome, told once: done (50), or the general failure
// unless the writer told the person why already (no room, a record's file).
bool RunBackupCommand(const std::function<bool()>& makeBackup);
