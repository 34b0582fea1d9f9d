/*
 * Implements ordered lists of item pointers with their searches, name sorting and typed access for
 * categories and record types. The base list stores plain CBaseItem pointers and the derived lists
 * cast them down unchecked, so a list must hold only its own kind of item. Name search, lookup by
 * live position and sorting sit in shared helpers that both derived lists call. The searches
 * tolerate null entries, and removal drops only the pointer.
 */
#include "items/ItemLists.h"

#include <algorithm>

#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/ProcessConstants.h"

// Folding goes to lower case, which decides the order against the characters between Z and a:
// "Zed" sorts after "_x", because z (0x7A) is above the underscore (0x5F). When one text is a
// prefix of the other, the shorter comes first.
int CompareNamesNoCase(std::wstring_view a, std::wstring_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        wchar_t x = a[i];
        wchar_t y = b[i];
        if (x >= L'A' && x <= L'Z')
            x = wchar_t(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z')
            y = wchar_t(y - L'A' + L'a');
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

CBaseItem* CBaseList::GetAt(std::int32_t index) const
{
    if (index < 0 || std::size_t(index) >= m_items.size())
        return nullptr;
    return m_items[std::size_t(index)];
}

void CBaseList::AddItem(CBaseItem* item)
{
    if (item == nullptr)
        return;
    // The identifier is set on the item itself, so the caller sees it too. An identifier already
    // present is kept, and no check is made for a duplicate in the list.
    if (UidIsZero(item->GetUid())) {
        UID uid;
        GenerateUid(uid);
        item->SetUid(uid);
    }
    m_items.push_back(item);
}

CBaseItem* CBaseList::FindByUIDIncludingNull(const UID& uid) const
{
    for (auto* item : m_items) {
        if (item != nullptr && item->GetUid() == uid)
            return item;
    }
    return nullptr;
}

CBaseItem* CBaseList::FindByUID(const UID& uid) const
{
    // The null identifier is refused before the search, so an item that carries it stays hidden
    // from callers of the base lookup.
    return UidIsZero(uid) ? nullptr : FindByUIDIncludingNull(uid);
}

CBaseItem* CBaseList::FindByLocalId(std::int32_t localId) const
{
    for (auto* item : m_items) {
        if (item != nullptr && item->GetLocalId() == localId)
            return item;
    }
    return nullptr;
}

void CBaseList::RemoveByUID(const UID& uid)
{
    // Only the first match goes; a later item with the same identifier stays listed.
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&](const CBaseItem* item) { return item != nullptr && item->GetUid() == uid; });
    if (it != m_items.end())
        m_items.erase(it);
}

void CBaseList::RemoveItems(const std::unordered_set<const CBaseItem*>& items)
{
    // Entries are matched by address alone, so the items behind the pointers are not read.
    if (!items.empty())
        std::erase_if(m_items, [&](const CBaseItem* item) { return items.count(item) > 0; });
}

void CBaseList::MarkAllPending(bool pending)
{
    for (auto* item : m_items) {
        // Pending is stored as its opposite, the synced flag.
        if (item != nullptr)
            item->SetSynced(!pending);
    }
}

namespace {

template <typename Item> Item* FindNamed(const std::vector<CBaseItem*>& items, std::wstring_view name)
{
    for (auto* base : items) {
        auto* item = static_cast<Item*>(base);
        // The deleted test comes before GetName, so the text of a deleted item's name is not
        // fetched.
        if (item != nullptr && !item->IsDeleted() && CompareNamesNoCase(item->GetName().GetText(), name) == 0)
            return item;
    }
    return nullptr;
}

// Counts only live items, so the index differs from the one GetAt takes: with A, a deleted B and
// C, index 1 gives the identifier of C. The null identifier is the answer for a negative index or
// one past the last live item.
UID LiveUidAt(const std::vector<CBaseItem*>& items, std::int32_t index)
{
    if (index < 0)
        return UID{};
    std::int32_t live = 0;
    for (const auto* item : items) {
        if (item == nullptr || item->IsDeleted())
            continue;
        if (live++ == index)
            return item->GetUid();
    }
    return UID{};
}

// Names are deciphered once per item, not once per comparison.
template <typename Item> void SortNamed(std::vector<CBaseItem*>& items)
{
    // The first item with the null identifier leaves the list before sorting and is not put back,
    // so sorting can shorten the list by one.
    const auto nullItem = std::find_if(items.begin(), items.end(),
                                       [](const CBaseItem* item) { return item && UidIsZero(item->GetUid()); });
    if (nullItem != items.end())
        items.erase(nullItem);
    std::vector<std::pair<std::wstring, CBaseItem*>> keyed;
    keyed.reserve(items.size());
    // Null entries get an empty key instead of being skipped, so keyed stays as long as items and
    // the copy back below fills each position.
    for (auto* item : items)
        keyed.emplace_back(item ? static_cast<Item*>(item)->GetName().GetText() : std::wstring(), item);
    // A stable sort keeps items whose names differ only in ASCII case in their earlier order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return CompareNamesNoCase(a.first, b.first) < 0; });
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = keyed[i].second;
}

} // namespace

CCategoryItem* CCategoryList::FindByUID(const UID& uid) const
{
    return static_cast<CCategoryItem*>(FindByUIDIncludingNull(uid));
}

CCategoryItem* CCategoryList::FindByName(std::wstring_view name) const
{
    return FindNamed<CCategoryItem>(m_items, name);
}

std::wstring CCategoryList::GetNameByUID(const UID& uid) const
{
    const auto* category = FindByUID(uid);
    // A deleted category still gives its own name, because the lookup by identifier does not skip
    // it.
    return category ? category->GetName().GetText() : std::wstring(g_strUnfiledCategoryName);
}

UID CCategoryList::GetLiveUidAt(std::int32_t index) const
{
    return LiveUidAt(m_items, index);
}

void CCategoryList::SortByName()
{
    SortNamed<CCategoryItem>(m_items);
}

CCategoryItem* CCategoryList::GetCategoryAt(std::int32_t index) const
{
    return static_cast<CCategoryItem*>(GetAt(index));
}

CTypeItem* CTypesList::FindByUID(const UID& uid) const
{
    return static_cast<CTypeItem*>(FindByUIDIncludingNull(uid));
}

CTypeItem* CTypesList::FindByName(std::wstring_view name) const
{
    return FindNamed<CTypeItem>(m_items, name);
}

std::wstring CTypesList::GetNameByUID(const UID& uid) const
{
    const auto* type = FindByUID(uid);
    return type ? type->GetName().GetText() : std::wstring(g_strUnfiledCategoryName);
}

UID CTypesList::GetLiveUidAt(std::int32_t index) const
{
    return LiveUidAt(m_items, index);
}

void CTypesList::SortByName()
{
    SortNamed<CTypeItem>(m_items);
}

CTypeItem* CTypesList::GetTypeAt(std::int32_t index) const
{
    return static_cast<CTypeItem*>(GetAt(index));
}

std::int32_t CTypesList::GetIconByUID(const UID& uid) const
{
    const auto* type = FindByUID(uid);
    return type ? type->GetIconId() : 24;
}

std::int32_t CTypesList::GetMaskByUID(const UID& uid) const
{
    const auto* type = FindByUID(uid);
    return type ? type->GetMask() : 0;
}

std::wstring CTypesList::GetFieldLabel(const UID& uid, int index) const
{
    const auto* type = FindByUID(uid);
    // The range is tested here, before the index reaches GetFieldName; a bad index gives the same
    // empty text as an unknown type.
    if (type == nullptr || index < 0 || index >= CTypeItem::kFieldCount)
        return {};
    return type->GetFieldName(index).GetText();
}

void CTypesList::GetFieldLabels(const UID& uid, std::vector<std::wstring>& labels) const
{
    // Replaces whatever the caller's vector held, so the loop can index all the labels.
    labels.assign(CTypeItem::kFieldCount, std::wstring());
    const auto* type = FindByUID(uid);
    for (int i = 0; i < CTypeItem::kFieldCount; ++i) {
        // The fallback numbers count from 1 while i counts from 0. GetFieldLabel has no such
        // fallback and returns an empty text for an unknown type.
        labels[std::size_t(i)] =
            type ? type->GetFieldName(i).GetText() : std::wstring(g_strCustomTypeName) + L" " + std::to_wstring(i + 1);
    }
}

CTypeItem* CTypesList::FindEqual(const CTypeItem& type) const
{
    for (auto* base : m_items) {
        auto* item = static_cast<CTypeItem*>(base);
        // Deleted types are passed over even when equal, so the result is the first live match in
        // list order.
        if (item != nullptr && !item->IsDeleted() && item->IsEqual(type))
            return item;
    }
    return nullptr;
}
