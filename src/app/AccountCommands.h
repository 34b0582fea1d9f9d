#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UIServices.h"

class CDatabaseObj;
class CWorkerRegistry;
class IWiFiSync;

// The caption of the reset question, its heading and its buttons.
inline constexpr std::wstring_view kResetCaption = L"Tarnwick Reset";
inline constexpr std::wstring_view kResetHeading = L"Erase Tarnwick Vault from this computer?";
inline constexpr std::wstring_view kResetExportLabel = L"Export, then erase";
inline constexpr std::wstring_view kResetEraseLabel = L"Erase without exporting";
// Told when the workers did not stop in time: nothing was erased.
inline constexpr std::wstring_view kEraseBusyText =
    L"Tarnwick Vault is still finishing background work. Nothing was erased; please try again.";
// Told when part of the data could not be erased; the paths follow.
inline constexpr std::wstring_view kEraseIncompleteText =
    L"Some Tarnwick Vault data could not be erased. Please delete it yourself:";

// Told when the export chosen before an erase lies in what the erase removes.
inline constexpr std::wstring_view kExportInsideLocalDataText =
    L"This file would be erased with the rest of Tarnwick Vault's data on this computer. Please save the export "
    L"somewhere else, for example in your Documents folder.";
// The caption of logout's questions.
inline constexpr std::wstring_view kLogoutCaption = L"Tarnwick Logout";

// How long logout and reset wait for the workers before they give up.
inline constexpr std::chrono::milliseconds kEraseWorkerWait{10000};

// The steps of logout and reset that need windows or the main frame.
class IAccountCommandHost {
public:
    virtual ~IAccountCommandHost() = default;
    // Pending edits of the view shown are saved or dropped; false stays.
    virtual bool CanLeaveCurrentView() = 0;
    // Message 82 under kResetCaption with Yes, No and Cancel.
    virtual UIAnswer AskResetQuestion() = 0;
    // The unlock sheet in reset mode; true when it ended with OK.
    virtual bool ConfirmWithUnlock() = 0;
    // In the records view, leaves select mode so that every record is exported.
    virtual void ClearSelectMode() = 0;
    // The export of every record to a file outside what the erase removes;
    // the file written, nothing when none was.
    virtual std::optional<std::filesystem::path> ExportAllRecords() = 0;
    // Ends the program; nothing is written on the way out.
    virtual void Quit() = 0;
};

// What a logout would lose: changes the service has not confirmed and
// records kept on this computer alone (every record without cloud sync).
struct UnsentData {
    int pendingChanges = 0;
    int localOnlyRecords = 0;
    bool Any() const { return pendingChanges > 0 || localOnlyRecords > 0; }
};

// What of `database` a logout would lose.
UnsentData CountUnsentData(CDatabaseObj& database, bool cloudSync);

// The question that names what a logout would lose.
std::wstring LogoutLossText(const UnsentData& unsent);

// What logout and reset stop, send, count and erase; the program's own by
// default.
struct AccountEraseServices {
    CWorkerRegistry* workers = nullptr; // null: GetWorkerRegistry()
    std::chrono::milliseconds workerWait = kEraseWorkerWait;
    // Sends what waits for the service; null: the cloud client's send, with
    // cloud sync and offline mode off.
    std::function<void()> sendPending;
    // Null: counted over the current vault.
    std::function<UnsentData()> countUnsent;
};

// Logout: message 17; on Yes, and when the view may be left, sends what is
// pending; what would still be lost is named, with the export offered
// first. Erases the local data and quits only then. True when it quit.
bool RunLogout(IAccountCommandHost& host, const AccountEraseServices& services = {});

// Reset: Yes exports (after the unlock and the view's consent) and erases
// only after a written export; No erases after the unlock; Cancel does
// nothing. True when it quit.
bool RunReset(IAccountCommandHost& host, const AccountEraseServices& services = {});

// Stops and joins every worker and the phone servers, erases the local data
// (CAppPrefMgr::DeleteLocalData), tells what remains and quits. False (and
// nothing erased) when a worker outlived the wait.
bool EraseLocalDataAndQuit(IAccountCommandHost& host, const AccountEraseServices& services = {});

// The unlock sheet in reset mode, installed by the window that implements
// it; until then the reset counts as not confirmed.
void SetResetUnlockPrompt(std::function<bool()> prompt);
// True when the person confirmed with the master password.
bool ConfirmResetWithUnlock();

// The text told when `remaining` could not be erased.
std::wstring EraseIncompleteText(const std::vector<std::filesystem::path>& remaining);
