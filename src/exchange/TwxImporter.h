#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ArchiveItems.h"
#include "exchange/Exchange.h"
#include "exchange/TextExport.h"
#include "items/Uid.h"

class CBlowfish;
class CCategoryItem;
class CDatabaseObj;
class CImportStaging;
class CRecordList;
class CTypeItem;

// Where an import puts what it brings. Staged files wait in a private folder
// under `staging`, which lies on the file system of both destinations.
struct ImportFolders {
    std::filesystem::path files;
    std::filesystem::path icons;
    std::filesystem::path staging;
    // The vault's folders from the preferences.
    static ImportFolders Current();
};

// The counters of an archive import, keyed as the import summary reads them.
namespace ImportCounter {
inline constexpr char kRecInput[] = "recInputCount";
inline constexpr char kRecAdd[] = "recAddCount";
inline constexpr char kRecUpdate[] = "recUpdateCount";
inline constexpr char kAttInput[] = "attInputCount";
inline constexpr char kAttAdd[] = "attAddCount";
inline constexpr char kAttUpdate[] = "attUpdateCount";
inline constexpr char kCatInput[] = "catInputCount";
inline constexpr char kCatAdd[] = "catAddCount";
inline constexpr char kCatUpdate[] = "catUpdateCount";
inline constexpr char kTypeInput[] = "typeInputCount";
inline constexpr char kTypeAdd[] = "typeAddCount";
inline constexpr char kTypeUpdate[] = "typeUpdateCount";
inline constexpr char kIconInput[] = "iconInputCount";
inline constexpr char kIconAdd[] = "iconAddCount";
inline constexpr char kIconUpdate[] = "iconUpdateCount";
// Damaged lines of the archive that were passed over.
inline constexpr char kSkipped[] = "skippedCount";
} // namespace ImportCounter

inline constexpr wchar_t kTwxPasswordPrompt[] = L"Enter the password for this TWX file";
inline constexpr wchar_t kStwxPasswordPrompt[] = L"Enter the password for this STWX file";
// An import whose merge could not be saved (the vault kept changing under it,
// or the file could not be written).
inline constexpr wchar_t kImportNotSavedText[] =
    L"The import could not be saved, so nothing was imported: the vault kept changing while it ran, or could not "
    L"be written. Please import the file again.";
// Type names as records name them are cut to this many characters.
inline constexpr std::size_t kImportedTypeNameLength = 31;

// Brings records from the program's own export files into a vault; lives on
// its caller's stack for one import.
//
// Each import reads and deciphers its file and asks for the password (on the
// window thread) before it touches the vault; a file import shows its
// progress and can be cancelled until its save begins; the merge and the one whole
// save then run under the vault's lock, and only after the save do the files
// it brings move into the attachments and icons folders. A failed save
// leaves the file as it was and adds no file, but the lists in memory hold
// the merge: the caller loads the vault again.
class CTwxImporter {
public:
    explicit CTwxImporter(std::shared_ptr<CDatabaseObj> database, ImportFolders folders = ImportFolders::Current());
    ~CTwxImporter();
    CTwxImporter(const CTwxImporter&) = delete;
    CTwxImporter& operator=(const CTwxImporter&) = delete;

    // The sample records the program carries.
    [[nodiscard]] bool ImportSampleData();
    // A text export held in memory; false when it is not one that can be
    // imported or the password was not given.
    [[nodiscard]] bool ImportText(std::string_view text);
    // Unpacks the sample attachment archive into a folder "data" of a
    // private folder and returns "data" (empty on failure); the caller
    // removes its parent.
    std::filesystem::path PrepareSampleFolder();
    // Kind 1 (comma-separated) or 13 (found from the file). The records
    // imported are added to `records`. True after a saved merge. With
    // `rest`, the attachment files beside the text are unpacked once the
    // password opened it, and looked for where it says.
    [[nodiscard]] bool ImportTextFile(int kind, const std::filesystem::path& path, CRecordList& records,
                                      const std::wstring& prompt, const UnpackImportRest& rest = {});
    // An unpacked protected archive (kind 15); its files and icons as above.
    [[nodiscard]] bool ImportBackupArchive(int kind, const std::filesystem::path& folder,
                                           std::map<std::string, int>& counts, std::vector<std::wstring>& texts,
                                           const std::wstring& prompt, const UnpackImportRest& rest = {});

    // The merges, with the key or archive key already made. The text's
    // attachment files are looked for in "Files" beside `sourcePath`; a text
    // of more records or type lines than an import takes is refused (607 shown).
    [[nodiscard]] bool MergeImportedRecords(int kind, std::string_view text, const CBlowfish* key,
                                            const std::filesystem::path& sourcePath, CRecordList& records);
    // Reads and deciphers every line of a text export into `lines`: false
    // (told) for a text that cannot be read whole or holds more records, or
    // more type lines, than an import takes.
    [[nodiscard]] bool ReadImportLines(int kind, std::string_view text, const CBlowfish* key,
                                       std::vector<ExportLine>& lines);
    // The lines read, merged and saved, as MergeImportedRecords does.
    [[nodiscard]] bool MergeImportedLines(int kind, std::vector<ExportLine>& lines,
                                          const std::filesystem::path& sourcePath, CRecordList& records);
    // Nothing at all for an empty item text; otherwise merges, saves and
    // removes `folder`. With `files`, the folder the files and icons lie in
    // is asked of it once the items are read, given the entries they name
    // ("Files/<id>.tfa", "Icons/<number>"); nothing from it ends the import.
    using ArchiveFiles = std::function<std::optional<std::filesystem::path>(const std::set<std::string>& named)>;
    [[nodiscard]] bool ImportArchiveData(std::string_view itemText, const std::filesystem::path& folder,
                                         std::string_view archiveKey, bool overwrite,
                                         std::map<std::string, int>& counts, std::vector<std::wstring>& texts,
                                         const ArchiveFiles& files = {});

    // Under the vault's lock: the item an archive identifier stands for.
    CCategoryItem* ResolveImportedCategory(const std::map<UID, UID>& map, const UID& archiveUid) const;
    CTypeItem* ResolveImportedType(const std::map<UID, UID>& map, const UID& archiveUid) const;
    static std::int32_t FindImportedIconId(const std::map<std::int32_t, std::int32_t>& map, std::int32_t icon);
    // `icon` when the icons folder has no "<icon>.png" and this import has
    // not given the number away, else the lowest free number from 1001.
    std::int32_t ChooseLocalIconId(std::int32_t icon) const;

private:
    struct ArchiveMerge;
    struct TextMerge;
    struct ProgressScope;
    // While a file import runs: shows how far it is, from `from` to `to`
    // percent over `total` steps (a cancellable window). False once the
    // person cancelled: the import stops before its save.
    bool ReportProgress(std::size_t done, std::size_t total, int from, int to);
    // The merges run through MergeIntoVault: off the window thread on a
    // private copy of a shared vault, which the window thread then reads again.
    // A merge the file refused because another writer committed meanwhile
    // runs again on what the file holds then, after `beforeAgain`; one never
    // saved is told to the person.
    bool MergeIntoVault(const std::function<bool()>& merge, const std::function<void()>& beforeAgain);
    bool MergeTextLines(int kind, std::vector<ExportLine>& lines, CImportStaging& staging,
                        const std::set<std::string>& stagedIds, CRecordList& records);
    bool MergeTextLinesInto(int kind, std::vector<ExportLine>& lines, CImportStaging& staging,
                            const std::set<std::string>& stagedIds, CRecordList& records);
    bool MergeArchiveItems(ArchiveItems& items, bool overwrite, CImportStaging& staging,
                           const std::set<std::int32_t>& stagedIcons, const std::set<std::string>& stagedIds,
                           std::map<std::string, int>& counts, std::vector<std::wstring>& texts);
    bool MergeArchiveItemsInto(ArchiveItems& items, bool overwrite, CImportStaging& staging,
                               const std::set<std::int32_t>& stagedIcons, const std::set<std::string>& stagedIds,
                               std::map<std::string, int>& counts, std::vector<std::wstring>& texts);
    // Sorts the lists as the preferences say and saves the whole vault.
    bool SortAndSave();
    // Before anything is read: false, told (617), when the vault's disk has
    // not the room its save takes for the records of a text of this size.
    bool VaultHasRoomFor(std::uint64_t textBytes) const;

    std::shared_ptr<CDatabaseObj> m_database;
    ImportFolders m_folders;
    std::set<std::int32_t> m_reservedIcons;
    std::wstring m_progressText; // empty: no progress is shown
    int m_shownPercent = -1;
    bool m_cancelled = false;
    bool m_saveFailed = false;
    // The files beside the import lie in a folder the import unpacked: they
    // are moved into the staging rather than copied.
    bool m_takesFiles = false;
};

// The refusals an import shows when a file passes a bound of ImportLimits.h
// or cannot be read whole. ImportTextIsWhole shows the zero byte's line and
// returns false for a text that holds one.
bool ImportTextIsWhole(std::string_view text);
void ShowImportTooManyRecords();
// Counts the lines of a text of `kind` without deciphering any: false, told,
// when it holds more records (or type lines) than an import takes.
bool ImportLinesWithinBound(int kind, std::string_view text);
// After a saved import: tells how many of its files could not be put in
// place, when any.
void TellUnplacedImportFiles(int count);
// After a saved import: the records (their titles) whose attached file the
// import file did not hold, imported without it; nothing when none.
void TellImportedWithoutFiles(const std::vector<std::wstring>& records);
inline constexpr wchar_t kImportedWithoutFilesText[] =
    L"%s records were imported without their attached files, which the import file does not hold:%s";
// Before the save: an attached file of the import could not be staged
// (`code` from CImportStaging::Stage, not ENOENT) into `folder`; tells which,
// and why (617 when the disk is full, 618 otherwise), and returns false.
bool RefuseUnstagedImportFile(const std::wstring& name, const std::filesystem::path& source,
                              const std::filesystem::path& folder, int code);

// The name of a staged attachment file and of a staged icon.
std::string StagedAttachmentName(std::string_view id);
std::string StagedIconName(std::int32_t icon);
