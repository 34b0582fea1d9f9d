/*
 * Turns the cached backup list into rows a window can show, and carries out the refresh, lock,
 * download and restore requests behind its buttons. Slow work goes to the injected worker starter,
 * and its outcome comes back through the dispatcher, so members are changed on the window thread
 * alone. Two flags keep work from overlapping: m_refreshing for list refreshes, and a non-empty
 * m_busyText for downloads and restores. Fill turns the cache into rows, and state changes end in
 * Changed, which tells the view to redraw.
 */
#include "cloudsync/BackupViewModel.h"

#include <cstdio>
#include <cwchar>

#include "session/SessionState.h"
#include "platform/CivilTime.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/MessageIds.h"
#include "platform/PathNames.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"

namespace {

constexpr int kBackupsEntry = 2;

constexpr const wchar_t* kMonths[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                      L"July",    L"August",   L"September", L"October", L"November", L"December"};

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

bool BackupsShown()
{
    return Prefs()->GetKey65() == kBackupsEntry;
}

} // namespace

std::wstring BackupDateText(const std::string& utcText)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n stores how many characters were read and does not count towards the six conversions.
    // Comparing it with the length rejects trailing text: "2024-03-05 14:07:09" reads 19 of 19
    // characters, while a "Z" at the end would leave 19 of 20. The checks for negatives matter
    // because %2d also accepts a sign.
    if (std::sscanf(utcText.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &used) != 6 ||
        std::size_t(used) != utcText.size() || !IsValidCivilDate(year, month, day) || hour > 23 || minute > 59 ||
        second > 59 || hour < 0 || minute < 0 || second < 0)
        return L"-";
    const LocalDateTime local = GetTimeZone()->ToLocal(CivilToSeconds(year, month, day, hour, minute, second));
    // Hours 0 and 12 both leave remainder 0 and show as 12; 13 shows as 1.
    const int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
    wchar_t text[80];
    // Adding 11 before the remainder maps month 1 to index 0 and month 12 to index 11.
    std::swprintf(text, std::size(text), L"%ls %02d, %lld at %02d:%02d %ls", kMonths[(local.month + 11) % 12],
                  local.day, static_cast<long long>(local.year), hour12, local.minute, local.hour < 12 ? L"AM" : L"PM");
    return text;
}

CBackupViewModel::CBackupViewModel(std::shared_ptr<IBackupService> service, WorkerStarter startWorker)
    : m_service(std::move(service)), m_startWorker(std::move(startWorker))
{
}

void CBackupViewModel::SetUp(bool cloudSyncRunning)
{
    Fill();
    if (cloudSyncRunning)
        CSessionState::GetInstance().refreshCloudViews = 1;
    else
        StartListRefresh(true);
}

void CBackupViewModel::StartListRefresh(bool withView)
{
    // One refresh at a time: a second call while one runs is dropped, not queued.
    if (!withView || m_refreshing)
        return;
    // The worker holds the service and a weak hold on the model, which it
    // only follows on the window thread.
    const std::weak_ptr<CBackupViewModel> model = weak_from_this();
    const auto post = [model](std::function<void(CBackupViewModel&)> step) {
        GetDispatcher()->Post([model, step = std::move(step)] {
            if (const auto self = model.lock())
                step(*self);
        });
    };
    // When the worker cannot start, the flag stays false, so a later call can try again.
    m_refreshing = m_startWorker([service = m_service, post](std::stop_token) {
        if (!BackupsShown()) {
            post([](CBackupViewModel& self) { self.m_refreshing = false; });
            return;
        }
        // The entry is checked again here because the user may have left it between the post and
        // this step.
        post([](CBackupViewModel& self) {
            if (BackupsShown())
                self.OnLoading(false);
        });
        const bool loaded = service->GetBackupList() > 0;
        post([loaded](CBackupViewModel& self) {
            self.m_refreshing = false;
            if (!loaded)
                self.OnLoading(true);
            else if (BackupsShown())
                self.Fill();
        });
    });
}

void CBackupViewModel::OnLoading(bool failed)
{
    // Stays set from here on, so StatusText uses the first-load wording only before any refresh
    // has reported.
    m_loadingStarted = true;
    m_state = failed ? BackupViewState::Failure : BackupViewState::Loading;
    Changed();
}

void CBackupViewModel::Fill()
{
    // The ids decide how many rows there are. A missing time shows as "-" and a missing count as
    // empty text, so shorter lists are never read past their end.
    std::vector<std::string> ids, times, counts;
    std::string locked;
    (void)CAppUtility::GetInstance().ParseCloudBackupList(ids, times, counts, locked);
    m_rows.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        m_rows.push_back({ids[i], BackupDateText(i < times.size() ? times[i] : std::string()),
                          AnsiToWide(i < counts.size() ? counts[i] : std::string()), ids[i] == locked});
    }
    // The old index could point at a different backup in the new rows, so each rebuild drops the
    // selection.
    m_selection = -1;
    m_state = m_rows.empty() ? BackupViewState::Empty : BackupViewState::List;
    Changed();
}

void CBackupViewModel::Select(int row)
{
    // Keeping m_selection either -1 or a valid index is what lets Selected index m_rows unchecked.
    m_selection = row >= 0 && std::size_t(row) < m_rows.size() ? row : -1;
    Changed();
}

std::wstring CBackupViewModel::StatusText() const
{
    if (m_state != BackupViewState::Loading)
        return {};
    return m_loadingStarted ? kBackupLoadingText : kBackupLoadingFirstText;
}

const BackupRow* CBackupViewModel::Selected() const
{
    // The pointer leads into m_rows, so it must not be used after a Fill.
    return m_selection >= 0 ? &m_rows[std::size_t(m_selection)] : nullptr;
}

std::wstring CBackupViewModel::ToggleCaption() const
{
    const BackupRow* row = Selected();
    return row != nullptr && row->master ? L"UNLOCK" : L"MAKE MASTER";
}

int CBackupViewModel::LockValue() const
{
    const BackupRow* row = Selected();
    return row != nullptr && row->master ? 0 : 1;
}

void CBackupViewModel::MakeMasterBackup()
{
    // Unlike a download or restore, this request and the list read after it run on the calling
    // thread.
    if (!IsBusy())
        ListAfter(m_service->BackupRecords(), kMsgMakeMasterBackupFailed);
}

void CBackupViewModel::ToggleMaster()
{
    const BackupRow* row = Selected();
    if (row != nullptr && !IsBusy())
        ListAfter(m_service->LockBackup(row->fileId, LockValue()), kMsgMakeMasterFailed);
}

void CBackupViewModel::ListAfter(int result, int failureMessage)
{
    // The service's requests report success with a value of 1 or more.
    if (result < 1) {
        ShowMessage(failureMessage);
        return;
    }
    (void)m_service->GetBackupList();
    Fill();
}

template <typename Result>
void CBackupViewModel::RunBusy(const wchar_t* text, std::function<Result()> work, std::function<void(Result)> done)
{
    const std::weak_ptr<CBackupViewModel> model = weak_from_this();
    // Set before the worker starts, as this text is what makes IsBusy true and holds back the
    // other requests.
    m_busyText = text;
    // work() runs on the worker, since the posted lambda's captures are evaluated before Post is
    // called; only the lambda's body waits for the window thread.
    const bool started = m_startWorker([model, work = std::move(work), done = std::move(done)](std::stop_token) {
        // The result is only followed on the window thread, and only while
        // the model lives.
        GetDispatcher()->Post([model, done, result = work()] {
            const auto self = model.lock();
            if (!self)
                return;
            // Busy ends before done runs, so the view has already been told when done shows a
            // message.
            self->m_busyText.clear();
            self->Changed();
            done(result);
        });
    });
    if (!started)
        m_busyText.clear();
    Changed();
}

void CBackupViewModel::Download()
{
    const BackupRow* row = Selected();
    if (row == nullptr || IsBusy())
        return;
    auto folder = m_service->ChooseFolder(kBackupFolderTitle, WideToPath(Prefs()->GetBackupSaveFolder()));
    if (!folder)
        return;
    // The worker gets its own copies of the id and folder, because the rows may be rebuilt while
    // it runs.
    RunBusy<int>(
        kBackupDownloadingText,
        [service = m_service, fileId = row->fileId, folder = *folder] {
            return service->DownloadBackup(fileId, folder);
        },
        [folder = *folder](int saved) {
            // The folder is remembered as the next starting point only once a backup was saved
            // there.
            if (saved > 0) {
                Prefs()->SetBackupSaveFolder(PathToWide(folder));
                ShowMessage(kMsgBackupDownloaded);
            }
        });
}

void CBackupViewModel::Restore()
{
    const BackupRow* row = Selected();
    if (row == nullptr || IsBusy())
        return;
    const std::wstring question = L"Restore the backup of " + row->date +
                                  L"?\n\nYour records will be replaced by the backup's. Records kept only on this "
                                  L"computer stay, and a copy of your current vault is kept.";
    if (GetUIServices()->ShowMessageText(question, {}, UIButtons::YesNo) != UIAnswer::Yes)
        return;
    // The result is itself a function: the worker prepares the restore, and done finishes it on
    // the window thread. It is tested first because calling an empty std::function throws.
    RunBusy<std::function<bool()>>(
        kBackupRestoringText, [service = m_service, fileId = row->fileId] { return service->RestoreBackup(fileId); },
        [](const std::function<bool()>& finish) {
            if (finish && finish())
                ShowMessage(kMsgDatabaseRestored);
        });
}

void CBackupViewModel::Changed()
{
    // The callback is optional, and an empty one must not be called.
    if (changed)
        changed();
}
