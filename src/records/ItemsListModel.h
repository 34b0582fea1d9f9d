#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "items/Uid.h"

class CDatabaseObj;
class CExBaseItem;

// What the categories or types list asks of the window around it.
class IItemsListHost {
public:
    virtual ~IItemsListHost() = default;
    // Shows the item in the editor; null hands it none.
    virtual void ShowItemDetails(CExBaseItem* item) = 0;
    virtual void StartSendChanges() = 0;
};

// The categories (or types) list of the Categories (Types) view without its
// window: the live items in list order, those whose name holds the search
// text, the records filed under each, the selected row and deleting an item.
// It keeps item pointers only until the next FillList.
class CItemsListModel {
public:
    static constexpr int kCategoryIcon = 329;
    static constexpr wchar_t kSeparator = L'\u00AF';

    CItemsListModel(CDatabaseObj& db, bool types, IItemsListHost& host);

    const wchar_t* GetItemsNoun() const { return m_types ? L"Types" : L"Categories"; }
    // The search box's prompt.
    const std::wstring& GetPrompt() const { return m_prompt; }

    // Rebuilds counts and rows and shows the current item; `select` (or the
    // item with its UID) becomes the current row when it is listed.
    void FillList(const CExBaseItem* select);
    // A change of the search text refills the rows.
    void SetSearchText(std::wstring_view text);
    const std::wstring& GetSearchText() const { return m_search; }

    // The rows: the found items while a search text is set, else all.
    const std::vector<CExBaseItem*>& Shown() const { return m_search.empty() ? m_all : m_found; }
    int GetCurrentIndex() const { return m_current; }
    // The item of the current row; null when there is none.
    CExBaseItem* GetSelectedItem() const;
    // Records filed under the UID, deleted ones not counted.
    int GetRecordCount(const UID& uid) const;

    // The row's name with an empty second line, and its icon.
    std::wstring RowText(int row) const;
    int RowIcon(int row) const;
    // " (%d)" at the row's right end.
    std::wstring CountText(int row) const;

    // A click: the row is shown in the editor.
    void ClickRow(int row);
    // Arrow keys move the selection without showing another item.
    void MoveSelection(int row);

    // Marks the current row's item deleted (named by UID, found again under
    // the vault's lock), writes it and leaves its records unfiled; the row at
    // its place (or the new last row) is then shown. One deleted meanwhile
    // stays so. False, with the item as it was, when its row could not be
    // written.
    bool DeleteSelectedItem();

private:
    void CountRecords();
    void ShowCurrent();

    CDatabaseObj& m_db;
    bool m_types;
    IItemsListHost& m_host;
    std::vector<CExBaseItem*> m_all;
    std::vector<CExBaseItem*> m_found;
    std::map<UID, int> m_counts;
    std::wstring m_search;
    std::wstring m_prompt = L"You have 0 items";
    UID m_remembered{};
    int m_current = 0;
};
