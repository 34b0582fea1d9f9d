/*
 * Builds the rows and record counts of a category or type list, and carries out selecting and
 * deleting on them. FillList refreshes everything in one go: it counts the records, collects the
 * live items, applies the search text, then settles the current row and shows it through the host.
 * The other methods read the rows through Shown(), so a row number means something only until the
 * next fill. The item pointers are borrowed from the database's lists, so a deletion names its
 * item by UID.
 */
#include "records/ItemsListModel.h"

#include "items/BaseItem.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/CaseFold.h"
#include "platform/FileLog.h"
#include "records/ItemEditModels.h"
#include "storage/DatabaseObj.h"

namespace {

std::wstring Lowered(std::wstring_view text)
{
    return FoldCase(text);
}

} // namespace

CItemsListModel::CItemsListModel(CDatabaseObj& db, bool types, IItemsListHost& host)
    : m_db(db), m_types(types), m_host(host)
{
}

void CItemsListModel::CountRecords()
{
    // One walk over the records, keyed by UID.
    m_counts.clear();
    const auto lock = m_db.Lock();
    const CRecordList& records = m_db.GetRecordList();
    for (std::int32_t i = 0; i < records.GetCount(); ++i) {
        const CRecord* record = records.GetRecordAt(i);
        // A UID gets its entry with its first live record, so GetRecordCount reads a missing entry
        // as 0. Three live records and a deleted one under the same type count as 3.
        if (record != nullptr && !record->IsDeleted())
            ++m_counts[m_types ? record->GetTypeUid() : record->GetCategoryUid()];
    }
}

void CItemsListModel::FillList(const CExBaseItem* select)
{
    CountRecords();
    m_all.clear();
    m_found.clear();
    // Rows are matched by UID and not by address, so an item that a reload put elsewhere in memory
    // is still found.
    const UID wanted = select != nullptr ? select->GetUid() : UID{};
    const std::wstring lowered = Lowered(m_search);
    {
        const auto lock = m_db.Lock();
        const CBaseList& list = m_types ? static_cast<const CBaseList&>(m_db.GetTypesList())
                                        : static_cast<const CBaseList&>(m_db.GetCategoryList());
        for (std::int32_t i = 0; i < list.GetCount(); ++i) {
            auto* item = static_cast<CExBaseItem*>(list.GetAt(i));
            if (item == nullptr || item->IsDeleted())
                continue;
            m_all.push_back(item);
            // Both sides are folded, so case does not matter and the match may lie anywhere in the
            // name.
            if (!lowered.empty() && Lowered(item->GetName().GetText()).find(lowered) != std::wstring::npos)
                m_found.push_back(item);
        }
    }
    // A search leaves the prompt alone, so it keeps the total of the last unfiltered fill.
    if (m_search.empty())
        m_prompt = L"You have " + std::to_wstring(m_all.size()) + L" " + GetItemsNoun() + L". Type to search...";
    const auto& shown = Shown();
    if (select != nullptr)
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i]->GetUid() == wanted) {
                m_current = static_cast<int>(i);
                break;
            }
    // The index outlives the rows it was made for: row 7 of a longer list falls back to 0 when
    // five rows are left.
    if (m_current < 0 || m_current >= static_cast<int>(shown.size()))
        m_current = 0;
    // No match leaves the editor on what it showed.
    if (!shown.empty())
        ShowCurrent();
}

void CItemsListModel::SetSearchText(std::wstring_view text)
{
    m_search = std::wstring(text);
    FillList(nullptr);
}

CExBaseItem* CItemsListModel::GetSelectedItem() const
{
    const auto& shown = Shown();
    if (m_current < 0 || m_current >= static_cast<int>(shown.size()))
        return nullptr;
    return shown[static_cast<std::size_t>(m_current)];
}

int CItemsListModel::GetRecordCount(const UID& uid) const
{
    const auto found = m_counts.find(uid);
    return found == m_counts.end() ? 0 : found->second;
}

std::wstring CItemsListModel::RowText(int row) const
{
    const auto& shown = Shown();
    if (row < 0 || row >= static_cast<int>(shown.size()))
        return {};
    return shown[static_cast<std::size_t>(row)]->GetName().GetText() + kSeparator;
}

int CItemsListModel::RowIcon(int row) const
{
    const auto& shown = Shown();
    // m_types is tested first because the cast below holds only for rows filled from the types
    // list.
    if (!m_types || row < 0 || row >= static_cast<int>(shown.size()))
        return kCategoryIcon;
    return static_cast<const CTypeItem*>(shown[static_cast<std::size_t>(row)])->GetIconId();
}

std::wstring CItemsListModel::CountText(int row) const
{
    const auto& shown = Shown();
    if (row < 0 || row >= static_cast<int>(shown.size()))
        return {};
    return L" (" + std::to_wstring(GetRecordCount(shown[static_cast<std::size_t>(row)]->GetUid())) + L")";
}

void CItemsListModel::ClickRow(int row)
{
    if (row < 0 || row >= static_cast<int>(Shown().size()))
        return;
    m_current = row;
    m_remembered = Shown()[static_cast<std::size_t>(row)]->GetUid();
    ShowCurrent();
}

void CItemsListModel::MoveSelection(int row)
{
    if (row >= 0 && row < static_cast<int>(Shown().size()))
        m_current = row;
}

void CItemsListModel::ShowCurrent()
{
    m_host.ShowItemDetails(GetSelectedItem());
}

bool CItemsListModel::DeleteSelectedItem()
{
    const CExBaseItem* item = GetSelectedItem();
    if (item == nullptr)
        return true;
    // Copied now, as the pointer may not outlast the changes that land before the write.
    const UID uid = item->GetUid();
    // Named by UID: found again once what workers handed over has landed.
    const auto mark = [](CExBaseItem& found) {
        found.SetDeleted(true);
        found.SetSynced(false);
        found.Touch();
        return true;
    };
    const auto result = m_types ? m_db.ChangeType(uid, mark) : m_db.ChangeCategory(uid, mark);
    if (result.failed) {
        LogPrintf("items list: deleting a %s failed", m_types ? "type" : "category");
        ShowItemNotSaved();
        FillList(nullptr);
        return false;
    }
    // The records stay, unfiled; the list filter naming the item goes. One
    // deleted elsewhere meanwhile: the receive that brought it unlinks.
    if (result.written != 0 && !m_db.UnlinkRecordsFromItem(m_types, uid)) {
        // The item's own deletion is already written, so this failure is reported but neither
        // stops the refresh nor makes the result false.
        LogPrintf("items list: unfiling the records of a deleted %s failed", m_types ? "type" : "category");
        ShowItemNotSaved();
    }
    m_host.StartSendChanges();
    // Kept because FillList resets an index past the end to 0. Deleting row 4 of five leaves four
    // rows, and 4 >= 4 then gives row 3; deleting row 1 stays on 1, now the following item.
    const int deleted = m_current;
    FillList(nullptr);
    const int count = static_cast<int>(Shown().size());
    m_current = deleted >= count ? count - 1 : deleted;
    if (m_current < 0)
        m_current = 0;
    // FillList shows nothing when no row is left, so this call hands the host null after the last
    // item goes.
    ShowCurrent();
    return true;
}
