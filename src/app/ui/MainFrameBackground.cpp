// The main frame's background work (sign-in, sync, send, account check and
// phone sync results) and its idle lock: thin window code over
// CMainBackground and CIdleLockController.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/sound.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/IdleLock.h"
#include "app/MainBackground.h"
#include "controls/ModalStack.h"
#include "app/ui/AnchorPane.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ClipboardText.h"
#include "records/ui/DashboardView.h"
#include "controls/ui/ModalDialogs.h"
#include "app/ui/MainFrame.h"
#include "app/ui/TopBar.h"
#include "controls/ui/WindowRegistry.h"
#include "cloudsync/ui/CloudSyncViews.h"
#include "phonesync/WiFiSync.h"
#include "prefs/AppPrefMgr.h"
#include "session/SessionState.h"

namespace {

std::function<bool(wxWindow*)>& LockSheet()
{
    static std::function<bool(wxWindow*)> sheet;
    return sheet;
}

// `window` lies in `top` and shows, as do its parents up to there.
bool IsShownWithin(wxWindow* window, wxWindow* top)
{
    for (; window != nullptr && window != top; window = window->GetParent())
        if (!window->IsShown() || window->IsTopLevel())
            return false;
    return window == top;
}

CMainFrame* FindMainFrame()
{
    return CWindowRegistry::Get().FindAs<CMainFrame>(kMainFrameWindowId);
}

// A short two-tone chime, made here as a WAV in memory (8 kHz, 8 bits, mono).
std::vector<std::uint8_t> MakeLockChime()
{
    constexpr int kRate = 8000;
    constexpr int kSamples = kRate / 5;
    std::vector<std::uint8_t> wav;
    wav.reserve(44 + kSamples);
    auto put32 = [&wav](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&wav](std::uint16_t v) {
        wav.push_back(static_cast<std::uint8_t>(v));
        wav.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&wav](std::string_view text) {
        for (const char c : text)
            wav.push_back(static_cast<std::uint8_t>(c));
    };
    tag("RIFF");
    put32(36 + kSamples);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate);
    put16(1);
    put16(8);
    tag("data");
    put32(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const double frequency = i < kSamples / 2 ? 880.0 : 660.0;
        const double fade = 1.0 - static_cast<double>(i) / kSamples;
        const double value = std::sin(2.0 * M_PI * frequency * i / kRate) * 60.0 * fade;
        wav.push_back(static_cast<std::uint8_t>(128 + static_cast<int>(value)));
    }
    return wav;
}

// Played when the lock sound is on (key26); silent where no sound backend
// answers.
void PlayLockSound()
{
    if (!CAppPrefMgr::GetInstance()->GetPrefs()->GetPlayLockSound())
        return;
    static const std::vector<std::uint8_t> chime = MakeLockChime();
    // Kept for the life of the process: an asynchronous play may outlive any
    // window, and the sound backends go before static objects would.
    static wxSound* const sound = new wxSound();
    if (!sound->IsOk() && !sound->Create(chime.size(), chime.data()))
        return;
    (void)sound->Play(wxSOUND_ASYNC);
}

} // namespace

// The frame as the background work sees it.
class CFrameBackgroundHost final : public IBackgroundHost {
public:
    explicit CFrameBackgroundHost(CMainFrame& frame) : m_frame(frame) {}

    void ShowSyncInProgress() override
    {
        if (auto* anchor = m_frame.GetAnchorPane())
            anchor->ShowSyncInProgress();
    }
    void ShowSyncFinished() override
    {
        if (auto* anchor = m_frame.GetAnchorPane())
            anchor->ShowSyncFinished();
    }
    int GetNavMode() override { return m_frame.GetNavMode(); }
    bool IsEditing() override { return m_frame.IsEditing(); }
    void RefreshRecordList() override { m_frame.RefreshRecordList(nullptr); }
    void RefreshCategoryList() override { m_frame.RefreshCategoryList(nullptr); }
    void RefreshTypeList() override { m_frame.RefreshTypeList(nullptr); }
    void ShowSettingsPage(int page) override { m_frame.ShowSettingsPage(page); }
    void RefreshAccountInfo() override
    {
        if (auto* anchor = m_frame.GetAnchorPane())
            anchor->RefreshAccountInfo();
    }
    void RestartCloudViews() override
    {
        if (auto* dashboard = dynamic_cast<IDashboardView*>(m_frame.GetMiddlePane()))
            dashboard->StartStatsThread(true);
        if (m_frame.GetNavMode() == static_cast<int>(NavMode::Backups))
            if (const auto views = m_frame.GetCloudSyncViews())
                views->StartBackupListRefresh(0);
    }
    bool ReloadIconLists() override { return CAppResources::Get().LoadIconImageLists(); }
    void ShowSharedRecordsAlert() override
    {
        const auto views = m_frame.GetCloudSyncViews();
        if (views && views->ShowSharedRecordsAlert(&m_frame))
            m_frame.OnReceivedRecords();
    }
    void SetBusy(bool busy) override { m_frame.SetBusy(BusyKind::PhoneSync, busy); }
    void Quit() override { m_frame.CloseDiscardingEdits(); }

private:
    CMainFrame& m_frame;
};

class CFrameIdleTimer final : public IIdleTimer {
public:
    explicit CFrameIdleTimer(CMainFrame& frame) : m_timer(frame) {}
    void Start(int milliseconds) override { (void)m_timer.StartOnce(milliseconds); }
    void Stop() override { m_timer.Stop(); }

private:
    class CTimer final : public wxTimer {
    public:
        explicit CTimer(CMainFrame& frame) : m_frame(frame) {}
        void Notify() override { m_frame.OnIdleTimer(); }

    private:
        CMainFrame& m_frame;
    };
    CTimer m_timer;
};

struct CMainFrame::Background {
    explicit Background(CMainFrame& frame)
        : host(frame), model(std::make_shared<CMainBackground>(host)), timer(frame),
          idleLock(timer, [&frame] { return frame.IsBusy(); })
    {
    }
    CFrameBackgroundHost host;
    std::shared_ptr<CMainBackground> model;
    CFrameIdleTimer timer;
    CIdleLockController idleLock;
    // Where the keys went before the lock: an edit's field takes them again.
    wxWeakRef<wxWindow> focusBeforeLock;
};

void CMainFrame::SetLockSheet(std::function<bool(wxWindow* owner)> sheet)
{
    LockSheet() = std::move(sheet);
}

CMainFrame::Background& CMainFrame::GetBackground()
{
    if (!m_background) {
        m_background = std::make_shared<Background>(*this);
        // Opening the application menu counts as input.
        if (wxMenu* menu = m_topBar != nullptr ? m_topBar->GetMenu() : nullptr)
            menu->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
                event.Skip();
                ResetIdleTimer();
            });
    }
    return *m_background;
}

void CMainFrame::StartCloudSync(bool reportErrors)
{
    (void)GetBackground().model->StartCloudSync(reportErrors);
}

void CMainFrame::OnSyncNow()
{
    GetBackground().model->OnSyncNow();
}

bool CMainFrame::IsCloudSyncRunning() const
{
    return m_background && m_background->model->IsCloudSyncRunning();
}

void CMainFrame::OnLoginCompleted(int result, bool reportErrors)
{
    // A code handed in here is taken as the service's answer.
    GetBackground().model->OnLoginCompleted({result, true}, reportErrors);
}

void CMainFrame::OnCloudSyncCompleted()
{
    GetBackground().model->OnCloudSyncCompleted();
}

void CMainFrame::StartCheckUser()
{
    GetBackground().model->StartCheckUser(false);
}

void CMainFrame::OnCheckUserCompleted()
{
    GetBackground().model->OnCheckUserCompleted();
}

void CMainFrame::StartSendChanges()
{
    GetBackground().model->StartSendChanges();
}

void CMainFrame::OnSendChangesFinished()
{
    GetBackground().model->OnSendChangesFinished(0);
}

void CMainFrame::StartWiFiSync()
{
    const auto sync = GetWiFiSync();
    if (!sync || sync->IsRunning())
        return;
    sync->Events().SetHandlers({
        [](int session) {
            if (auto* frame = FindMainFrame())
                frame->OnPhoneSyncStarted(session);
        },
        [](int session, bool success) {
            if (auto* frame = FindMainFrame())
                frame->OnPhoneSyncEnded(session, success);
        },
    });
    sync->StartServers();
}

void CMainFrame::StopWiFiSync()
{
    if (const auto sync = GetWiFiSync(); sync && sync->IsRunning())
        sync->StopServers();
}

void CMainFrame::OnPhoneSyncStarted(int session)
{
    GetBackground().model->OnPhoneSyncStarted(session);
}

void CMainFrame::OnPhoneSyncEnded(int session, bool success)
{
    GetBackground().model->OnPhoneSyncEnded(session, success);
}

void CMainFrame::ResetIdleTimer()
{
    GetBackground().idleLock.ResetIdleTimer();
}

int CMainFrame::PostponeIdleLock()
{
    return GetBackground().idleLock.PostponeIdleLock();
}

void CMainFrame::OnIdleTimer()
{
    if (GetBackground().idleLock.OnTimer())
        CallAfter([this] { OnLock(); });
}

void CMainFrame::OnLockNow()
{
    if (!m_bLocked)
        CallAfter([this] { OnLock(); });
}

void CMainFrame::OnLock()
{
    // Without an unlock sheet (window tests without it) nothing could unlock.
    const auto& sheet = LockSheet();
    if (m_bLocked || m_bClosing || !sheet)
        return;
    Background& background = GetBackground();
    background.focusBeforeLock = wxWindow::FindFocus();
    m_bLocked = true;
    background.idleLock.SetLocked(true);
    background.model->SetLocked(true);
    PlayLockSound();
    CAppResources::Get().SetLocked(true);
    // Every window of the program goes; our copied text too. Open modal
    // dialogs end as Cancel (hiding one would end it out of turn), and the
    // sheet shows once the last has returned to its caller.
    std::vector<wxWeakRef<wxWindow>> hidden;
    for (wxWindow* window : wxTopLevelWindows)
        if (window->IsShown() && !CModalDialogs::Get().IsOpen(window)) {
            hidden.emplace_back(window);
            window->Hide();
        }
    ClearOurClipboardText();
    CModalStack::Get().EndAll([frame = wxWeakRef<CMainFrame>(this), hidden = std::move(hidden)]() mutable {
        if (frame)
            frame->RunLockSheet(std::move(hidden));
    });
}

void CMainFrame::RunLockSheet(std::vector<wxWeakRef<wxWindow>> hidden)
{
    if (m_bClosing)
        return;
    Background& background = GetBackground();
    // What a dialog left on screen as it ended goes too.
    for (wxWindow* window : wxTopLevelWindows)
        if (window->IsShown()) {
            hidden.emplace_back(window);
            window->Hide();
        }
    bool unlocked = false;
    while (LockSheet()) {
        unlocked = LockSheet()(this);
        // The person who leaves at the lock decides on an edit in progress
        // first, as at Exit; Cancel there goes back to the unlock. A close
        // asked for meanwhile (a quit, a removed drive) asks nothing.
        if (unlocked || m_bDiscardEditsOnClose || CSessionState::GetInstance().localDataErased != 0 ||
            !IsEditing() || CanLeaveCurrentView())
            break;
    }
    if (!unlocked) {
        background.model->DropWaiting();
        CAppResources::Get().SetLocked(false);
        CloseDiscardingEdits();
        return;
    }
    for (auto& window : hidden)
        if (window)
            window->Show();
    Raise();
    PlayLockSound();
    CAppResources::Get().SetLocked(false);
    if (!IsEditing()) {
        RefreshCategoryList(nullptr);
        RefreshTypeList(nullptr);
        RefreshRecordList(nullptr);
    } else if (wxWindow* focus = background.focusBeforeLock.get(); IsShownWithin(focus, this)) {
        focus->SetFocus();
    } else if (m_pRightPane != nullptr) {
        m_pRightPane->SetFocus();
    }
    background.focusBeforeLock = nullptr;
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() == 1)
        OnSyncNow();
    m_bLocked = false;
    background.idleLock.SetLocked(false);
    // What arrived while locked and waits for the person.
    background.model->SetLocked(false);
}
