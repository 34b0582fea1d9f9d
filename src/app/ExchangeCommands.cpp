#include "app/ExchangeCommands.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <map>

#include "app/AccountCommands.h"
#include "app/ExportCommand.h"
#include "controls/StringTable.h"
#include "controls/WorkerRegistry.h"
#include "cloud/CloudClient.h"
#include "cloud/RequestFrame.h"
#include "exchange/Exchange.h"
#include "exchange/ImportLimits.h"
#include "exchange/ImportStaging.h"
#include "exchange/ProtectedArchive.h"
#include "exchange/TextFields.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PathNames.h"
#include "platform/PrivateFolder.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace fs = std::filesystem;

namespace {

constexpr int kImportReadFailedMessage = 43;
constexpr std::wstring_view kArchiveSuffix = L".stwx.zip";

UIAnswer AskText(const std::wstring& text, UIButtons buttons)
{
    return GetUIServices()->ShowMessageText(text, std::wstring(kApplicationTitle), buttons);
}

// Tells why the part `what` of an import archive was not unpacked into
// `folder`.
void ShowUnzipRefusal(UnzipFailure failure, const std::string& error, const fs::path& folder, const UnzipRoom& room,
                      const std::wstring& what, const fs::path& zip)
{
    switch (failure) {
    case UnzipFailure::NoRoom: {
        const std::optional<std::uint64_t> free = room.free ? room.free : FreeSpaceOf(folder);
        ShowTableMessage(kMsgImportNoRoom,
                         {PathToWide(folder), what, GroupedNumber(room.needed != 0 ? room.needed : room.declared),
                          free ? GroupedNumber(*free) : std::wstring(L"no")});
        return;
    }
    case UnzipFailure::NotZip:
        ShowTableMessage(kMsgImportNotZip);
        return;
    case UnzipFailure::Damaged:
        ShowTableMessage(kMsgImportDamagedZip);
        return;
    case UnzipFailure::UnsafeEntry:
        ShowTableMessage(kMsgImportUnsafeEntry, {Utf8ToWide(error)});
        return;
    case UnzipFailure::TooLarge: {
        // Names the archive and the bound it passed.
        std::wstring text = kImportBeyondBoundText;
        text.replace(text.find(L"%s"), 2, PathToWide(zip.filename()));
        text.replace(text.find(L"%s"), 2, Utf8ToWide(error));
        (void)AskText(text, UIButtons::Ok);
        return;
    }
    default:
        ShowTableMessage(kImportReadFailedMessage);
        return;
    }
}

// A hook of the main window, run later on the window thread.
template <typename Hook, typename... Args> void PostHook(const Hook& hook, Args... args)
{
    if (hook)
        GetDispatcher()->Post([hook, args...] { hook(args...); });
}

void OfferMail(const fs::path& file)
{
    // The file leaves the computer: only an enciphered archive, and only
    // over an encrypted connection.
    if (!BuildEndpointUrl("mailtwx.php", "").starts_with("https://"))
        return;
    const std::wstring email = CAppPrefMgr::GetInstance()->GetPrefs()->GetAccountEmail();
    if (email.empty())
        return;
    std::wstring question = kMailOfferText;
    question.replace(question.find(L"%s"), 2, email);
    if (AskText(question, UIButtons::YesNo) != UIAnswer::Yes)
        return;
    if (!StartMailUpload({kMailSender, email, file, kMailSubject, kMailSubject}))
        LogPrintf("Mail upload not started: one is still running");
}

// The restore's marker goes once the vault is whole again.
void RemoveFileRestoreMarker(const CDatabaseObj& database)
{
    std::error_code error;
    if (!fs::remove(FileRestoreMarkerPath(database), error) && error)
        LogPrintf("Restore: the marker could not be removed: %s", error.message().c_str());
}

struct ImportRequest {
    int kind = 0;
    fs::path path; // the file, or for an archive its unpacked folder
    std::shared_ptr<CImportFolder> unpacked;
    // The attachments and icons, on the disk they go to.
    std::shared_ptr<CImportFolder> unpackedRest;
    UnpackImportRest rest; // what an archive holds beside that file
    bool restore = false;
};

// Unpacks every entry of `zip` but the file already read into `into` (a
// fresh folder), checked again as a whole; the folder that stands for the
// one the file lay in.
UnpackImportRest RestOfArchive(const fs::path& zip, const fs::path& into, const std::string& wanted,
                               const fs::path& wantedFolder, std::uint64_t reserve)
{
    return [=](const ImportEntryFilter& named) -> std::optional<fs::path> {
        const std::string prefix = wantedFolder.empty() ? std::string() : wantedFolder.generic_string() + "/";
        // Folders carry no bytes; files only where the records' file lies
        // and as its records name them.
        const auto unpacks = [&](const std::string& name) {
            if (name == wanted || name.ends_with('/'))
                return name != wanted;
            if (!name.starts_with(prefix))
                return false;
            return !named || named(name.substr(prefix.size()));
        };
        std::string error;
        UnzipFailure failure = UnzipFailure::Local;
        UnzipRoom room;
        SafeUnzipLimits limits = ImportUnzipLimits();
        limits.reserve = reserve;
        if (!SafeUnzip(zip, into, limits, error, nullptr, &failure, &room, unpacks)) {
            LogPrintf("Import: the archive's other files were not unpacked: %s", error.c_str());
            ShowUnzipRefusal(failure, error, into.parent_path().parent_path(), room, kImportRestAndRecordsShownText,
                             zip);
            return std::nullopt;
        }
        return wantedFolder.empty() ? into : into / wantedFolder;
    };
}

// How an import ended. An importer that fails saves nothing: it merges into
// a copy of the vault that is saved whole or not at all (a restore too, its
// marks included).
enum class ImportEnd { Imported, SavedNothingToShow, Failed };

// Reads the import.
ImportEnd Import(const ImportRequest& request, const ExchangeFrameHooks& hooks)
{
    const auto exchange = GetExchange();
    if (request.kind == kImportArchiveKind) {
        std::map<std::string, int> counts;
        std::vector<std::wstring> items;
        // The importer takes the vault's lock itself.
        if (!exchange->ImportBackupArchive(request.kind, request.path, counts, items, kStwxImportPrompt, request.rest))
            return ImportEnd::Failed;
        (void)GetDispatcher()->InvokeAndWait([&] { exchange->ShowImportSummary(hooks.parent, counts, items); });
        return ImportEnd::Imported;
    }
    // Copies of the imported records: the vault's own change on the window
    // thread once the import is saved.
    CItemOwner owner;
    CRecordList records;
    records.SetOwner(&owner);
    if (!exchange->ImportTextFile(request.kind, request.path, records, kTwxImportPrompt, request.rest))
        return ImportEnd::Failed;
    std::vector<std::wstring> names;
    for (std::int32_t i = 0; i < records.GetCount(); ++i)
        if (const CRecord* record = records.GetRecordAt(i))
            names.push_back(record->GetFieldDisplayText(0, false));
    if (names.empty())
        return ImportEnd::SavedNothingToShow;
    (void)GetDispatcher()->InvokeAndWait([&] { exchange->ShowImportSummary(hooks.parent, {}, names); });
    if (hooks.deleteDuplicates)
        hooks.deleteDuplicates();
    return ImportEnd::Imported;
}

void RunImport(const ImportRequest& request, const ExchangeFrameHooks& hooks, std::shared_ptr<CDatabaseObj> database)
{
    PostHook(hooks.setBusy, true);
    const CDatabaseWork work = database->BeginWork();
    ImportEnd end = ImportEnd::Failed;
    // The vault is the import's from here to its save: syncs that come
    // meanwhile are skipped, and the one it ends with follows.
    CLongStep step;
    if (!work) {
        LogPrintf("Import: the vault was released before the import");
    } else if (!(step = database->BeginLongStep(request.restore ? "a restore" : "an import", request.restore))) {
        (void)AskText(kImportAfterStepText, UIButtons::Ok);
    } else {
        // An importer's fault ends the import like a failure and the window
        // is freed.
        try {
            end = Import(request, hooks);
        } catch (const std::exception& error) {
            LogPrintf("Import: stopped by an error: %s", error.what());
        } catch (...) {
            LogPrintf("Import: stopped by an error");
        }
    }
    const bool stepRan = static_cast<bool>(step);
    step.End();
    if (stepRan && end == ImportEnd::Failed)
        LogPrintf("Import: failed or cancelled; the sync it put off follows all the same");
    if (stepRan)
        // The sync a skipped one was promised, whatever the step's end
        // (saved, cancelled, failed): it receives before it sends.
        PostHook(hooks.sendChanges);
    if (work)
        // Nothing of a failed import or restore reached the file; the copy
        // from before it is not put back, since the file may since hold
        // another writer's commit that the copy lacks.
        PostHook(hooks.refresh);
    PostHook(hooks.setBusy, false);
}

// The folder on the data folder's own disk where an archive's attachments
// and icons are unpacked: moved from there into the vault's folders, they
// need no second copy's room. The temporary folder stands in without one.
std::shared_ptr<CImportFolder> MakeRestFolder()
{
    const auto prefMgr = CAppPrefMgr::GetInstance();
    fs::path parent = prefMgr->GetDataFolder();
    std::error_code ignored;
    if (parent.empty() || !fs::is_directory(parent, ignored))
        parent = prefMgr->GetTempFolder();
    return std::make_shared<CImportFolder>(parent, kImportUnpackPrefix);
}

// Unpacks the file that the password opens into a fresh private folder of
// our own and plans the rest of the archive for after it; false, told, when
// the archive is refused. Entries that would leave the folder refuse it
// whole. Every entry, and the room for all of them where each goes, is
// checked before anything is written.
bool UnpackImportFile(const fs::path& chosen, const ImportPlan& plan, ImportRequest& request)
{
    const auto prefMgr = CAppPrefMgr::GetInstance();
    std::error_code made;
    fs::create_directories(prefMgr->GetTempFolder(), made);
    request.unpacked = std::make_shared<CImportFolder>(prefMgr->GetTempFolder(), kImportDataPrefix);
    request.unpackedRest = MakeRestFolder();
    const fs::path folder = request.unpacked->Path() / WideToPath(plan.folderName);
    std::vector<std::string> entries;
    std::string error;
    UnzipFailure failure = UnzipFailure::Local;
    UnzipRoom room;
    const auto refuse = [&](const fs::path& where, const std::wstring& what) {
        LogPrintf("Import: the archive was not unpacked: %s", error.c_str());
        ShowUnzipRefusal(failure, error, where, room, what, chosen);
        return false;
    };
    if (request.unpacked->Path().empty() || request.unpackedRest->Path().empty()) {
        error = "no private folder to unpack into";
        return refuse(prefMgr->GetTempFolder(), kImportFileShownText);
    }
    if (!CheckSafeZip(chosen, {}, ImportUnzipLimits(), error, entries, failure, room))
        return refuse(prefMgr->GetTempFolder(), kImportFileShownText);
    request.path =
        plan.kind == kImportArchiveKind ? folder : ImportFileInFolder(folder, PathToWide(chosen.filename()), entries);
    const std::string wanted = plan.kind == kImportArchiveKind
                                   ? std::string(kArchiveDataName)
                                   : request.path.lexically_relative(folder).generic_string();
    if (const int refusal = MissingImportEntry(plan.kind, wanted, entries); refusal != 0) {
        ShowTableMessage(refusal, {Utf8ToWide(wanted)});
        return false;
    }
    const auto isWanted = [&](const std::string& name) { return name == wanted; };
    const auto isRest = [&](const std::string& name) { return name != wanted; };
    // The vault's growth is asked with the files, where both go, before a
    // byte is unpacked: a save that finds the disk full would come last.
    if (!CheckSafeZip(chosen, prefMgr->GetTempFolder(), ImportUnzipLimits(), error, entries, failure, room, isWanted))
        return refuse(prefMgr->GetTempFolder(), kImportFileShownText);
    std::error_code sized;
    const auto vault = PeekCurrentDatabase();
    const std::uintmax_t vaultBytes = vault ? fs::file_size(vault->GetPath(), sized) : 0;
    SafeUnzipLimits restLimits = ImportUnzipLimits();
    restLimits.reserve = VaultGrowthRoom(room.needed, sized ? 0 : vaultBytes);
    if (!CheckSafeZip(chosen, request.unpackedRest->Path(), restLimits, error, entries, failure, room, isRest))
        return refuse(request.unpackedRest->Path().parent_path(), kImportRestAndRecordsShownText);
    // Only the file that the password opens now; the rest once it has.
    if (!SafeUnzip(chosen, folder, ImportUnzipLimits(), error, nullptr, &failure, &room, isWanted))
        return refuse(prefMgr->GetTempFolder(), kImportFileShownText);
    request.rest = RestOfArchive(chosen, request.unpackedRest->Path() / "rest", wanted,
                                 plan.kind == kImportArchiveKind ? fs::path() : fs::path(wanted).parent_path(),
                                 restLimits.reserve);
    return true;
}

} // namespace

bool ExportRecords(int kind, const CRecordList& records, IFileChooser& chooser, const ExportTarget& target)
{
    const bool csv = kind == static_cast<int>(TextExportKind::Csv);
    fs::path path;
    for (;;) {
        if (!chooser.ChooseFile(false, csv ? kExportCsvTitle : kExportTwxTitle,
                                csv ? kExportCsvFilter : kExportTwxFilter, path, {}) ||
            path.empty())
            return false;
        if (!target.outsideLocalData || !CAppPrefMgr::GetInstance()->IsErasedWithLocalData(path))
            break;
        GetUIServices()->ShowMessageText(std::wstring(kExportInsideLocalDataText), std::wstring(kApplicationTitle),
                                         UIButtons::Ok);
    }
    const bool archive = !csv && IsProtectedArchivePath(path);
    if (!(csv ? ExportCsvToFile(records, path) : ExportRecordsToFile(records, path)))
        return false;
    if (target.written != nullptr)
        *target.written = path;
    if (archive)
        OfferMail(path);
    return true;
}

bool StartMailUpload(MailUploadRequest request)
{
    return GetWorkerRegistry().Start(WorkerKind::MailUpload, [request = std::move(request)](std::stop_token) {
        // Failures are silent: the client logs them.
        (void)GetCloudClient()->MailUpload(request);
    });
}

std::optional<bool> BeginsAsZip(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    char head[4] = {};
    in.read(head, sizeof head);
    const std::string_view bytes(head, static_cast<std::size_t>(in.gcount()));
    // A local entry, or the end record of an archive without entries.
    return bytes == std::string_view("PK\3\4", 4) || bytes == std::string_view("PK\5\6", 4);
}

ImportPlan PlanImport(const fs::path& chosen, int kind, bool zipBytes)
{
    ImportPlan plan;
    plan.kind = kind;
    const std::wstring name = PathToWide(chosen.filename());
    if (name.size() > kArchiveSuffix.size() && name.ends_with(kArchiveSuffix))
        plan.kind = kImportArchiveKind;
    if (zipBytes) {
        plan.unpack = true;
        const std::size_t dot = name.rfind(L'.');
        plan.folderName = dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
    }
    return plan;
}

fs::path ImportFileInFolder(const fs::path& folder, const std::wstring& archiveName,
                            const std::vector<std::string>& entries)
{
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->size() >= 4 && entry->ends_with(".twx"))
            return folder / *entry;
    std::wstring name = archiveName;
    if (name.ends_with(L".zip"))
        name.resize(name.size() - 4);
    if (!name.ends_with(L".twx"))
        name += L".twx";
    return folder / WideToPath(name);
}

int MissingImportEntry(int kind, const std::string& wanted, const std::vector<std::string>& entries)
{
    if (std::find(entries.begin(), entries.end(), wanted) != entries.end())
        return 0;
    const bool archive = std::find(entries.begin(), entries.end(), kArchiveDataName) != entries.end();
    LogPrintf("Import: the archive holds no %s%s", wanted.c_str(), archive ? ", but an archive's data file" : "");
    return kind != kImportArchiveKind && archive ? kMsgImportRenamedArchive : kMsgImportNoDataFile;
}

bool ImportRecords(int kind, bool restore, IFileChooser& chooser, const ExchangeFrameHooks& hooks)
{
    // One import at a time, refused before anything changes.
    if (GetWorkerRegistry().IsRunning(WorkerKind::Import)) {
        (void)AskText(kImportBusyText, UIButtons::Ok);
        return false;
    }
    const auto prefMgr = CAppPrefMgr::GetInstance();
    fs::path initialFolder;
    if (restore) {
        const std::wstring custom = prefMgr->GetPrefs()->GetBackupFolderSetting();
        initialFolder = custom.empty() ? prefMgr->GetBackupFolder() : WideToPath(custom);
    }
    const bool csv = kind == kImportCsvKind;
    fs::path chosen;
    if (!chooser.ChooseFile(true, csv ? kImportCsvTitle : kImportTwxTitle, csv ? kImportCsvFilter : kImportTwxFilter,
                            chosen, initialFolder) ||
        chosen.empty())
        return false;

    // A zip is told from a text by its bytes; a text the importer reads
    // itself, whatever its name (it tells when it cannot).
    const std::optional<bool> zipBytes = BeginsAsZip(chosen);
    const ImportPlan plan = PlanImport(chosen, kind, zipBytes.value_or(false));
    if (plan.kind == kImportArchiveKind && !plan.unpack) {
        LogPrintf("Import: the chosen archive cannot be read or is not a zip archive");
        ShowTableMessage(zipBytes ? kMsgImportNotZip : kImportReadFailedMessage);
        return false;
    }
    ImportRequest request;
    request.kind = plan.kind;
    request.restore = restore;
    request.path = chosen;
    if (plan.unpack && !UnpackImportFile(chosen, plan, request))
        return false;

    const auto database = GetCurrentDatabase();
    if (!database->MakeBackupCopy()) {
        (void)AskText(kImportCopyFailedText, UIButtons::Ok);
        return false;
    }
    // A restore marks nothing here: its marks are made in the copy it
    // merges into and land with the restored records in one save.
    const bool started = GetWorkerRegistry().Start(
        WorkerKind::Import, [request, hooks, database](std::stop_token) { RunImport(request, hooks, database); });
    if (!started)
        LogPrintf("Import: the worker could not be started");
    return started;
}

fs::path FileRestoreMarkerPath(const CDatabaseObj& vault)
{
    fs::path path = vault.GetPath();
    path += ".file-restore-pending";
    return path;
}

bool RecoverUnfinishedFileRestore(CDatabaseObj& vault)
{
    std::error_code error;
    if (!fs::exists(FileRestoreMarkerPath(vault), error))
        return true;
    if (!vault.RestoreBackupCopy()) {
        LogPrintf("Restore: an unfinished restore was found, and the copy from before it could not be put back");
        return false;
    }
    LogPrintf("Restore: an unfinished restore was found; the vault is back as it was before it");
    RemoveFileRestoreMarker(vault);
    return true;
}
