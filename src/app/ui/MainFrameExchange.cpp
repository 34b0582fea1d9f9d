// The main frame's export, import, backup and restore commands and the
// duplicate removal; the work is in the window-free commands.
#include "app/ExchangeCommands.h"
#include "app/ExportCommand.h"
#include "security/LocalBackup.h"
#include "app/MainViews.h"
#include "controls/StringTable.h"
#include "controls/WorkerRegistry.h"
#include "controls/ui/FileDialog.h"
#include "app/ui/MainFrame.h"
#include "records/ui/RecordsViews.h"
#include "controls/ui/WindowRegistry.h"
#include "exchange/Exchange.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "records/DuplicateFinder.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

// Hands the chooser interface's questions to the wx file dialog. It keeps only a plain pointer to
// the parent window, so it is made on the stack for one command and must not outlive that window.
class CWxFileChooser final : public IFileChooser {
public:
    explicit CWxFileChooser(wxWindow* parent) : m_parent(parent) {}
    bool ChooseFile(bool open, const std::wstring& title, const std::wstring& filter, std::filesystem::path& path,
                    const std::filesystem::path& initialFolder) override
    {
        return ShowFileDialog(open, m_parent, title, filter, path, initialFolder);
    }

private:
    wxWindow* m_parent;
};

// Set by a test in place of the file dialogs; window thread only.
std::shared_ptr<IFileChooser>& InstalledChooser()
{
    // Made on the first call and empty until SetFileChooser fills it; while it is empty, ChooserOr
    // falls back to the dialogs.
    static std::shared_ptr<IFileChooser> chooser;
    return chooser;
}

// The result is a plain reference that keeps nothing alive: the caller's dialogs object must last
// as long as it is used, and the installed chooser must not be replaced in the middle of a
// command.
IFileChooser& ChooserOr(IFileChooser& dialogs)
{
    const auto& installed = InstalledChooser();
    return installed ? *installed : dialogs;
}

// Run on the window thread: the frame is found again, and is simply not
// found once it has gone.
CMainFrame* FindFrame()
{
    return CWindowRegistry::Get().FindAs<CMainFrame>(kMainFrameWindowId);
}

void SetFrameBusy(BusyKind kind, bool busy)
{
    if (auto* frame = FindFrame())
        frame->SetBusy(kind, busy);
}

void RefreshFrameList()
{
    if (auto* frame = FindFrame())
        frame->RefreshRecordList(nullptr);
}

void SendFrameChanges()
{
    if (auto* frame = FindFrame())
        frame->StartSendChanges();
}

// No hook holds a frame pointer. Each looks the frame up by its window id when it runs, so an
// import that ends after the frame has gone skips the busy state, the sending and the refresh.
ExchangeFrameHooks FrameHooks()
{
    ExchangeFrameHooks hooks;
    hooks.parent = kMainFrameWindowId;
    hooks.setBusy = [](bool busy) { SetFrameBusy(BusyKind::Import, busy); };
    hooks.sendChanges = SendFrameChanges;
    hooks.refresh = RefreshFrameList;
    // Runs directly in the thread that calls the hook and passes false, whereas OnDedupe passes
    // true from its worker.
    hooks.deleteDuplicates = [] { CMainFrame::DeleteDuplicates(false); };
    return hooks;
}

} // namespace

// An empty pointer brings the file dialogs back.
void CMainFrame::SetFileChooser(std::shared_ptr<IFileChooser> chooser)
{
    InstalledChooser() = std::move(chooser);
}

// Checked records narrow the export only in the records view with select mode on. With 3 checked,
// those 3 go out; with none checked, the count is 0 and the whole record list does.
bool CMainFrame::ExportRecords(int kind, const ExportTarget& target)
{
    CWxFileChooser dialogs(this);
    IFileChooser& chooser = ChooserOr(dialogs);
    // Declared before the list filled along with it, so it is destroyed after that list.
    CItemOwner owner;
    CRecordList checked;
    if (GetNavMode() == static_cast<int>(NavMode::Records))
        if (auto* list = GetRecordListView(); list != nullptr && list->IsSelectMode())
            (void)list->CopyCheckedRecordsTo(checked, owner);
    // The leading :: is needed: without it the name would find this member function instead of the
    // free one.
    if (checked.GetCount() > 0)
        return ::ExportRecords(kind, checked, chooser, target);
    return ::ExportRecords(kind, GetCurrentDatabase()->GetRecordList(), chooser, target);
}

void CMainFrame::ImportRecords(int kind, bool restore)
{
    CWxFileChooser dialogs(this);
    IFileChooser& chooser = ChooserOr(dialogs);
    (void)::ImportRecords(kind, restore, chooser, FrameHooks());
}

bool CMainFrame::ExportBeforeUpdate()
{
    return ExportRecords(static_cast<int>(TextExportKind::Twx4Zip));
}

void CMainFrame::OnExportTwx()
{
    (void)ExportRecords(static_cast<int>(TextExportKind::Twx4Zip));
}

void CMainFrame::OnExportCsv()
{
    (void)ExportRecords(static_cast<int>(TextExportKind::Csv));
}

void CMainFrame::OnImportTwx()
{
    ImportRecords(kImportTwxKind, false);
}

void CMainFrame::OnImportCsv()
{
    ImportRecords(kImportCsvKind, false);
}

void CMainFrame::OnRestoreCommand()
{
    CWaitCursorScope wait;
    // A restore is the Twx import with the restore flag set; only that flag sets it apart from
    // OnImportTwx.
    ImportRecords(kImportTwxKind, true);
}

void CMainFrame::OnBackupCommand()
{
    CWaitCursorScope wait;
    // A background backup writes the same file; it asks nothing, so waiting
    // for it here cannot block.
    GetWorkerRegistry().Wait(WorkerKind::Backup);
    (void)RunBackupCommand(&CMainFrame::MakeBackup);
}

bool CMainFrame::MakeBackup()
{
    return MakeLocalBackup();
}

// The worker captures nothing of the frame, so it does not depend on the frame's lifetime.
// OnBackupCommand waits for this worker kind before it writes.
void CMainFrame::StartBackgroundBackup()
{
    (void)GetWorkerRegistry().Start(WorkerKind::Backup, [](std::stop_token) { (void)MakeLocalBackup(); });
}

void CMainFrame::OnDedupe()
{
    (void)GetWorkerRegistry().Start(WorkerKind::Dedupe, [](std::stop_token) { DeleteDuplicates(true); });
}

// Static, so that a worker or an import hook can call it without a frame; the hooks find the frame
// themselves.
void CMainFrame::DeleteDuplicates(bool post)
{
    DuplicateRemovalHooks hooks;
    hooks.setBusy = [](bool busy) { SetFrameBusy(BusyKind::DuplicateRemoval, busy); };
    hooks.changed = [] {
        SendFrameChanges();
        RefreshFrameList();
    };
    (void)RemoveDuplicateRecords(*GetCurrentDatabase(), kMainFrameWindowId, post, hooks);
}
