#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include <wx/app.h>
#include <wx/confbase.h>
#include <wx/frame.h>

#include "app/DefaultServices.h"
#include "controls/ProgramResources.h"
#include "app/StartupSequence.h"
#include "security/ServiceWait.h"
#include "app/StartupVault.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ClipboardText.h"
#include "app/ui/MainFrame.h"
#include "controls/ui/ProgressDlg.h"
#include "app/ui/RemovedDrive.h"
#include "app/ui/ServiceWaitDlg.h"
#include "controls/ui/WindowRegistry.h"
#include "app/ui/WindowDump.h"
#include "controls/ui/WindowServices.h"
#include "app/ui/WxStartupPlatform.h"
#include "cloud/CloudProbe.h"
#include "cloud/CloudService.h"
#include "session/SessionState.h"
#include "cloudsync/SideFiles.h"
#include "cloudsync/SyncDriver.h"
#include "cloudsync/ui/ProgramCloudSyncViews.h"
#include "exchange/ui/WindowExchange.h"
#include "phonesync/PhoneControllers.h"
#include "phonesync/SyncProgressModel.h"
#include "phonesync/ui/WiFiSyncProgressDlg.h"
#include "platform/FileLog.h"
#include "platform/MountWatch.h"
#include "platform/ProgramSettings.h"
#include "platform/UIServices.h"
#include "records/DashboardWork.h"
#include "records/RecordEditModel.h"
#include "app/ui/SecurityStartupDialogs.h"
#include "app/ui/SecurityWindows.h"
#include "app/ui/AccountWindows.h"

namespace {

void RaiseMainFrame()
{
    if (auto* frame = CWindowRegistry::Get().FindAs<wxTopLevelWindow>(kMainFrameWindowId)) {
        frame->Show();
        frame->Iconize(false);
        frame->Raise();
        frame->RequestUserAttention();
    }
}

// The application object: puts the services together, runs the start-up
// sequence and, at the end, its shut-down steps.
class CTarnwickVaultApp final : public wxApp {
public:
    // A toolkit assertion is our fault, not a question for the person (its
    // dialog's Stop would end the program): it goes to the log, and the
    // program goes on.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* function, const wxChar* condition,
                         const wxChar* message) override
    {
        LogPrintf("Toolkit assertion failed: %s(%d) in %s: %s %s", wxString(file).utf8_str().data(), line,
                  wxString(function).utf8_str().data(), wxString(condition).utf8_str().data(),
                  wxString(message).utf8_str().data());
    }

    bool OnInit() override
    {
        SetAppName("TarnwickVault");
        SetVendorName("Fernhollow");
        LoadProgramSettingsFile();
        InstallDefaultServices();
        InstallCloudClient(CCloudClient::GetShared());
        InstallCloudSideFiles();
        InstallCloudSyncDriver();
        // Phone sync: each sync shows its own progress window.
        m_phoneProgress = std::make_shared<CSyncProgressWindows>(MakeWiFiSyncProgressView);
        InstallWiFiSync(MakeProgramWiFiSync(m_phoneProgress, [] { return CAppResources::Get().IsLocked(); }));
        InstallResources(GetProgramResources());
        InstallWindowServices();
        InstallExchangeWindows();
        InstallSecurityWindows();
        InstallAccountWindows();
        InstallServiceWaitWindow();
        InstallProfileStore();
        CAppResources::Get().Initialise();
        // Signals need a running event loop.
        CallAfter([] { InstallWindowDumpOnSignal(); });

        // Run from a drive that goes away, the program ends.
        m_driveWatch = WatchProgramDrive();
        m_platform = std::make_unique<CWxStartupPlatform>(RaiseMainFrame);
        m_vault = std::make_unique<CStartupVault>();
        m_workerVault = std::make_unique<CWorkerLoadVault>(*m_vault);
        CStartupSequence::Services services;
        services.platform = m_platform.get();
        services.dialogs = &m_dialogs;
        services.vault = m_workerVault.get();
        services.makeProgress = [] { return std::make_unique<CProgressHandle>(true); };
        services.makeFrame = [] {
            return MakeMainFrame(std::make_shared<CProgramCloudSyncViews>(
                nullptr, [] { return std::make_unique<CProgressHandle>(false); }));
        };
        m_sequence = std::make_unique<CStartupSequence>(std::move(services));
        // A close that leaves a worker running ends the process at once: the
        // exit steps that touch no vault run first.
        CMainFrame::SetAbandonedExitSteps([this] {
            if (m_sequence)
                m_sequence->Exit(ClearOurClipboardText);
            delete wxConfigBase::Set(nullptr);
        });

        if (!m_sequence->Run()) {
            // Ends without a message loop; OnExit still runs. A second start
            // has done its part and ends well.
            m_earlyExitCode = m_sequence->GetStage() == CStartupSequence::Stage::Constructed ? 0 : 1;
            return true;
        }
        if (auto* frame = CWindowRegistry::Get().Find(kMainFrameWindowId))
            SetTopWindow(frame);
        // Attachments an earlier run opened; only the running instance owns them.
        RemoveOpenedAttachments();
        m_ownsOpenedAttachments = true;
        return true;
    }

    int OnRun() override { return m_earlyExitCode ? *m_earlyExitCode : wxApp::OnRun(); }

    int OnExit() override
    {
        StopWindowDump();
        ShutDown();
        return wxApp::OnExit();
    }

    // Input restarts the idle timer, only while the main window shows.
    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (m_sequence && (type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION || type == wxEVT_KEY_DOWN)) {
            auto* window = CWindowRegistry::Get().Find(kMainFrameWindowId);
            if (window != nullptr && window->IsShown() && m_sequence->GetFrame() != nullptr)
                m_sequence->GetFrame()->ResetIdleTimer();
        }
        return wxApp::FilterEvent(event);
    }

private:
    void ShutDown()
    {
        m_driveWatch.reset();
        // The dashboard's workers end before the vault and the services go;
        // a request still waiting on the network is not waited for long.
        (void)WaitForDashboardWorkers(std::chrono::seconds(5));
        if (m_sequence) {
            m_sequence->Exit(ClearOurClipboardText);
            m_sequence.reset();
        }
        // The phone servers stop (if the window's close has not stopped them),
        // then their windows go.
        InstallWiFiSync(nullptr);
        if (m_phoneProgress)
            m_phoneProgress->CloseAll();
        // After logout or reset the temporary folder is gone and stays so.
        if (m_ownsOpenedAttachments && CSessionState::GetInstance().localDataErased.load() == 0)
            RemoveOpenedAttachments();
        m_platform.reset();
        SetServiceWaitWindow(nullptr);
        ShutDownWindowServices();
        delete wxConfigBase::Set(nullptr);
    }

    CSecurityStartupDialogs m_dialogs;
    std::unique_ptr<CMountWatch> m_driveWatch;
    std::shared_ptr<CSyncProgressWindows> m_phoneProgress;
    bool m_ownsOpenedAttachments = false;
    std::unique_ptr<CWxStartupPlatform> m_platform;
    std::unique_ptr<CStartupVault> m_vault;
    std::unique_ptr<CWorkerLoadVault> m_workerVault;
    std::unique_ptr<CStartupSequence> m_sequence;
    std::optional<int> m_earlyExitCode;
};

} // namespace

// The application class is file-local, so the accessor this defines is too,
// and nothing here needs it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
wxIMPLEMENT_APP_NO_MAIN(CTarnwickVaultApp);
#pragma GCC diagnostic pop

// "--cloud-check": whether the program reaches the cloud service with its
// settings, told on the terminal without a window.
int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--cloud-check") {
        LoadProgramSettingsFile();
        const CloudProbeResult probe = ProbeCloudService();
        std::puts(DescribeProbe(probe).c_str());
        return probe.reached ? 0 : 1;
    }
    return wxEntry(argc, argv);
}
