#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UIServices.h"

class CBlowfish;
class CRecord;
class CRecordList;

// Kinds of text export.
enum class TextExportKind { Csv = 1, Twx3 = 4, Twx4Zip = 5 };

// What the export password dialog gives after OK.
struct ExportPasswordChoice {
    std::wstring password; // the caller wipes it after use
    bool includeAttachments = false;
};

// What the password prompt of a protected archive gives after OK.
struct ArchivePasswordAnswer {
    std::wstring password;  // the caller wipes it after use
    bool overwrite = false; // "Overwrite same records"
};

// How an importer asks for the password of a file it reads: the typed text
// or nothing when the person cancels. The importer calls it on the window
// thread and checks the password itself, asking again after a refusal.
class IImportPasswordPrompt {
public:
    virtual ~IImportPasswordPrompt() = default;
    virtual std::optional<std::wstring> AskImportPassword(const std::wstring& prompt) = 0;
    // A protected archive's password; "Overwrite same records" is offered
    // only for an archive of the same account, unticked. By default the
    // password prompt and then, for the same account, a Yes/No question.
    virtual std::optional<ArchivePasswordAnswer> AskArchivePassword(const std::wstring& prompt, bool sameAccount);

    // The importer's check of a typed password: 0 accepts it, else the
    // message that tells why not.
    using PasswordCheck = std::function<int(std::wstring_view password, bool overwrite)>;
    // The same questions for a prompt whose dialog can stay open: it checks
    // there, tells a refusal and lets the person try again. By default the
    // forms above; the importer checks whatever a prompt hands back.
    virtual std::optional<std::wstring> AskCheckedPassword(const std::wstring& prompt, const PasswordCheck& check);
    virtual std::optional<ArchivePasswordAnswer> AskCheckedArchivePassword(const std::wstring& prompt, bool sameAccount,
                                                                           const PasswordCheck& check);
};

inline constexpr wchar_t kOverwriteSameRecordsQuestion[] =
    L"This file comes from your own account. Overwrite same records?";

// The rest of an import archive beyond the file that holds its records,
// unpacked only once the password opened that file, so that none of its
// attachment files is written before: the folder that stands for the one
// the records' file lies in, or nothing (the refusal told already). Only the
// entries `named` takes are unpacked, by their names relative to that folder
// ("Files/1a2b.tfa"): those a record or icon of the file names (all when it
// is empty).
using ImportEntryFilter = std::function<bool(const std::string& name)>;
using UnpackImportRest = std::function<std::optional<std::filesystem::path>(const ImportEntryFilter& named)>;

// The exports, imports and their dialogs that the windows call. Imports and
// the dialogs they show run on the import worker; dialogs are owned by
// `parent` (a registered window, or 0 for the main frame).
class IExchange {
public:
    virtual ~IExchange() = default;

    // The comma-separated or a text export, enciphered line by line with
    // `key` when one is given.
    [[nodiscard]] virtual bool WriteTextExport(const CRecordList& records, TextExportKind kind,
                                               std::filesystem::path& path, const CBlowfish* key) = 0;
    // The password-protected archive; on success `path` names the file written.
    [[nodiscard]] virtual bool WriteProtectedArchive(const CRecordList& records, std::filesystem::path& path,
                                                     std::wstring_view password) = 0;
    // A text export (its version found from the file), merged and saved; the
    // imported records are added to `records`. `prompt` asks for a password.
    // `rest`, when given, unpacks the attachment files of a zipped export
    // once the password opened the text.
    [[nodiscard]] virtual bool ImportTextFile(int kind, const std::filesystem::path& path, CRecordList& records,
                                              const std::wstring& prompt, const UnpackImportRest& rest) = 0;
    // An unpacked protected archive: counts per kind and the descriptions
    // of the records added or updated. `rest`, when given, unpacks its
    // attachment files and icons once the password opened its data file.
    [[nodiscard]] virtual bool ImportBackupArchive(int kind, const std::filesystem::path& folder,
                                                   std::map<std::string, int>& counts, std::vector<std::wstring>& items,
                                                   const std::wstring& prompt, const UnpackImportRest& rest) = 0;
    // The sample records the program carries.
    [[nodiscard]] virtual bool ImportSampleData() = 0;
    // The export password dialog; nothing when cancelled.
    virtual std::optional<ExportPasswordChoice> AskExportPassword(UIWindowId parent, bool archiveMode) = 0;
    // Lists the duplicates found; true when the person wants them deleted.
    virtual bool ConfirmDuplicates(UIWindowId parent, const std::vector<const CRecord*>& records) = 0;
    virtual void ShowImportSummary(UIWindowId parent, const std::map<std::string, int>& counts,
                                   const std::vector<std::wstring>& items) = 0;
};

inline constexpr wchar_t kDuplicateRecordsCaption[] = L"Duplicate Records";
// "<count> duplicate item(s) found. Do you want to delete these item(s)?"
std::wstring DuplicateCountText(std::size_t count);

// Process-wide, installed at start-up. Until the program installs others,
// exchange says it is not available yet and the import password is asked in
// the plain password prompt of the UI services.
void InstallExchange(std::shared_ptr<IExchange> exchange);
std::shared_ptr<IExchange> GetExchange();
void InstallImportPasswordPrompt(std::shared_ptr<IImportPasswordPrompt> prompt);
std::shared_ptr<IImportPasswordPrompt> GetImportPasswordPrompt();
