#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/LegacyDatabase.h"

class CDatabaseObj;
class CRecord;

// Why a conversion did or did not write a new vault.
enum class Version7Result {
    Imported,           // the new vault was saved
    NoLegacyDatabase,   // no old database file was found
    LegacyEmpty,        // the old file holds no items
    LegacyUnreadable,   // the old file is damaged or cannot be read (see the reader's code)
    WrongPassword,      // the password does not open the old file
    NoMasterPassword,   // no master password to encipher the new texts with
    NoTarget,           // there is no database path
    TargetHoldsRecords, // the vault already holds records; it is left alone
    TargetUnreadable,   // the vault file cannot be read, so nothing is risked on it
    DatabaseLocked,     // the database mutex was not obtained
    SaveFailed,         // the save was rolled back; the vault is as it was
};
const char* DescribeVersion7Result(Version7Result result);

// Converts the previous generation's database into a new vault, once, on the
// first start on a machine.
//
// Nothing is written unless there is something to convert and the vault holds
// no records: an old file that is missing, empty, damaged or opened with the
// wrong password, and a vault that already holds records, all leave the vault
// file as it was. Categories and types that a vault without records holds are
// replaced by the converted ones. The new vault is written in one transaction.
class CVersion7Importer {
public:
    // Empty folders stand for the user's Documents folder and the current
    // database path.
    explicit CVersion7Importer(std::filesystem::path documentsFolder = {}, std::filesystem::path targetFile = {});

    // Converts the old database found under the Documents folder into the
    // vault file. `password` is the 8-bit master password, the key of the old
    // file too. True once the new vault was saved.
    [[nodiscard]] bool ImportDatabase(std::string_view password);
    // The same from a given old file; the reason of the outcome.
    [[nodiscard]] Version7Result ImportFile(const std::filesystem::path& legacyFile, std::string_view password);

    // Copies the old data folder's "Files" (attachments, named by DUID) and
    // "Icons" beside the vault file, replacing files of the same name. Meant
    // for after a successful conversion: the converted records keep their
    // DUIDs, so their attachment files match again. A missing old folder is
    // skipped. 0 or the errno value of the first failure.
    [[nodiscard]] int CopyLegacyFolders();

    // The previous generation's current user and that user's data folder, as
    // its preferences file records them; empty when it records none.
    std::wstring ReadCurrentUser() const;
    std::wstring ReadUserDirectory() const;

    // The outcome of the last conversion, and the reader's code when the old
    // file could not be loaded.
    Version7Result GetLastResult() const { return m_lastResult; }
    int GetLastLoadCode() const { return m_lastLoadCode; }

    std::filesystem::path GetDocumentsFolder() const;
    std::filesystem::path GetTargetFile() const;

private:
    Version7Result Finish(Version7Result result);
    // Takes the old database and destroys it, with its deciphered texts, once
    // they are converted.
    Version7Result WriteVault(std::unique_ptr<TWKDB7::CDatabaseObj7> old, const std::filesystem::path& target);

    std::filesystem::path m_documentsFolder;
    std::filesystem::path m_targetFile;
    Version7Result m_lastResult = Version7Result::NoLegacyDatabase;
    int m_lastLoadCode = TWKDB7::kLoadOk;
};

// Fills the empty vault's lists from a loaded old database: categories and
// types in the old lists' order, records in the order the record list's
// default order gives them. The caller saves. Needs a master password:
// false without one (the lists may then hold part of the old database).
[[nodiscard]] bool ConvertLegacyDatabase(const TWKDB7::CDatabaseObj7& old, CDatabaseObj& vault);

// Orders records as inserting them one by one, in the given order, with
// CRecordList::InsertSorted into a list in its default order does (by
// description ignoring ASCII case, then exactly; a later record before the
// ones it ties with), deciphering each description once. `descriptions`
// holds the records' descriptions as UTF-8, in the same order.
void SortRecordsAsInserted(std::vector<CRecord*>& records, std::vector<std::string>& descriptions);

// The old reader wired to the shared services: the named database mutex around
// its load and new identifiers for records of files that carry none.
std::unique_ptr<TWKDB7::CDatabaseObj7> NewLegacyDatabase(const std::filesystem::path& vaultFile);
std::shared_ptr<TWKDB7::ILoadLock> MakeDatabaseMutexLoadLock(const std::filesystem::path& vaultFile);
