#pragma once

#include <filesystem>

class CRecordList;

// The export command's dialog texts.
inline constexpr wchar_t kExportTwxTitle[] = L"Export as TWX / STWX...";
inline constexpr wchar_t kExportTwxFilter[] =
    L"Tarnwick STWX File (*.stwx.zip)|*.stwx.zip|Tarnwick TWX File (*.twx, *.zip)|*.twx;*.twx.zip|";
inline constexpr wchar_t kExportStwxCaption[] = L"Export STWX";
inline constexpr wchar_t kExportStwxPrompt[] = L"Enter a password for this STWX file.";

// A file name longer than nine characters whose last nine are exactly
// ".stwx.zip" names a protected archive.
bool IsProtectedArchivePath(const std::filesystem::path& path);

// Asks for the archive's password (nothing happens on Cancel), writes the
// archive through the exchange and tells the outcome (an empty password is
// refused there).
// True when it was written; `path` then names the file.
bool ExportProtectedArchive(const CRecordList& records, std::filesystem::path& path);

// The export to a file the person chose: a protected archive for an archive
// name, else the TWX text export (version 4.0 with attachments when the
// export password dialog's box is checked, else 3.0). Tells the outcome.
bool ExportRecordsToFile(const CRecordList& records, std::filesystem::path& path);
