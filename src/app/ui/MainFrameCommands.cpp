// The main frame's message table: which handler each command reaches, the
// application menu and the state of its entries. The handlers that later work
// fills stay empty here.
#include <array>

#include <wx/menu.h>

#include "security/Activation.h"
#include "app/AppMenu.h"
#include "controls/MainCommands.h"
#include "controls/StringTable.h"
#include "app/ui/MainFrame.h"
#include "records/ui/RecordsViews.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/Clock.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "app/ui/TopBar.h"
#include "session/SessionState.h"

namespace {

using Frame = CMainFrame;

constexpr std::array kRoutes{
    Frame::CommandRoute{cmd::kNewItem, &Frame::NewItem},
    Frame::CommandRoute{cmd::kNewItemKey, &Frame::NewItem},
    Frame::CommandRoute{cmd::kSyncNow, &Frame::OnSyncNow},
    Frame::CommandRoute{cmd::kLockNow, &Frame::OnLockNow},
    Frame::CommandRoute{cmd::kImportTwx, &Frame::OnImportTwx},
    Frame::CommandRoute{cmd::kImportCsv, &Frame::OnImportCsv},
    Frame::CommandRoute{cmd::kExportTwx, &Frame::OnExportTwx},
    Frame::CommandRoute{cmd::kExportCsv, &Frame::OnExportCsv},
    Frame::CommandRoute{cmd::kImport, &Frame::OnImportExportEntry},
    Frame::CommandRoute{cmd::kExport, &Frame::OnImportExportEntry},
    Frame::CommandRoute{cmd::kBackup, &Frame::OnBackupCommand},
    Frame::CommandRoute{cmd::kRestore, &Frame::OnRestoreCommand},
    Frame::CommandRoute{cmd::kDeDupe, &Frame::OnDedupe},
    Frame::CommandRoute{cmd::kReceivedRecords, &Frame::OnReceivedRecords},
    Frame::CommandRoute{cmd::kAbout, &Frame::OnAbout},
    Frame::CommandRoute{cmd::kPrint, &Frame::OnPrint},
    Frame::CommandRoute{cmd::kPrintMultiplePerPage, &Frame::OnPrintMultiplePerPage},
    Frame::CommandRoute{cmd::kPrintOnePerPage, &Frame::OnPrintOnePerPage},
    Frame::CommandRoute{cmd::kPrintPreview, &Frame::OnPrintPreview},
    Frame::CommandRoute{cmd::kShowAllPasswords, &Frame::OnShowAllPasswords},
    Frame::CommandRoute{cmd::kCheckForUpdate, &Frame::OnCheckForUpdate},
    Frame::CommandRoute{cmd::kUserGuide, &Frame::OnUserGuide},
    Frame::CommandRoute{cmd::kContactSupport, &Frame::OnContactSupport},
    Frame::CommandRoute{cmd::kDelete, &Frame::OnDelete},
    Frame::CommandRoute{cmd::kFind, &Frame::OnFind},
    Frame::CommandRoute{cmd::kSelectAll, &Frame::OnSelectAll},
    Frame::CommandRoute{cmd::kExit, &Frame::OnExit},
    Frame::CommandRoute{cmd::kNextPane, &Frame::OnNextPane},
    Frame::CommandRoute{cmd::kPreviousPane, &Frame::OnPreviousPane},
};

wxString MenuLabel(const AppMenuEntry& entry)
{
    wxString label(entry.text.data(), entry.text.size());
    if (!entry.accelerator.empty())
        label << '\t' << wxString(entry.accelerator.data(), entry.accelerator.size());
    return label;
}

wxMenuItem* MakeMenuItem(wxMenu* menu, const AppMenuEntry& entry)
{
    const wxString help(AppMenuHelp(entry));
    if (entry.subItems.empty())
        return new wxMenuItem(menu, WindowIdOfCommand(entry.command), MenuLabel(entry), help);
    auto* sub = new wxMenu;
    // The heading names what the entries below it do.
    sub->Append(wxID_ANY, wxString(entry.subTitle.data(), entry.subTitle.size()))->Enable(false);
    sub->AppendSeparator();
    for (const AppMenuEntry& item : entry.subItems)
        sub->Append(MakeMenuItem(sub, item));
    return new wxMenuItem(menu, WindowIdOfCommand(entry.command), MenuLabel(entry), help, wxITEM_NORMAL, sub);
}

} // namespace

std::span<const CMainFrame::CommandRoute> CMainFrame::CommandRoutes()
{
    return kRoutes;
}

std::unique_ptr<wxMenu> BuildAppMenu()
{
    auto menu = std::make_unique<wxMenu>();
    for (const AppMenuEntry& entry : AppMenuEntries()) {
        if (entry.separatorBefore)
            menu->AppendSeparator();
        menu->Append(MakeMenuItem(menu.get(), entry));
    }
    return menu;
}

void CMainFrame::OnCommand(wxCommandEvent& event)
{
    for (const CommandRoute& route : kRoutes)
        if (route.command == CommandOfWindowId(event.GetId())) {
            (this->*route.handler)();
            return;
        }
    event.Skip();
}

void CMainFrame::BindUpdateUI()
{
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(IsPrintEnabled(GetNavMode())); },
        WindowIdOfCommand(cmd::kPrint));
    Bind(
        wxEVT_UPDATE_UI,
        [](wxUpdateUIEvent& event) {
            const bool shown = CSessionState::GetInstance().showAllPasswords.load() != 0;
            const std::wstring_view text = ShowAllPasswordsText(shown);
            event.SetText(wxString(text.data(), text.size()) + "\tCtrl+H");
        },
        WindowIdOfCommand(cmd::kShowAllPasswords));
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(true); }, WindowIdOfCommand(cmd::kReceivedRecords));
}

void CMainFrame::AddBackupRestoreButtons()
{
    wxMenu* menu = m_topBar->GetMenu();
    if (menu == nullptr)
        return;
    // Positions count the entries, not the separators.
    std::vector<int> commands;
    std::vector<std::size_t> places;
    const auto items = menu->GetMenuItems();
    std::size_t place = 0;
    for (const wxMenuItem* item : items) {
        if (!item->IsSeparator()) {
            commands.push_back(CommandOfWindowId(item->GetId()));
            places.push_back(place);
        }
        ++place;
    }
    for (const MenuInsertion& insertion : BackupRestoreInsertions(commands)) {
        const std::size_t at = insertion.position < places.size() ? places[insertion.position] : items.size();
        menu->Insert(at, MakeMenuItem(menu, *insertion.entry));
        // Later places move down by the inserted entry.
        places.insert(places.begin() + static_cast<std::ptrdiff_t>(std::min(insertion.position, places.size())), at);
        for (std::size_t i = insertion.position + 1; i < places.size(); ++i)
            ++places[i];
    }
}

void CMainFrame::NewItem()
{
    switch (static_cast<NavMode>(GetNavMode())) {
    case NavMode::Categories:
        NewCategory();
        break;
    case NavMode::Types:
        NewType();
        break;
    default:
        NewRecord();
        break;
    }
}

void CMainFrame::NewRecord()
{
    if (CheckActivation())
        return;
    if (auto* details = GetRecordDetailsView())
        details->NewRecord();
}

void CMainFrame::NewType()
{
    if (CheckActivation())
        return;
    if (GetNavMode() == static_cast<int>(NavMode::Types))
        if (auto* editor = dynamic_cast<IItemDetailsView*>(m_pRightPane))
            editor->ShowItem(nullptr, true);
}

void CMainFrame::NewCategory()
{
    if (CheckActivation())
        return;
    if (GetNavMode() == static_cast<int>(NavMode::Categories))
        if (auto* editor = dynamic_cast<IItemDetailsView*>(m_pRightPane))
            editor->ShowItem(nullptr, true);
}

void CMainFrame::ShowRecordDetails(CRecord* record)
{
    // Before the records view's form is in place (the list is made first)
    // there is nothing to show it in; the view's set-up shows the record.
    // A refresh during an edit leaves the form to the edit.
    if (m_bKeepDetails)
        return;
    if (auto* details = GetRecordDetailsView())
        (void)details->ShowRecord(record, false, nullptr);
}

bool CMainFrame::ShowsRecordDetails(const CRecord* record) const
{
    // An edit counts, whatever record it is of: a search typed meanwhile
    // keeps it and what was typed into it. Were the form to ask about the
    // edit mid-typing, the next keys would answer the question.
    const auto* details = GetRecordDetailsView();
    return details != nullptr && (details->GetRecord() == record || details->IsEditing());
}

void CMainFrame::RefreshRecordList(const CRecord* record)
{
    // The details form refills its category and type lists.
    CSessionState::GetInstance().refillDetailLists = 1;
    if (auto* list = GetRecordListView()) {
        // The rows are collected again also during an edit (a sync may have
        // removed records they point at); the form keeps its edit.
        const auto* details = GetRecordDetailsView();
        m_bKeepDetails = details != nullptr && details->IsEditing();
        list->RefreshRecordList(record);
        m_bKeepDetails = false;
    }
    // No view points at what was taken out of the lists before.
    if (const auto db = GetCurrentDatabase())
        db->ReleaseRemovedItems();
}

IRecordListView* CMainFrame::GetRecordListView() const
{
    return dynamic_cast<IRecordListView*>(GetMiddlePane());
}

IRecordToolbarView* CMainFrame::GetRecordToolbar() const
{
    return dynamic_cast<IRecordToolbarView*>(m_pToolbarRow);
}

IItemEditorView* CMainFrame::GetItemEditor() const
{
    switch (static_cast<NavMode>(GetNavMode())) {
    case NavMode::Records:
    case NavMode::Categories:
    case NavMode::Types:
        return dynamic_cast<IItemEditorView*>(m_pRightPane);
    default:
        return nullptr;
    }
}

void CMainFrame::OnMousePress(const wxPoint& screen)
{
    if (GetNavMode() != static_cast<int>(NavMode::Records))
        return;
    if (auto* list = GetRecordListView())
        list->CloseDropListsOnClick(screen.x, screen.y);
    if (auto* details = GetRecordDetailsView())
        details->CloseDropListsOnClick(screen.x, screen.y);
}

IRecordDetailsView* CMainFrame::GetRecordDetailsView() const
{
    return GetNavMode() == static_cast<int>(NavMode::Records) ? dynamic_cast<IRecordDetailsView*>(m_pRightPane)
                                                              : nullptr;
}

void CMainFrame::ShowItemDetails(CExBaseItem* item)
{
    if (CheckActivation())
        return;
    if (auto* editor = dynamic_cast<IItemDetailsView*>(m_pRightPane))
        editor->ShowItem(item, false);
}

void CMainFrame::OnSyncMethodChanged()
{
    AddBackupRestoreButtons();
}

void CMainFrame::OnExit()
{
    Close();
}

void CMainFrame::OnNextPane()
{
    MoveFocusBetweenColumns(true);
}

void CMainFrame::OnPreviousPane()
{
    MoveFocusBetweenColumns(false);
}

void CMainFrame::ShowAndFocus()
{
    Show();
    Raise();
    // The record list takes the focus once it exists.
    if (wxWindow* middle = GetMiddlePane())
        middle->SetFocus();
    StartAutomaticUpdateChecks();
}

IStartupFrame* MakeMainFrame(std::shared_ptr<ICloudSyncViews> cloudSyncViews)
{
    return new CMainFrame(CMainFrame::Options{}, std::move(cloudSyncViews));
}

// Filled by the work on background results, the idle lock, the views and the
// record, file and account commands.
void CMainFrame::OnRefreshRecordListRequest()
{
    RefreshRecordList(nullptr);
}
void CMainFrame::OnAccountPanelChanged()
{
    RefreshNavigationPane();
}
void CMainFrame::OnImportExportEntry() {}
