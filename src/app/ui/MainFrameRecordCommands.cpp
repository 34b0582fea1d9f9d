// The main frame's commands on the item shown and on the checked records: the
// record toolbar, the description row's star and Login, select mode's Share
// and Delete, and the Delete, Ctrl+A and Ctrl+F keys. The decisions and
// writes are in records/RecordCommands.h; here the views are asked and told.
#include <optional>

#include <wx/textentry.h>

#include "security/Activation.h"
#include "app/DeleteKeyRoute.h"
#include "controls/MainCommands.h"
#include "controls/StringTable.h"
#include "controls/ui/ControlEvents.h"
#include "app/ui/MainFrame.h"
#include "records/ui/RecordsViews.h"
#include "session/SessionState.h"
#include "cloudsync/ui/CloudSyncViews.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/FileLog.h"
#include "platform/SecureMemory.h"
#include "platform/ShellOpen.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordCommands.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kMessageDeleteRecord = 13;
constexpr int kMessageRecordDeleted = 77;
constexpr int kMessageNoneToShare = 80;
constexpr int kMessageNotSaved = 27;
constexpr int kMessageDeleteCategory = 58;
constexpr int kMessageDeleteType = 59;
// The description row's buttons, whose clicks travel up to the frame.
constexpr int kFavouriteStarId = 366;
constexpr int kWebLoginId = 338;
// The edit command the category and type editors send to their focused box.
constexpr int kEditSelectAllId = 57642;

bool IsItemsMode(int mode)
{
    return mode == static_cast<int>(NavMode::Categories) || mode == static_cast<int>(NavMode::Types);
}

// Shares the records through the share dialog and the cloud client. Each is
// found again by its UID once what workers handed over has landed (the
// dialog was open meanwhile) and copied under the lock; the request goes
// out after it.
void ShareRecords(const std::shared_ptr<ICloudSyncViews>& views, const std::vector<RecordRef>& records,
                  const ShareDialogResult& result)
{
    const auto db = GetCurrentDatabase();
    if (db == nullptr || views == nullptr)
        return;
    ShareLists lists;
    {
        const auto lock = db->LockCurrent();
        for (const RecordRef& named : records) {
            const CRecord* record = db->GetRecordList().FindNamed(named);
            if (record != nullptr && !record->IsDeleted() &&
                !AddRecordToShareLists(*record, db->GetTypesList(), lists))
                LogPrintf("share: record %d could not be copied", static_cast<int>(record->GetLocalId()));
        }
    }
    const ShareRequestBuilder build = [&views](std::string_view email, std::string_view password, bool sendPassword,
                                               const std::vector<std::vector<const CRecord*>>& groups,
                                               const std::vector<const CTypeItem*>& types) {
        return views->BuildShareRequest(email, password, sendPassword, groups, types);
    };
    (void)SendShare({result.email, result.password, result.sendPasswordInEmail}, lists, build);
}

std::optional<ShareDialogResult> AskShare(const std::shared_ptr<ICloudSyncViews>& views, wxWindow* parent)
{
    if (CheckActivation())
        return std::nullopt;
    if (views == nullptr)
        return std::nullopt;
    return views->ShowShareDialog(true, parent);
}

} // namespace

void CMainFrame::BindRecordCommands()
{
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleFavourite(); }, kFavouriteStarId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { LaunchWebLogin(); }, kWebLoginId);
    // Links clicked in record fields come from record text.
    OpenRecordLinksOf(*this);
}

void CMainFrame::OpenLink(const std::wstring& text)
{
    (void)OpenRecordLink(text);
}

void CMainFrame::SaveCurrentItem()
{
    if (auto* details = GetRecordDetailsView()) {
        details->OnSave();
        return;
    }
    if (IsItemsMode(GetNavMode()))
        if (auto* editor = dynamic_cast<IItemDetailsView*>(m_pRightPane))
            (void)editor->OnSave();
}

void CMainFrame::CancelCurrentEdit()
{
    const int mode = GetNavMode();
    if (auto* details = GetRecordDetailsView()) {
        auto* list = GetRecordListView();
        const CRecord* current = list != nullptr ? list->GetCurrentRecord() : nullptr;
        const std::int32_t duid = current != nullptr ? current->GetLocalId() : 0;
        // A vault read again (a sync finished during the edit) leaves the
        // list's rows dead: they are collected anew, its row found by DUID.
        if (details->DiscardEdits()) {
            const auto db = GetCurrentDatabase();
            RefreshRecordList(db != nullptr && duid != 0 ? db->GetRecordList().FindByDUID(duid) : nullptr);
        }
        (void)details->ShowRecord(list != nullptr ? list->GetCurrentRecord() : nullptr, false, nullptr);
    } else if (IsItemsMode(mode)) {
        auto* editor = dynamic_cast<IItemDetailsView*>(m_pRightPane);
        auto* list = dynamic_cast<IItemsListView*>(GetMiddlePane());
        CExBaseItem* selected = list != nullptr ? list->GetSelectedItem() : nullptr;
        const UID uid = selected != nullptr ? selected->GetUid() : UID{};
        if (editor != nullptr)
            editor->DiscardEdits();
        // A sync finished during the edit: the vault is read again as a save
        // would, and the dead items are found anew by UID.
        if (CSessionState::GetInstance().reloadAfterEdit.exchange(0) != 0) {
            selected = nullptr;
            if (const auto db = GetCurrentDatabase(); db != nullptr) {
                (void)db->LoadAndApplySort();
                if (uid != UID{})
                    selected = mode == static_cast<int>(NavMode::Types)
                                   ? static_cast<CExBaseItem*>(db->GetTypesList().FindByUID(uid))
                                   : static_cast<CExBaseItem*>(db->GetCategoryList().FindByUID(uid));
            }
            if (list != nullptr) {
                list->FillList(selected);
                selected = list->GetSelectedItem();
            }
        }
        if (editor != nullptr)
            editor->ShowItem(selected, false);
    }
}

void CMainFrame::DeleteCurrentItem()
{
    const int mode = GetNavMode();
    if (mode == static_cast<int>(NavMode::Records)) {
        auto* list = GetRecordListView();
        if (list == nullptr || list->GetCurrentRecord() == nullptr)
            return;
        if (ShowTableMessage(kMessageDeleteRecord) != UIAnswer::Yes)
            return;
        // A write that failed has said so; nothing was deleted.
        if (list->DeleteCurrentRecord())
            (void)ShowTableMessage(kMessageRecordDeleted);
        return;
    }
    if (!IsItemsMode(mode))
        return;
    auto* list = dynamic_cast<IItemsListView*>(GetMiddlePane());
    if (list == nullptr || list->GetSelectedItem() == nullptr)
        return;
    const bool types = mode == static_cast<int>(NavMode::Types);
    if (ShowTableMessage(types ? kMessageDeleteType : kMessageDeleteCategory) != UIAnswer::Yes)
        return;
    (void)list->DeleteSelectedItem();
}

void CMainFrame::OnDeleteKey()
{
    auto* list = GetRecordListView();
    auto* details = GetRecordDetailsView();
    const int mode = GetNavMode();
    const bool records = mode == static_cast<int>(NavMode::Records);
    const DeleteKeyRoute route =
        RouteDeleteKey(mode, records && list != nullptr && list->IsSearchActive(),
                       records && list != nullptr && list->IsSelectMode(), details != nullptr && details->IsEditing());
    switch (route) {
    case DeleteKeyRoute::Search:
        list->SendDeleteKey();
        break;
    case DeleteKeyRoute::CheckedRecords:
        DeleteSelectedRecords();
        break;
    case DeleteKeyRoute::CurrentItem:
        DeleteCurrentItem();
        break;
    case DeleteKeyRoute::Focus:
        // Text fields had the key before it came here; other windows get it
        // as a key-down.
        if (wxWindow* focus = wxWindow::FindFocus()) {
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = WXK_DELETE;
            key.SetEventObject(focus);
            focus->GetEventHandler()->ProcessEvent(key);
        }
        break;
    }
}

void CMainFrame::OnDelete()
{
    OnDeleteKey();
}

void CMainFrame::DeleteSelectedRecords()
{
    auto* list = GetRecordListView();
    const auto db = GetCurrentDatabase();
    if (list == nullptr || db == nullptr)
        return;
    (void)DeleteCheckedRecords(*db, {[list] { return list->NoRecordChecked(); },
                                     [list] {
                                         // Named: the delete finds them again under the lock.
                                         std::vector<RecordRef> named;
                                         for (const CRecord* record : list->GetCheckedRecords())
                                             named.push_back(RecordRef::Of(*record));
                                         return named;
                                     },
                                     [this] { StartSendChanges(); },
                                     [this] { RefreshRecordList(nullptr); }});
}

void CMainFrame::DuplicateSelectedRecord()
{
    auto* details = GetRecordDetailsView();
    auto* list = GetRecordListView();
    if (details != nullptr && list != nullptr && list->GetCurrentRecord() != nullptr)
        details->DuplicateRecord(list->GetCurrentRecord());
}

void CMainFrame::ToggleMakeLocal()
{
    auto* list = GetRecordListView();
    const auto db = GetCurrentDatabase();
    const CRecord* current = list != nullptr ? list->GetCurrentRecord() : nullptr;
    if (current == nullptr || db == nullptr)
        return;
    const RecordRef named = RecordRef::Of(*current);
    switch (ToggleLocalOnly(*db, named)) {
    case NamedChange::NotFound:
        // Deleted elsewhere meanwhile, and said so: the list drops it.
        RefreshRecordList(nullptr);
        return;
    case NamedChange::NotWritten:
        (void)ShowTableMessage(kMessageNotSaved);
        return;
    case NamedChange::Written:
        break;
    }
    list->UpdateSpecialFilterCounts(kLocalOnlyCountCode);
    StartSendChanges();
    // The write applied what workers handed over, perhaps a reload or a
    // renumbering: the record is found again.
    if (auto* details = GetRecordDetailsView())
        (void)details->ShowRecord(db->GetRecordList().FindNamed(named), false, nullptr);
    // Saving an edit on the way may have read the vault again.
    const CRecord* record = list->GetCurrentRecord();
    if (auto* toolbar = GetRecordToolbar(); toolbar != nullptr && record != nullptr)
        toolbar->SetLocalState(record->IsLocalOnly());
}

void CMainFrame::ToggleFavourite()
{
    auto* details = GetRecordDetailsView();
    if (details == nullptr)
        return;
    if (details->IsEditing()) {
        details->ToggleFavouriteInEdit();
        return;
    }
    auto* list = GetRecordListView();
    const CRecord* record = list != nullptr ? list->GetCurrentRecord() : nullptr;
    if (record != nullptr && SetRecordFavourite(RecordRef::Of(*record)))
        list->RedrawCurrentItem();
    // The star shows the stored state, also when nothing changed.
    details->RefreshFavoriteMark();
}

bool CMainFrame::SetRecordFavourite(const RecordRef& record)
{
    const auto db = GetCurrentDatabase();
    if (db == nullptr)
        return false;
    switch (ToggleRecordFavourite(*db, record, CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod())) {
    case FavouriteResult::NotFound:
        return false;
    case FavouriteResult::NotWritten:
        (void)ShowTableMessage(kMessageNotSaved);
        return false;
    case FavouriteResult::Written:
        break;
    }
    if (auto* list = GetRecordListView())
        list->UpdateSpecialFilterCounts(kFavoritesCountCode);
    if (auto* details = GetRecordDetailsView())
        details->RefreshFavoriteMark();
    StartSendChanges();
    return true;
}

void CMainFrame::ShareSelectedRecord()
{
    auto* list = GetRecordListView();
    const CRecord* record = list != nullptr ? list->GetCurrentRecord() : nullptr;
    if (record == nullptr)
        return;
    // Named before the dialog: the list may be rebuilt (and the record
    // freed or renumbered) while it is open.
    const RecordRef named = RecordRef::Of(*record);
    std::optional<ShareDialogResult> result = AskShare(GetCloudSyncViews(), this);
    if (!result)
        return;
    ShareRecords(GetCloudSyncViews(), {named}, *result);
    SecureClear(result->password);
}

void CMainFrame::ShareSelectedRecords()
{
    auto* list = GetRecordListView();
    if (list == nullptr)
        return;
    if (list->NoRecordChecked()) {
        (void)ShowTableMessage(kMessageNoneToShare);
        return;
    }
    std::optional<ShareDialogResult> result = AskShare(GetCloudSyncViews(), this);
    if (!result)
        return;
    std::vector<RecordRef> named;
    for (const CRecord* record : list->GetCheckedRecords())
        named.push_back(RecordRef::Of(*record));
    ShareRecords(GetCloudSyncViews(), named, *result);
    SecureClear(result->password);
}

CRecord* CMainFrame::GetSelectedWebLogin() const
{
    if (GetNavMode() != static_cast<int>(NavMode::Records))
        return nullptr;
    auto* list = GetRecordListView();
    CRecord* record = list != nullptr ? list->GetCurrentRecord() : nullptr;
    return record != nullptr && IsWebLoginRecord(*record) ? record : nullptr;
}

void CMainFrame::OpenWebLogin(const CRecord& record)
{
    (void)::OpenWebLogin(record, [](std::wstring_view address) { return OpenRecordLink(address); });
}

void CMainFrame::LaunchWebLogin()
{
    if (const CRecord* record = GetSelectedWebLogin())
        OpenWebLogin(*record);
}

void CMainFrame::OnSelectAll()
{
    // The keys reach the frame before any field: an edit field with the
    // focus, in any view, selects all of its own text.
    if (auto* entry = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus()); entry != nullptr && entry->IsEditable()) {
        entry->SelectAll();
        return;
    }
    const int mode = GetNavMode();
    if (IsItemsMode(mode)) {
        wxCommandEvent select(wxEVT_MENU, kEditSelectAllId);
        if (m_pRightPane != nullptr)
            m_pRightPane->GetEventHandler()->ProcessEvent(select);
        return;
    }
    if (mode != static_cast<int>(NavMode::Records))
        return;
    if (auto* details = GetRecordDetailsView(); details != nullptr && details->IsEditing()) {
        details->OnEditSelectAll();
        return;
    }
    if (auto* list = GetRecordListView())
        list->SelectAll();
}

void CMainFrame::OnFocusSearch()
{
    switch (static_cast<NavMode>(GetNavMode())) {
    case NavMode::Records:
        if (auto* list = GetRecordListView())
            list->FocusSearch();
        break;
    case NavMode::Types:
        if (auto* list = dynamic_cast<IItemsListView*>(GetMiddlePane()))
            list->FocusSearch();
        break;
    default:
        break;
    }
}

void CMainFrame::OnFind()
{
    OnFocusSearch();
}
