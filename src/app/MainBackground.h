#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "cloud/CloudClient.h"

class CDatabaseObj;

// The sign-in result as the main window acts on it: after the verification
// dialog (10) or the password-update dialog with its new sign-ins (2, 8).
struct LoginOutcome {
    LoginResult result;
    bool startSync = false; // 1 or 13 from the service itself
    bool quit = false;      // the password update was not confirmed
};

struct LoginDialogs {
    std::function<void(int status)> showHttpError;
    std::function<void()> showActivation;
    std::function<bool()> updatePassword; // true when confirmed
    std::function<LoginResult()> signIn;  // again, with the vault's password
};

LoginOutcome decideLoginOutcome(LoginResult result, bool reportErrors, const LoginDialogs& dialogs);

// Signed in with cloud sync allowed.
inline bool IsSignedIn(int code)
{
    return code == 1 || code == 13;
}

// The reply of the favourites request: accepted when "status" is 1, with the
// DUIDs of "ids" (each an object with "DUID", a number or decimal text).
struct FavouritesReply {
    bool readable = false; // a JSON object
    bool accepted = false;
    std::vector<std::int32_t> duids;
};
FavouritesReply ParseFavouritesReply(std::string_view reply);

// Sets the favourite flag of the listed records under the vault's lock and
// writes the changed ones; unknown DUIDs are skipped. False when the write
// failed (the flags are put back).
[[nodiscard]] bool ApplyFavourites(CDatabaseObj& vault, const std::vector<std::int32_t>& duids);

// Once per account on this computer (key77 0): asks the service for the
// favourite records and marks them; key77 becomes 1 once the service
// accepted and the marks are stored. Runs on a worker.
void UpdateFavouritesOnce(ICloudClient& client, CDatabaseObj* vault);

// Told when the vault could not be read again after a phone sync.
inline constexpr wchar_t kPhoneSyncReloadFailedText[] =
    L"The records of the phone sync could not be read from the vault. Please close Tarnwick Vault and open it again.";

// What the background work asks of the main window, on the window thread.
class IBackgroundHost {
public:
    virtual ~IBackgroundHost() = default;
    virtual void ShowSyncInProgress() = 0;
    virtual void ShowSyncFinished() = 0;
    virtual int GetNavMode() = 0;
    virtual bool IsEditing() = 0;
    // Rebuilds the list of that view, finding the selection again by DUID
    // or UID.
    virtual void RefreshRecordList() = 0;
    virtual void RefreshCategoryList() = 0;
    virtual void RefreshTypeList() = 0;
    virtual void ShowSettingsPage(int page) = 0;
    virtual void RefreshAccountInfo() = 0;
    // The dashboard's statistics and the backup list, when those views exist.
    virtual void RestartCloudViews() = 0;
    virtual bool ReloadIconLists() = 0;
    virtual void ShowSharedRecordsAlert() = 0;
    // A phone sync session starts or ends: the idle lock waits meanwhile.
    virtual void SetBusy(bool busy) = 0;
    // Ends the program with its normal close, edits discarded.
    virtual void Quit() = 0;
};

// The main window's background work: sign-in, cloud sync, send and account
// check on workers of the application's registry, phone sync sessions, and
// their results on the window thread. Workers keep no window: results find
// this object (and so the window) again when they arrive, and are dropped
// once it is gone. While the window is locked, results only update state;
// what they would show waits for the unlock.
class CMainBackground : public std::enable_shared_from_this<CMainBackground> {
public:
    explicit CMainBackground(IBackgroundHost& host);
    ~CMainBackground();

    bool StartCloudSync(bool reportErrors);
    // F5, the sync strip, an unlock: a sync unless one runs.
    void OnSyncNow();
    void OnLoginCompleted(LoginResult result, bool reportErrors);
    // `result`: the sync's (1 when it completed); `reportErrors`: the person
    // asked for it and hears of a failure.
    void OnCloudSyncCompleted(int result = 1, bool reportErrors = false);
    bool IsCloudSyncRunning() const { return m_syncRunning; }

    // After every saved change.
    void StartSendChanges();
    void OnSendChangesFinished(int httpError);

    // `notify`: OnCheckUserCompleted follows.
    void StartCheckUser(bool notify);
    void OnCheckUserCompleted();

    void OnPhoneSyncStarted(int session);
    void OnPhoneSyncEnded(int session, bool success);

    void SetLocked(bool locked);
    bool IsLocked() const { return m_locked; }
    // `show` now, or after the next successful unlock while locked.
    void WhenUnlocked(std::function<void()> show);
    // The program closes: what waits for an unlock is dropped.
    void DropWaiting() { m_waiting.clear(); }

private:
    void StartSyncWorker(bool reportErrors);
    // A cloud sync that did not complete marks the strip; the person who
    // asked for it is told, unless the client has told an HTTP error.
    void NoteSyncResult(bool completed, bool told, bool reportErrors);
    void RefreshByMode(bool settingsPage);
    void Post(std::function<void(CMainBackground&)> result);

    IBackgroundHost& m_host;
    bool m_syncRunning = false;
    bool m_sendAgain = false;
    bool m_locked = false;
    std::vector<std::function<void()>> m_waiting;
};
