#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/UIServices.h"

class CDatabaseObj;
class CRecordList;
struct MailUploadRequest;

// The file dialogs of the commands; the window library installs the real
// ones, tests a script.
class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    // `path` receives the chosen file; false when cancelled.
    virtual bool ChooseFile(bool open, const std::wstring& title, const std::wstring& filter,
                            std::filesystem::path& path, const std::filesystem::path& initialFolder) = 0;
};

inline constexpr wchar_t kExportCsvTitle[] = L"Export as CSV...";
inline constexpr wchar_t kExportCsvFilter[] = L"Tarnwick CSV File (*.csv)|*.csv|";
inline constexpr wchar_t kImportTwxTitle[] = L"Select TWX / STWX file to import...";
inline constexpr wchar_t kImportTwxFilter[] =
    L"Tarnwick STWX File (*.stwx.zip)|*.stwx.zip|Tarnwick TWX File (*.twx, *.zip)|*.twx;*.twx.zip|";
inline constexpr wchar_t kImportCsvTitle[] = L"Select CSV file to import...";
inline constexpr wchar_t kImportCsvFilter[] = L"Tarnwick CSV Files (*.csv)|*.csv|";
inline constexpr wchar_t kStwxImportPrompt[] = L"Enter the password for this STWX file";
inline constexpr wchar_t kTwxImportPrompt[] = L"Enter the password for this TWX file";
// An import archive beyond a bound of what it may unpack: the archive's name,
// then which bound.
inline constexpr wchar_t kImportBeyondBoundText[] = L"The import file %s was not imported: %s. Nothing was imported.";
inline constexpr wchar_t kMailOfferText[] = L"Do you want to email this file to %s?";
inline constexpr wchar_t kMailSubject[] = L"Tarnwick backup file";
// The sender the service names in the mail it sends.
inline constexpr wchar_t kMailSender[] = L"noreply@fernhollow.com";
inline constexpr wchar_t kImportBusyText[] = L"An import is still running. Please wait until it has finished.";
inline constexpr wchar_t kImportAfterStepText[] =
    L"The import was not started: the master password is being changed. Please import again when it has finished.";
inline constexpr wchar_t kImportCopyFailedText[] =
    L"The import was not started: a copy of your records could not be made first.";

// Import kinds.
inline constexpr int kImportCsvKind = 1;
inline constexpr int kImportTwxKind = 13;
inline constexpr int kImportArchiveKind = 15;

// What the commands ask of the main window. They run on the window thread
// (the import worker posts them), except deleteDuplicates, which runs the
// duplicate removal on the import worker.
struct ExchangeFrameHooks {
    UIWindowId parent = 0;
    std::function<void(bool busy)> setBusy;
    std::function<void()> sendChanges;
    std::function<void()> refresh; // the record list again, selection by DUID
    std::function<void()> deleteDuplicates;
};

// What an export is for beyond the file: an export made before an erase
// refuses a file the erase would remove, and reports where it wrote.
struct ExportTarget {
    bool outsideLocalData = false;
    std::filesystem::path* written = nullptr;
};

// Export of `records` (kind 1 comma-separated, 5 TWX or archive): the file
// dialog, the password, the writer and its message, then for a protected
// archive the offer to mail it. True when a file was written.
bool ExportRecords(int kind, const CRecordList& records, IFileChooser& chooser, const ExportTarget& target = {});

// Mails an exported file through the cloud client on a tracked worker;
// false when one is still running.
bool StartMailUpload(MailUploadRequest request);

// How a chosen import file is read: the kind (a protected archive by its
// name), and whether it is unpacked, which its bytes decide (`zipBytes`: it
// begins as a zip archive does), with the folder name it unpacks under.
struct ImportPlan {
    int kind = 0;
    bool unpack = false;
    std::wstring folderName; // the file name less its last extension
};
ImportPlan PlanImport(const std::filesystem::path& chosen, int kind, bool zipBytes);
// Whether the file begins as a zip archive does; nothing when it cannot be read.
std::optional<bool> BeginsAsZip(const std::filesystem::path& path);
// The file a text import reads from an unpacked archive: the last ".twx"
// entry, else the archive's name less ".zip" with ".twx" added.
std::filesystem::path ImportFileInFolder(const std::filesystem::path& folder, const std::wstring& archiveName,
                                         const std::vector<std::string>& entries);

// Whether an unpacked import archive holds the file its import reads
// (`wanted`, "data.stwx" for a protected archive): 0, or the message that
// says what it holds instead: a protected archive chosen under another
// name, or no such file.
int MissingImportEntry(int kind, const std::string& wanted, const std::vector<std::string>& entries);

// The import command: refused while an import runs; the dialog, the unpack
// of a zip into a private folder (each refusal told by its own message), the
// copy of the vault, then the import worker, which has the vault for its
// whole length (a restore marks every item deleted in the copy it merges
// into and saves whole). False when nothing was started.
bool ImportRecords(int kind, bool restore, IFileChooser& chooser, const ExchangeFrameHooks& hooks);

// A restore of an earlier version kept a marker beside the vault while the
// file held every record marked deleted. One found at start-up means such a
// restore was cut off: the copy from before it goes back in place and the
// marker goes. True when there was nothing to recover or the copy is back.
std::filesystem::path FileRestoreMarkerPath(const CDatabaseObj& vault);
[[nodiscard]] bool RecoverUnfinishedFileRestore(CDatabaseObj& vault);
