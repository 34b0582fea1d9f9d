/*
 * Carries out what the General settings page offers: reading and storing options, checking typed
 * numbers, restoring default items, starting syncs and moving the data and backup folders. Simple
 * settings go straight to the preferences, and the commit methods return what the page should then
 * show. Work outside this model, such as backups, syncs and icon reloads, goes to the settings
 * host. The folder moves use CDataMove, and the stored folder setting changes only after the files
 * have arrived.
 */
#include "security/GeneralSettings.h"

#include <algorithm>

#include "controls/AppMetrics.h"
#include "controls/StringTable.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/TypeItem.h"
#include "platform/FileLog.h"
#include "platform/LogFont.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "security/DataFolderMove.h"
#include "security/SettingsHost.h"
#include "security/SettingsWork.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMsgOneClassNeeded = 67;
constexpr int kMsgDefaultsRestored = 71;
constexpr int kMsgIconResyncDone = 72;
constexpr int kMsgAtLeastSeven = 73;
constexpr int kMsgConfirmClearOnBlock = 86;
constexpr int kMinBackups = 7;
constexpr wchar_t kDefaultFontFace[] = L"Open Sans";
constexpr int kDefaultFontPoints = 10;

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

void Tell(const wchar_t* text)
{
    (void)GetUIServices()->ShowMessageText(text, std::wstring(kApplicationTitle), UIButtons::Ok);
}

// Dots alone would name the folder itself or its parent.
bool NamesAFolder(std::wstring_view name)
{
    return !name.empty() && name.find_first_not_of(L'.') != std::wstring_view::npos;
}

// The new data folder's name from the account e-mail; empty when the
// e-mail cannot name one.
std::wstring AccountFolderName()
{
    std::wstring name = Prefs()->GetAccountEmail();
    if (!NamesAFolder(name))
        return {};
    // The name is tested again after this, since cleaning may leave it empty or with nothing but
    // dots.
    CAppUtility::GetInstance().SanitizeFileName(name);
    return NamesAFolder(name) ? name : std::wstring();
}

// Removes the folder when it is empty (made for a move that failed).
void RemoveIfEmpty(const fs::path& folder)
{
    std::error_code error;
    // On an error is_empty gives false, so a folder that cannot be read stays.
    if (fs::is_empty(folder, error))
        fs::remove(folder, error);
}

// A save that failed at the new place leaves its lock file there, and may
// leave the journal that the vault's next open needs to roll back.
void BringBackSaveLeftovers(const fs::path& newFolder, const fs::path& oldFolder, IDataFileOps& ops)
{
    const std::string file = kDatabaseFileName;
    std::error_code error;
    // Moved rather than copied, and CDataMove refuses to replace a journal that already lies in
    // the old folder.
    if (fs::exists(newFolder / (file + "-journal"), error)) {
        CDataMove journal(ops);
        if (!journal.Move(newFolder / (file + "-journal"), oldFolder / (file + "-journal")))
            LogPrintf("Moving the data: the vault's journal stays in %s", newFolder.string().c_str());
    }
    // A missing lock file is no error here; one left behind would keep the new folder from
    // counting as empty.
    fs::remove(newFolder / (file + ".lock"), error);
}

} // namespace

RestoreSection RestoreSectionOf(int syncMethod)
{
    // The same section of the page serves two purposes: a full sync and icons with cloud sync, the
    // default items without it.
    if (syncMethod == kSyncMethodCloud)
        return {L"Sync With Cloud", L"Custom Icons", true};
    return {L"Restore", L"Default Types and Categories", false};
}

std::wstring StoredFontText(const LogFont& font)
{
    std::wstring face = font.GetFaceName();
    if (face.empty())
        face = kDefaultFontFace;
    // A height of 0 means that no size is stored: an empty font reads "Open Sans, 10".
    const int points = font.height != 0 ? font.height : kDefaultFontPoints;
    return face + L", " + std::to_wstring(points);
}

std::wstring ChosenFontText(std::wstring_view face, int points)
{
    // Without the comma that StoredFontText writes: "Open Sans 12".
    return std::wstring(face) + L" " + std::to_wstring(points);
}

CGeneralSettingsModel::CGeneralSettingsModel(std::shared_ptr<ISettingsHost> host)
    : CGeneralSettingsModel(std::move(host), SystemDataFileOps())
{
}

// Keeps a reference to the operations, so they must outlive the model.
CGeneralSettingsModel::CGeneralSettingsModel(std::shared_ptr<ISettingsHost> host, IDataFileOps& ops)
    : m_host(std::move(host)), m_ops(ops)
{
}

bool CGeneralSettingsModel::GetOption(GeneralOption option) const
{
    const auto prefs = Prefs();
    switch (option) {
    case GeneralOption::RunAtStartup:
        return CAppUtility::GetInstance().IsRunAtStartup();
    case GeneralOption::PlayLockSound:
        return prefs->GetPlayLockSound();
    case GeneralOption::AutomaticUpdates:
        return Prefs()->GetAutomaticUpdateCheck();
    case GeneralOption::ClearClipboardOnExit:
        return prefs->GetClearClipboardOnExit();
    case GeneralOption::ClearFiltersOnExit:
        return prefs->GetClearFiltersOnExit();
    case GeneralOption::AutoLock:
        return prefs->GetAutoLockEnabled();
    case GeneralOption::AutoFillWebLogins:
        return prefs->GetAutoFillWebLogins();
    case GeneralOption::AutoSubmitWebLogins:
        return prefs->GetAutoSubmitWebLogins();
    case GeneralOption::CompactView:
        return prefs->GetCompactView() != 0;
    }
    // Reached just for a value outside the enum.
    return false;
}

void CGeneralSettingsModel::SetOption(GeneralOption option, bool on)
{
    const auto prefs = Prefs();
    switch (option) {
    case GeneralOption::RunAtStartup:
        CAppUtility::GetInstance().SetRunAtStartup(on);
        break;
    case GeneralOption::PlayLockSound:
        prefs->SetPlayLockSound(on);
        break;
    case GeneralOption::AutomaticUpdates:
        Prefs()->SetAutomaticUpdateCheck(on);
        break;
    case GeneralOption::ClearClipboardOnExit:
        prefs->SetClearClipboardOnExit(on);
        break;
    case GeneralOption::ClearFiltersOnExit:
        prefs->SetClearFiltersOnExit(on);
        break;
    case GeneralOption::AutoLock:
        prefs->SetAutoLockEnabled(on);
        break;
    case GeneralOption::AutoFillWebLogins:
        prefs->SetAutoFillWebLogins(on);
        break;
    case GeneralOption::AutoSubmitWebLogins:
        prefs->SetAutoSubmitWebLogins(on);
        break;
    case GeneralOption::CompactView:
        prefs->SetCompactView(on ? 1 : 0);
        break;
    }
}

std::wstring CGeneralSettingsModel::CommitAutoLockMinutes(std::wstring_view text)
{
    // An empty box counts as "1", which is stored and shown.
    const std::wstring shown = text.empty() ? std::wstring(L"1") : std::wstring(text);
    const int minutes = LeadingInteger(shown).value_or(0);
    // Zero, a negative number or text without a number keeps the stored minutes, though the text
    // is still returned as typed.
    if (minutes > 0)
        Prefs()->SetAutoLockMinutes(minutes);
    return shown;
}

std::wstring CGeneralSettingsModel::AutoLockMinutesText() const
{
    return std::to_wstring(Prefs()->GetAutoLockMinutes());
}

void CGeneralSettingsModel::CommitGeneratorLength(std::wstring_view text)
{
    // The generator keeps its own bounds.
    Prefs()->SetGeneratorLength(LeadingInteger(text).value_or(0));
}

int CGeneralSettingsModel::CommitCharClasses(int mask)
{
    // Drops bits that stand for no character class, so a mask made of nothing else is refused like
    // an empty one.
    mask &= kClassLower | kClassUpper | kClassDigits | kClassSpecial;
    if (mask == 0) {
        (void)ShowTableMessage(kMsgOneClassNeeded);
        // The stored mask goes back to the page, so its boxes can return to the last valid choice.
        return StoredCharClasses();
    }
    Prefs()->SetGeneratorCharClasses(mask);
    return mask;
}

int CGeneralSettingsModel::StoredCharClasses() const
{
    return Prefs()->GetGeneratorCharClasses();
}

void CGeneralSettingsModel::SetAutoLocalBackup(bool on)
{
    Prefs()->SetAutoLocalBackup(on ? 1 : 0);
    // Switching on asks for a backup at once instead of waiting for the interval; switching off
    // just stores the setting.
    if (on)
        m_host->StartBackgroundBackup();
}

void CGeneralSettingsModel::CommitBackupInterval(std::wstring_view text)
{
    const auto days = LeadingInteger(text);
    if (!days) {
        Tell(kEnterInteger);
        return;
    }
    // Zero and negative numbers become one day, without a message.
    Prefs()->SetBackupIntervalDays(std::max(*days, 1));
}

std::wstring CGeneralSettingsModel::CommitMaxBackups(std::wstring_view text, std::wstring_view previous)
{
    const auto count = LeadingInteger(text);
    if (!count) {
        Tell(kEnterInteger);
        // Gives back the previous text so the box can return to it; nothing has been stored.
        return std::wstring(previous);
    }
    // 6 is refused with a message, 7 is stored. The number is not raised silently.
    if (*count < kMinBackups) {
        (void)ShowTableMessage(kMsgAtLeastSeven);
        return std::wstring(previous);
    }
    Prefs()->SetMaxBackups(*count);
    return std::wstring(text);
}

bool CGeneralSettingsModel::ToggleClearDataOnBlock(bool wasSet)
{
    // Asks just when switching on, since that is what allows data to be erased. Any answer but Yes
    // leaves the setting off.
    if (!wasSet && ShowTableMessage(kMsgConfirmClearOnBlock) != UIAnswer::Yes)
        return false;
    Prefs()->SetClearDataOnBlock(!wasSet);
    return !wasSet;
}

std::wstring CGeneralSettingsModel::CommitFont(std::wstring_view face, int points, int weight)
{
    LogFont font;
    font.SetFaceName(face);
    // The text returned below is built from the clamped size, so the page shows what was stored
    // and not what was asked for.
    font.height = std::clamp(points, kMinFontPoints, kMaxFontPoints);
    font.weight = weight;
    Prefs()->SetFont(font);
    return ChosenFontText(font.GetFaceName(), font.height);
}

bool CGeneralSettingsModel::RestoreDefaultItems()
{
    CWaitCursorScope wait;
    const auto db = GetCurrentDatabase();
    // Without an open vault nothing is written and the failure message is shown.
    bool ok = db != nullptr;
    if (ok) {
        // The fresh items live only until their rows are written; the
        // reloads list them again from the file.
        CItemOwner owner;
        CCategoryList categories;
        ok = categories.AddDefaultCategoriesNow(owner);
        // The call stands before `&& ok`, so one failed write does not skip the others; the result
        // still remembers it.
        for (CBaseItem* item : categories.Items())
            ok = db->WriteCategory(static_cast<CCategoryItem*>(item)) && ok;
        // Runs even after a failed write, so the lists in memory match what did reach the file.
        ok = db->ReloadCategories() && ok;
        CTypesList types;
        // Types have their own flag, so they are tried in full even when the categories failed.
        bool typesOk = types.AddDefaultTypesNow(owner);
        for (CBaseItem* item : types.Items())
            typesOk = db->WriteType(static_cast<CTypeItem*>(item)) && typesOk;
        typesOk = db->ReloadTypes() && typesOk;
        ok = ok && typesOk;
    }
    if (!ok) {
        LogPrintf("Restoring the default types and categories failed");
        Tell(kRestoreDefaultsFailed);
        return false;
    }
    (void)ShowTableMessage(kMsgDefaultsRestored);
    return true;
}

bool CGeneralSettingsModel::ResyncCustomIcons()
{
    // The callback holds its own reference to the host, so it can run after this model is gone.
    const std::shared_ptr<ISettingsHost> host = m_host;
    return StartSideFileTransfer(host, true, [host](int result) {
        // A negative result is a failure: the icon lists are then left as they are.
        if (result < 0) {
            Tell(kIconResyncFailed);
            return;
        }
        host->ReloadIconLists();
        (void)ShowTableMessage(kMsgIconResyncDone);
    });
}

bool CGeneralSettingsModel::StartFullSync()
{
    // Vaults with another sync method have nothing to sync with the cloud, so nothing is started.
    if (Prefs()->GetSyncMethod() != kSyncMethodCloud)
        return false;
    // Set before the sync starts, so the request for a full one is already stored by then.
    Prefs()->SetFullSyncPending(1);
    m_host->StartCloudSync(true);
    return StartSideFileTransfer(m_host, false);
}

fs::path CGeneralSettingsModel::CurrentDataFolder()
{
    return CAppPrefMgr::GetInstance()->GetDataFolder();
}

fs::path CGeneralSettingsModel::CurrentBackupFolder()
{
    return CAppPrefMgr::GetInstance()->GetBackupFolder();
}

bool CGeneralSettingsModel::MoveDatabaseFolder(const fs::path& chosen)
{
    if (chosen.empty())
        return false;
    const auto prefMgr = CAppPrefMgr::GetInstance();
    const auto prefs = prefMgr->GetPrefs();
    const std::wstring setting = prefs->GetDatabaseFolderSetting();
    // An empty setting stands for the program's own data folder.
    const fs::path oldFolder = setting.empty() ? prefMgr->GetAppDataFolder() : WideToPath(setting);
    if (chosen == oldFolder)
        return false;
    const std::wstring name = AccountFolderName();
    if (name.empty()) {
        Tell(kNoFolderForAccount);
        return false;
    }
    const fs::path newFolder = chosen / WideToPath(name);
    if (newFolder.lexically_normal() == oldFolder.lexically_normal())
        return false;
    // Asked before the lock and before any folder is made, so a refusal leaves no trace.
    if (m_host->IsDataInUse()) {
        Tell(kDataInUse);
        return false;
    }
    const auto db = GetCurrentDatabase();
    if (db == nullptr)
        return false;

    CWaitCursorScope wait;
    // Nothing writes the vault while its files move.
    auto lock = db->Lock();
    // Kept from before SaveAs, for the log line after a failure.
    const fs::path oldFile = db->GetPath();
    std::error_code error;
    // Remembered so that a failure removes the folder just when this move made it.
    const bool madeFolder = !fs::exists(newFolder, error);
    bool ok = m_ops.CreateFolders(newFolder) == 0;
    CDataMove move(m_ops);
    // The vault's own file comes after the folders, and its side files follow it.
    std::vector<std::string> entries{"Icons", "Files", kPhoneRecordsFolderName, kDatabaseFileName};
    // A marker left behind would be read as work that is done.
    for (const char* suffix : kVaultSideSuffixes)
        entries.push_back(std::string(kDatabaseFileName) + suffix);
    for (const std::string& entry : entries) {
        // Entries that do not exist are skipped, as a vault need not have them all. After the
        // first failure no further entry is moved, which keeps the way back short.
        if (ok && fs::exists(fs::symlink_status(oldFolder / entry, error)))
            ok = move.Move(oldFolder / entry, newFolder / entry);
    }
    // Comes last, when the files are already in the new folder; a failed move skips it.
    ok = ok && db->SaveAs(newFolder / kDatabaseFileName);
    if (!ok) {
        // CDataMove does not undo by itself when it goes out of scope, so each failure must pass
        // through here. The order counts: first the moved files go back, then the leftovers of the
        // save are cleared, and then the new folder can be empty enough to remove.
        if (!move.Undo())
            LogPrintf("Moving the data: some of it stays in %s", newFolder.string().c_str());
        BringBackSaveLeftovers(newFolder, oldFolder, m_ops);
        if (madeFolder)
            RemoveIfEmpty(newFolder);
        LogPrintf("Moving the data to %s failed; the vault stays at %s", newFolder.string().c_str(),
                  oldFile.string().c_str());
        Tell(kDatabaseMoveFailed);
        return false;
    }
    // Stored once everything has succeeded, so after a failure the preferences still name the old
    // folder.
    prefs->SetDatabaseFolderSetting(PathToWide(newFolder));
    // Released first, so the host's reload does not run under the vault's lock.
    lock.unlock();
    m_host->ReloadIconLists();
    return true;
}

bool CGeneralSettingsModel::MoveBackupFolder(const fs::path& chosen)
{
    const auto prefMgr = CAppPrefMgr::GetInstance();
    const auto prefs = prefMgr->GetPrefs();
    const std::wstring setting = prefs->GetBackupFolderSetting();
    // The setting names the folder that contains "Backup", not the "Backup" folder itself.
    const fs::path oldFolder = setting.empty() ? prefMgr->GetAppDataFolder() : WideToPath(setting);
    if (chosen.empty() || chosen == oldFolder)
        return false;
    CDataMove move(m_ops);
    const fs::path source = oldFolder / "Backup";
    std::error_code error;
    // Having no backups yet is no failure: the chosen folder is then made and stored without a
    // move.
    const bool hasBackups = fs::exists(fs::symlink_status(source, error));
    // The folder must exist before the move, as a rename does not create missing parents. On
    // failure the setting keeps its old value.
    if (m_ops.CreateFolders(chosen) != 0 || (hasBackups && !move.Move(source, chosen / "Backup"))) {
        Tell(kBackupMoveFailed);
        return false;
    }
    // Stored without "Backup" at the end, because LocalBackupFolder adds it: /disk/b is read back
    // as /disk/b/Backup.
    prefs->SetBackupFolderSetting(PathToWide(chosen));
    return true;
}
