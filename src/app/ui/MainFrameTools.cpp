// The main frame's account and tool commands: received records, logout and
// reset, printing, the password switch, the update check and the help pages.
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/AccountCommands.h"
#include "controls/AppMetrics.h"
#include "app/ExportCommand.h"
#include "controls/MainCommands.h"
#include "controls/PasswordUpdate.h"
#include "controls/StringTable.h"
#include "controls/WorkerRegistry.h"
#include "controls/ui/FileDialog.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PrintPreview.h"
#include "records/ui/RecordsViews.h"
#include "app/ui/ResetQuestionDlg.h"
#include "cloud/CloudClient.h"
#include "session/SessionState.h"
#include "cloudsync/ui/CloudSyncViews.h"
#include "exchange/Exchange.h"
#include "items/Record.h"
#include "platform/MessageIds.h"
#include "platform/ProgramSettings.h"
#include "platform/ShellOpen.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kMsgConnectForThis = 55;
constexpr int kMsgNoSharedRecords = 240;

// Logout and reset as the frame carries them out.
class CFrameAccountHost final : public IAccountCommandHost {
public:
    explicit CFrameAccountHost(CMainFrame& frame) : m_frame(frame) {}

    bool CanLeaveCurrentView() override { return m_frame.CanLeaveCurrentView(); }

    UIAnswer AskResetQuestion() override
    {
        if (m_frame.accountHooks.askReset)
            return m_frame.accountHooks.askReset();
        CResetQuestionDlg question(&m_frame);
        (void)question.ShowModal();
        return question.GetAnswer();
    }

    bool ConfirmWithUnlock() override
    {
        return m_frame.accountHooks.confirmWithUnlock ? m_frame.accountHooks.confirmWithUnlock()
                                                      : ConfirmResetWithUnlock();
    }

    void ClearSelectMode() override
    {
        if (m_frame.GetNavMode() == static_cast<int>(NavMode::Records))
            m_frame.ClearSelectMode();
    }

    std::optional<std::filesystem::path> ExportAllRecords() override
    {
        if (m_frame.accountHooks.exportAllRecords)
            return m_frame.accountHooks.exportAllRecords();
        // select mode was left first, so this is every record of the vault
        std::filesystem::path written;
        if (!m_frame.ExportRecords(static_cast<int>(TextExportKind::Twx4Zip), {true, &written}))
            return std::nullopt;
        return written;
    }

    void Quit() override
    {
        if (m_frame.accountHooks.quit) {
            m_frame.accountHooks.quit();
            return;
        }
        // Not through the close: it would write the placement and make a
        // backup of what was just erased.
        m_frame.Hide();
        m_frame.Destroy();
        if (wxTheApp != nullptr)
            wxTheApp->ExitMainLoop();
    }

private:
    CMainFrame& m_frame;
};

} // namespace

void CMainFrame::OnReceivedRecords()
{
    ShowReceivedRecords();
}

void CMainFrame::ShowReceivedRecords()
{
    const auto client = GetCloudClient();
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetOfflineMode() != 0) {
        const UIAnswer answer = GetUIServices()->ShowMessageText(
            MessageText(kMsgConnectForThis), MessageText(kMsgOfflineModeEnabled), UIButtons::OkCancel);
        if (answer != UIAnswer::Ok)
            return;
        bool resetPassword = false;
        int syncMethod = 0;
        (void)client->CheckUser(resetPassword, syncMethod);
        if (resetPassword && !ShowPasswordUpdateDialog())
            return;
    }
    // The client has told the person why when this fails.
    std::string reply;
    if (!client->ReceiveRecordSummary(reply))
        return;
    const auto views = GetCloudSyncViews();
    std::vector<ReceivedShare> shares;
    if (views == nullptr || !views->ParseReceivedShares(reply, shares) || shares.empty()) {
        ShowTableMessage(kMsgNoSharedRecords);
        return;
    }
    if (views->ShowReceivedShares(this, shares))
        StartCloudSync(true);
}

void CMainFrame::Logout()
{
    CFrameAccountHost host(*this);
    (void)RunLogout(host);
}

void CMainFrame::ResetApplication()
{
    CFrameAccountHost host(*this);
    (void)RunReset(host);
}

void CMainFrame::PrintRecords(bool onePerPage)
{
    // The keys reach here in every view.
    if (GetNavMode() != static_cast<int>(NavMode::Records))
        return;
    auto* list = GetRecordListView();
    if (list == nullptr)
        return;
    std::vector<const CRecord*> records;
    for (CRecord* record : list->GetCheckedRecords())
        records.push_back(record);
    if (records.empty() && list->GetCurrentRecord() != nullptr)
        records.push_back(list->GetCurrentRecord());
    (void)OpenPrintPreview(this, records, onePerPage);
}

void CMainFrame::OnPrint()
{
    PrintRecords(false);
}

void CMainFrame::OnPrintMultiplePerPage()
{
    PrintRecords(false);
}

void CMainFrame::OnPrintOnePerPage()
{
    PrintRecords(true);
}

// The preview opens with every print.
void CMainFrame::OnPrintPreview() {}

void CMainFrame::OnShowAllPasswords()
{
    auto& shown = CSessionState::GetInstance().showAllPasswords;
    shown = shown.load() != 0 ? 0 : 1;
    // The details form shows its masked fields again; an edit in progress
    // is not interrupted.
    auto* details = GetRecordDetailsView();
    auto* list = GetRecordListView();
    if (details != nullptr && list != nullptr && !details->IsEditing())
        (void)details->ShowRecord(list->GetCurrentRecord(), false, nullptr);
}

void CMainFrame::OnCheckForUpdate()
{
    CheckForUpdate(false);
}

void CMainFrame::OnUserGuide()
{
    (void)OpenWithShell(GetProgramSettings()->userGuidePageUrl);
}

void CMainFrame::OnContactSupport()
{
    (void)OpenWithShell(GetProgramSettings()->supportPageUrl);
}

int CMainFrame::GetRecordListHeight() const
{
    const auto* list = GetRecordListView();
    return list != nullptr ? list->GetListHeight() : 0;
}

void CMainFrame::ClearSelectMode()
{
    if (auto* list = GetRecordListView())
        list->ExitSelectMode();
}
