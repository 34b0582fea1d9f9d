/*
 * Signs in, syncs, sends changes and checks the account on registry workers, then acts on their
 * results on the window thread. A cloud sync passes from StartCloudSync through OnLoginCompleted
 * to StartSyncWorker and OnCloudSyncCompleted, which then starts the account check. The workers
 * carry a weak pointer and post back through the dispatcher, so the members are touched on the
 * window thread and have no lock of their own. Session flags and the stored sign-in status carry
 * state between the steps, and whatever must be shown during a lock queues in m_waiting.
 */
#include "app/MainBackground.h"

#include <charconv>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "security/Activation.h"
#include "controls/AppLocks.h"
#include "controls/MainCommands.h"
#include "controls/PasswordUpdate.h"
#include "controls/StringTable.h"
#include "controls/WorkerRegistry.h"
#include "cloud/HttpErrors.h"
#include "session/JsonNesting.h"
#include "session/SessionState.h"
#include "cloudsync/SyncDriver.h"
#include "items/Record.h"
#include "items/UidGenerator.h"
#include "phonesync/WiFiSync.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kSharedWithYouMessage = 251;
constexpr int kSyncSettingsPage = 1;
constexpr int kJsonDepthLimit = 16;
// 8u << 20 is 8,388,608 bytes; a longer reply is given up before parsing and counts as unreadable.
constexpr std::size_t kFavouritesReplyLimit = 8u << 20;

// Sign-in and sync results share one int with HTTP errors. This range tells them apart: 503 is an
// HTTP error, while 1, 2, 8 and 13 are the service's own codes.
bool IsHttpStatus(int code)
{
    return code >= 400 && code <= 599;
}

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// Workers read this status while the window thread may write it in OnLoginCompleted, hence the
// explicit load.
int AccountState()
{
    return CAppPrefMgr::GetInstance()->m_signInStatus.load();
}

// Blocks until the sign-in returns. It runs on workers and also on the window thread, when
// decideLoginOutcome signs in again after a password update. Without a client the result is a
// default LoginResult.
LoginResult SignInWithVaultPassword()
{
    const auto client = GetCloudClient();
    return client ? client->Login("") : LoginResult{};
}

// A DUID as the service writes it: a number or its decimal text.
bool ReadDuid(const nlohmann::json& value, std::int32_t& duid)
{
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // The range is checked in 64 bits before the cast, so 2147483648 is refused instead of
        // turning into a negative DUID.
        if (number < INT32_MIN || number > INT32_MAX)
            return false;
        duid = static_cast<std::int32_t>(number);
        return true;
    }
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    // The number must take up the whole text: "12" gives 12, while "12a", " 12", "+12" and an
    // empty text are refused, as is a value too large for 32 bits.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), duid);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

// Judges one sign-in result and repeats the password update until a sign-in gives a code other
// than 2 or 8. For example 2, confirmed, then 8, confirmed, then 1 from the service ends with
// startSync set; a refusal at either dialog ends with quit set instead.
LoginOutcome decideLoginOutcome(LoginResult result, bool reportErrors, const LoginDialogs& dialogs)
{
    LoginOutcome outcome;
    if (IsHttpStatus(result.code) && reportErrors)
        dialogs.showHttpError(result.code);
    for (;;) {
        // The activation dialog does not sign in again, so the code is kept as it is and no sync
        // follows from it.
        if (result.code == kAuthEmailNotVerified) {
            dialogs.showActivation();
            break;
        }
        if (result.code != 2 && result.code != 8)
            break;
        if (!dialogs.updatePassword()) {
            outcome.result = result;
            outcome.quit = true;
            return outcome;
        }
        result = dialogs.signIn();
        // Shown whatever reportErrors says, because the person has just confirmed a new password
        // and waits for the answer. Leaving the loop keeps the HTTP code as the result, so
        // startSync stays false.
        if (IsHttpStatus(result.code)) {
            dialogs.showHttpError(result.code);
            break;
        }
    }
    outcome.result = result;
    // A code of 1 or 13 is not enough: a result that did not come from the service itself starts
    // no sync.
    outcome.startSync = IsSignedIn(result.code) && result.fromServer;
    return outcome;
}

// Fills the reply in stages: readable once it is a JSON object, accepted once the status is 1,
// then the DUIDs. Each early return leaves the later stages at their defaults, so an accepted
// reply without an "ids" array has an empty list.
FavouritesReply ParseFavouritesReply(std::string_view reply)
{
    FavouritesReply parsed;
    // Size and nesting are tested on the raw text, before the parser spends memory or stack on it.
    if (reply.size() > kFavouritesReplyLimit || !JsonNestingWithin(reply, kJsonDepthLimit))
        return parsed;
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // test catches.
    const auto json = nlohmann::json::parse(reply, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return parsed;
    parsed.readable = true;
    const auto status = json.find("status");
    if (status == json.end() || !((status->is_number_integer() && status->get<std::int64_t>() == 1) ||
                                  (status->is_string() && status->get_ref<const std::string&>() == "1")))
        return parsed;
    parsed.accepted = true;
    const auto ids = json.find("ids");
    if (ids == json.end() || !ids->is_array())
        return parsed;
    // A bad entry is skipped without spoiling the rest: of {"DUID":"7"}, {"DUID":"x"} and a bare
    // 9, just 7 is kept.
    for (const auto& entry : *ids) {
        if (!entry.is_object())
            continue;
        const auto duid = entry.find("DUID");
        std::int32_t value = 0;
        if (duid != entry.end() && ReadDuid(*duid, value))
            parsed.duids.push_back(value);
    }
    return parsed;
}

bool ApplyFavourites(CDatabaseObj& vault, const std::vector<std::int32_t>& duids)
{
    // A worker: the records change in memory on the window thread, after
    // the write.
    auto lock = vault.LockCurrent();
    SyncBatch batch;
    for (const std::int32_t duid : duids) {
        CRecord* record = vault.GetRecordList().FindByDUID(duid);
        // Records already marked are left out, so that they are not written again.
        if (record == nullptr || record->IsFavorite())
            continue;
        // The flag is set on a copy. The record in memory must not change here, since this is a
        // worker and the write may still fail.
        auto content = std::make_unique<CRecord>(*record);
        content->SetFavorite(true);
        batch.writeRecords.push_back({record, std::move(content)});
    }
    return vault.ApplySyncBatch(batch);
}

void UpdateFavouritesOnce(ICloudClient& client, CDatabaseObj* vault)
{
    // Key77 stays 0 when the request fails, the service refuses, a long step is in the way or the
    // write fails, so a later sync or send asks again.
    if (Prefs()->GetKey77() != 0)
        return;
    LogPrintf("------------- FAVORITES UPDATE STARTED ---------");
    std::string reply;
    if (client.GetAllFavouriteRecords(reply) > 0) {
        const FavouritesReply parsed = ParseFavouritesReply(reply);
        if (parsed.accepted) {
            // A long step has the vault: the marks come with a later sync.
            if (const std::string step = vault != nullptr ? vault->LongStepElsewhere() : std::string();
                !step.empty())
                LogPrintf("------------- FAVORITES UPDATE: put off while %s runs ---------", step.c_str());
            else if (vault == nullptr || ApplyFavourites(*vault, parsed.duids))
                Prefs()->SetKey77(1);
            else
                LogPrintf("------------- FAVORITES UPDATE: the marks could not be written ---------");
        } else if (!parsed.readable) {
            // A readable reply that the service did not accept is passed over without this line.
            LogPrintf("------------- FAVORITES UPDATE CRASHED !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! ---------");
        }
    }
    LogPrintf("------------- FAVORITES UPDATE STOPPED ---------");
}

CMainBackground::CMainBackground(IBackgroundHost& host) : m_host(host) {}

CMainBackground::~CMainBackground() = default;

// Brings a step to the window thread. It is dropped without a word when there is no dispatcher, or
// when this object is gone by the time the step's turn comes.
void CMainBackground::Post(std::function<void(CMainBackground&)> result)
{
    const auto dispatcher = GetDispatcher();
    if (!dispatcher)
        return;
    dispatcher->Post([weak = weak_from_this(), result = std::move(result)] {
        if (const auto self = weak.lock())
            result(*self);
    });
}

void CMainBackground::WhenUnlocked(std::function<void()> show)
{
    if (m_locked)
        m_waiting.push_back(std::move(show));
    else
        show();
}

void CMainBackground::SetLocked(bool locked)
{
    m_locked = locked;
    if (locked)
        return;
    // The list is emptied before anything in it runs, because an entry may lock again or call
    // OnLoginCompleted, which adds to m_waiting; adding while looping over the same vector would
    // invalidate the loop.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& show : waiting)
        show();
}

// True means that a sync is running or a sign-in was asked for, not that either succeeded; the
// outcome arrives later in OnLoginCompleted. The caller gets false when nothing was begun.
bool CMainBackground::StartCloudSync(bool reportErrors)
{
    if (CheckActivation())
        return false;
    if (!CAppUtility::GetInstance().IsInternetConnected()) {
        Post([reportErrors](CMainBackground& self) {
            self.m_host.RefreshRecordList();
            if (Prefs()->GetSyncMethod() == 1 && Prefs()->GetOfflineMode() == 0) {
                CSessionState::GetInstance().lastSyncFailed = 1;
                self.m_host.ShowSyncFinished();
                if (reportErrors)
                    self.WhenUnlocked([] { (void)ShowTableMessage(kMsgNoInternetConnection); });
            }
        });
        return false;
    }
    // Tested after the connection, so that without internet the record list is refreshed in
    // offline mode too.
    if (Prefs()->GetOfflineMode() != 0)
        return false;
    if (m_syncRunning)
        return true;
    m_host.ShowSyncInProgress();
    // One sign-in at a time: a second start while one is on its way waits
    // for its result.
    (void)GetWorkerRegistry().Start(WorkerKind::SignIn, [weak = weak_from_this(), reportErrors](std::stop_token) {
        const LoginResult result = SignInWithVaultPassword();
        if (const auto dispatcher = GetDispatcher())
            dispatcher->Post([weak, result, reportErrors] {
                if (const auto self = weak.lock())
                    self->OnLoginCompleted(result, reportErrors);
            });
    });
    return true;
}

void CMainBackground::OnSyncNow()
{
    if (!m_syncRunning)
        (void)StartCloudSync(true);
}

// Runs for each sign-in result and may run again for the same one: when the person is needed
// during a lock, the whole call is queued and starts over after the unlock, including the test for
// a running sync.
void CMainBackground::OnLoginCompleted(LoginResult result, bool reportErrors)
{
    if (m_syncRunning)
        return;
    // What needs the person waits for the unlock; a plain result does not.
    const bool asks = result.code == kAuthEmailNotVerified || result.code == 2 || result.code == 8 ||
                      (reportErrors && IsHttpStatus(result.code));
    const auto againAfterUnlock = [&] {
        m_waiting.push_back([weak = weak_from_this(), result, reportErrors] {
            if (const auto self = weak.lock())
                self->OnLoginCompleted(result, reportErrors);
        });
    };
    if (asks && m_locked) {
        againAfterUnlock();
        return;
    }
    const LoginDialogs dialogs{
        [](int status) { ShowHttpError(status); },
        [] { ShowActivationDialog(); },
        [] { return ShowPasswordUpdateDialog(); },
        [] { return SignInWithVaultPassword(); },
    };
    const LoginOutcome outcome = decideLoginOutcome(result, reportErrors, dialogs);
    if (outcome.quit && m_locked) {
        // The lock ended the update dialog, the person did not refuse it:
        // it comes again after the unlock.
        againAfterUnlock();
        return;
    }
    if (outcome.quit) {
        m_host.Quit();
        return;
    }
    // Stored before the sync worker starts, because that worker skips its work unless
    // AccountState() is above 0.
    CAppPrefMgr::GetInstance()->m_signInStatus = outcome.result.code;
    // A pending full sync has to be prepared before the worker below runs. A failure here is
    // logged and does not hold back the sync.
    if (const auto vault = GetCurrentDatabase(); vault && Prefs()->GetFullSyncPending() != 0) {
        if (!PrepareFullSync(*vault))
            LogPrintf("Full sync: the vault could not be saved; the full sync stays pending");
    }
    if (outcome.startSync) {
        StartSyncWorker(reportErrors);
        return;
    }
    // Not signed in: no sync ran. HTTP errors and refusals have been told;
    // a service that never answered has not.
    if (Prefs()->GetSyncMethod() == 1)
        NoteSyncResult(false, result.fromServer || IsHttpStatus(result.code), reportErrors);
    m_host.ShowSyncFinished();
    if (m_host.GetNavMode() == static_cast<int>(NavMode::Records))
        m_host.RefreshRecordList();
}

void CMainBackground::StartSyncWorker(bool reportErrors)
{
    // The completion is posted to this same thread, so it cannot run, and clear the flag, before
    // this assignment is done.
    m_syncRunning = GetWorkerRegistry().Start(WorkerKind::CloudSync, [weak = weak_from_this(),
                                                                      reportErrors](std::stop_token stop) {
        // Keeps this value when the sync itself is skipped, for instance because another sync
        // method is set; the favourites may still be fetched then.
        int result = kSyncComplete;
        {
            std::lock_guard lock(AppLocks::Get().cloudSync);
            // Taken once, so that the sync and the favourites work on the same vault even if the
            // current one changes in between.
            const auto vault = GetCurrentDatabase();
            if (!stop.stop_requested() && vault && AccountState() > 0 && Prefs()->GetSyncMethod() == 1)
                result = RunCloudSync(*vault);
            if (const auto client = GetCloudClient(); client && !stop.stop_requested() && AccountState() > 0)
                UpdateFavouritesOnce(*client, vault.get());
        }
        if (const auto dispatcher = GetDispatcher())
            dispatcher->Post([weak, result, reportErrors] {
                if (const auto self = weak.lock())
                    self->OnCloudSyncCompleted(result, reportErrors);
            });
    });
    // Nothing will be posted when the worker did not start, so the progress shown by
    // StartCloudSync is ended here.
    if (!m_syncRunning)
        m_host.ShowSyncFinished();
}

void CMainBackground::NoteSyncResult(bool completed, bool told, bool reportErrors)
{
    // The flag is set before the early return and even during a lock; just the message depends on
    // who asked and waits for the unlock.
    CSessionState::GetInstance().lastSyncFailed = completed ? 0 : 1;
    if (completed || told || !reportErrors)
        return;
    WhenUnlocked([] { (void)ShowTableMessage(kMsgServerCommunicationError); });
}

void CMainBackground::RefreshByMode(bool settingsPage)
{
    switch (static_cast<NavMode>(m_host.GetNavMode())) {
    case NavMode::Records:
        m_host.RefreshRecordList();
        break;
    case NavMode::Categories:
        m_host.RefreshCategoryList();
        break;
    case NavMode::Types:
        m_host.RefreshTypeList();
        break;
    case NavMode::Settings:
        // The sync page is rebuilt after a phone sync, which passes true; the cloud sync and the
        // send leave it alone.
        if (settingsPage)
            m_host.ShowSettingsPage(kSyncSettingsPage);
        break;
    default:
        break;
    }
}

// Sorts the result by value: 0 and 1 count as completed, a negative one as failed and still to be
// told, and 503 as failed but already told.
void CMainBackground::OnCloudSyncCompleted(int result, bool reportErrors)
{
    // A send with nothing to send gives 0; the failures are below it or an
    // HTTP status, which the client has told.
    // A sync put off for a long step neither failed nor completed: the
    // step ends with a sync of its own, and the strip stays as it was.
    if (result == kSyncAfterLongStep)
        LogPrintf("Cloud sync: put off until the long step ends");
    else
        NoteSyncResult(result >= 0 && !IsHttpStatus(result), IsHttpStatus(result), reportErrors);
    // Printed in both the first and the last log line, so it pairs the two; it does not measure
    // how long the step took.
    const auto started = static_cast<long>(GetLocalMacSeconds());
    LogPrintf("------------- OnCloudSyncCompleted STARTED %ld---------", started);
    // The receive may have brought custom icons.
    (void)m_host.ReloadIconLists();
    // An edit keeps its form; the lists are collected again all the same,
    // since the sync may have removed what they show.
    if (m_host.IsEditing())
        CSessionState::GetInstance().reloadAfterEdit = 1;
    RefreshByMode(false);
    // Cleared before the account check starts, since OnCheckUserCompleted ends the progress
    // display just when no sync runs.
    m_syncRunning = false;
    auto& session = CSessionState::GetInstance();
    // The second exchange is not evaluated when the first flag was set. Both are therefore cleared
    // below, so that one restart serves both requests.
    if (session.cloudSwitchPending.exchange(0) != 0 || session.refreshCloudViews.exchange(0) != 0) {
        session.cloudSwitchPending = 0;
        session.refreshCloudViews = 0;
        m_host.RestartCloudViews();
    }
    LogPrintf("------------- OnCloudSyncCompleted STOPPED %ld ---------", started);
    m_host.ShowSyncFinished();
    StartCheckUser(true);
}

void CMainBackground::StartCheckUser(bool notify)
{
    if (Prefs()->GetOfflineMode() != 0)
        return;
    (void)GetWorkerRegistry().Start(WorkerKind::CheckUser, [weak = weak_from_this(), notify](std::stop_token) {
        {
            std::lock_guard lock(AppLocks::Get().checkUser);
            if (const auto client = GetCloudClient()) {
                // CheckUser needs these two to write to, but their values are not used here.
                bool resetPassword = false;
                int syncMethod = 0;
                (void)client->CheckUser(resetPassword, syncMethod);
            }
        }
        // The check itself has run by now; without notify its end is simply not announced to the
        // window.
        if (!notify)
            return;
        if (const auto dispatcher = GetDispatcher())
            dispatcher->Post([weak] {
                if (const auto self = weak.lock())
                    self->OnCheckUserCompleted();
            });
    });
}

void CMainBackground::OnCheckUserCompleted()
{
    const auto started = static_cast<long>(GetLocalMacSeconds());
    LogPrintf("------------- OnCheckUserCompleted STARTED %ld---------", started);
    // A new sync may have begun during the check, and its progress must stay visible.
    if (!m_syncRunning)
        m_host.ShowSyncFinished();
    // The exchange takes the flag, so one batch of received shares gives one alert, even if that
    // alert has to wait for the unlock.
    if (CSessionState::GetInstance().receivedSharesPending.exchange(0) != 0) {
        // The plain this is enough: the closure runs at once or is kept in m_waiting, which
        // belongs to this object. The sync method is read when the alert is shown, not when it is
        // queued.
        WhenUnlocked([this] {
            const int method = Prefs()->GetSyncMethod();
            if (method == 1)
                m_host.ShowSharedRecordsAlert();
            else if (method == 2 || method == 3)
                (void)ShowTableMessage(kSharedWithYouMessage);
        });
    }
    m_host.RefreshAccountInfo();
    LogPrintf("------------- OnCheckUserCompleted STOPPED %ld---------", started);
}

void CMainBackground::StartSendChanges()
{
    if (CheckActivation())
        return;
    if (Prefs()->GetSyncMethod() != 1 || !CAppUtility::GetInstance().IsInternetConnected())
        return;
    // Set before the sign-in test, so the dashboard is refreshed for a change that cannot be sent
    // yet.
    CSessionState::GetInstance().refreshDashboard = 1;
    if (!IsSignedIn(AccountState()))
        return;
    const bool started =
        GetWorkerRegistry().Start(WorkerKind::SendChanges, [weak = weak_from_this()](std::stop_token stop) {
            // Carries the HTTP error of the sign-in alone; 0 tells OnSendChangesFinished that
            // there is nothing to show.
            int httpError = 0;
            const LoginResult login = SignInWithVaultPassword();
            if (IsHttpStatus(login.code)) {
                httpError = login.code;
            } else if (login.code > 0 && login.fromServer && !stop.stop_requested()) {
                // Held over the receive, the send and the favourites, and released before the
                // result is posted.
                std::lock_guard lock(AppLocks::Get().send);
                if (const auto client = GetCloudClient()) {
                    // A change made to a copy older than a deletion on the
                    // service must not undo it: what the service deleted is
                    // received first, as a full sync does.
                    if (client->ReceiveSyncDiff() == kSyncComplete)
                        (void)client->SendChanges();
                    if (IsSignedIn(login.code))
                        UpdateFavouritesOnce(*client, GetCurrentDatabase().get());
                }
            }
            if (const auto dispatcher = GetDispatcher())
                dispatcher->Post([weak, httpError] {
                    if (const auto self = weak.lock())
                        self->OnSendChangesFinished(httpError);
                });
        });
    if (started)
        m_host.ShowSyncInProgress();
    else
        m_sendAgain = true; // the running send may have collected before this change
}

void CMainBackground::OnSendChangesFinished(int httpError)
{
    if (httpError != 0)
        WhenUnlocked([httpError] { ShowHttpError(httpError); });
    if (m_sendAgain) {
        // Reset before the new start, which may set it again. Three quick saves lead to two sends:
        // the first starts one, the other two just set this flag, and one further send covers
        // both.
        m_sendAgain = false;
        // The worker posted this as its last step.
        GetWorkerRegistry().Wait(WorkerKind::SendChanges);
        StartSendChanges();
        return;
    }
    // A cloud sync may be running beside the send; its own completion then ends the progress
    // display.
    if (!m_syncRunning)
        m_host.ShowSyncFinished();
    if (m_host.IsEditing())
        CSessionState::GetInstance().reloadAfterEdit = 1;
    RefreshByMode(false);
}

void CMainBackground::OnPhoneSyncStarted(int)
{
    m_host.SetBusy(true);
    if (const auto sync = GetWiFiSync())
        sync->SuspendDiscovery();
    m_host.ShowSyncInProgress();
}

// Undoes OnPhoneSyncStarted whether or not the session succeeded. The vault is read again after a
// success with no edit open; during an edit the reload is noted for later instead.
void CMainBackground::OnPhoneSyncEnded(int, bool success)
{
    (void)m_host.ReloadIconLists();
    if (const auto sync = GetWiFiSync())
        sync->ResumeDiscovery();
    Prefs()->SetPasswordTime(true, static_cast<int>(NowSeconds()));
    ResetWiFiSyncMode();
    if (m_host.IsEditing()) {
        CSessionState::GetInstance().reloadAfterEdit = 1;
    } else if (success) {
        const auto vault = GetCurrentDatabase();
        // A missing vault is treated like a failed read, so the person gets the same message.
        const std::int32_t loaded = vault ? vault->LoadAndApplySort() : CDatabaseObj::kLoadReadFailed;
        if (loaded == CDatabaseObj::kLoadOk) {
            RefreshByMode(true);
        } else {
            LogPrintf("Phone sync: the vault could not be read again (%d)", static_cast<int>(loaded));
            WhenUnlocked([] {
                (void)GetUIServices()->ShowMessageText(kPhoneSyncReloadFailedText, std::wstring(kApplicationTitle),
                                                       UIButtons::Ok);
            });
        }
    }
    m_host.ShowSyncFinished();
    // Comes last, so that the idle lock keeps waiting while the vault is read and the lists are
    // rebuilt.
    m_host.SetBusy(false);
}
