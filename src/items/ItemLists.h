#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "items/BaseItem.h"

class CCategoryItem;
class CTypeItem;
class CItemOwner;

// An ordered sequence of non-owning item pointers. Lookups are linear and the
// first match wins; lookups by name fold ASCII case and skip deleted items,
// lookups by identifier do not skip them. Emptying a list never destroys an
// item: the database object owns its items.
class CBaseList {
public:
    CBaseList() = default;
    virtual ~CBaseList() = default;
    CBaseList(const CBaseList&) = default;
    CBaseList& operator=(const CBaseList&) = default;

    // 0 records, 1 record types, 2 categories.
    virtual int GetKind() const = 0;
    virtual void RemoveByUID(const UID& uid);
    virtual std::int32_t GetCount() const { return std::int32_t(m_items.size()); }
    // Null for an index outside 0 to count - 1.
    virtual CBaseItem* GetAt(std::int32_t index) const;

    // Gives an item with the null identifier a new one, then appends it.
    void AddItem(CBaseItem* item);
    // Room for `count` more items, ahead of a bulk load.
    void Reserve(std::size_t count) { m_items.reserve(m_items.size() + count); }
    // None for the null identifier.
    CBaseItem* FindByUID(const UID& uid) const;
    CBaseItem* FindByLocalId(std::int32_t localId) const;
    void MarkAllPending(bool pending);
    // Takes every listed pointer of the set out of the list in one pass,
    // without destroying anything; the order of the rest is kept.
    void RemoveItems(const std::unordered_set<const CBaseItem*>& items);
    void RemoveAll() { m_items.clear(); }
    void Clear() { m_items.clear(); }

    const std::vector<CBaseItem*>& Items() const { return m_items; }

protected:
    CBaseItem* FindByUIDIncludingNull(const UID& uid) const;
    std::vector<CBaseItem*> m_items;
};

// Compares wide texts folding only A to Z, code unit by code unit.
int CompareNamesNoCase(std::wstring_view a, std::wstring_view b);

class CCategoryList : public CBaseList {
public:
    int GetKind() const override { return 2; }

    // Unlike the base lookup, also finds an item with the null identifier.
    CCategoryItem* FindByUID(const UID& uid) const;
    CCategoryItem* FindByName(std::wstring_view name) const;
    // "Unfiled" when no category has the identifier.
    std::wstring GetNameByUID(const UID& uid) const;
    // The identifier of the n-th category that is not deleted, or the null one.
    UID GetLiveUidAt(std::int32_t index) const;
    void SortByName();
    CCategoryItem* GetCategoryAt(std::int32_t index) const;

    static bool IsDefaultCategoryUid(const UID& uid);
    // Appends the built-in categories, made in the given owner; false, with
    // nothing appended, without a master password.
    [[nodiscard]] bool AddDefaultCategories(CItemOwner& owner);
    [[nodiscard]] bool AddDefaultCategoriesNow(CItemOwner& owner);
    static bool AssignDefaultUidByName(CCategoryItem& category);
};

class CTypesList : public CBaseList {
public:
    int GetKind() const override { return 1; }

    CTypeItem* FindByUID(const UID& uid) const;
    CTypeItem* FindByName(std::wstring_view name) const;
    std::wstring GetNameByUID(const UID& uid) const;
    UID GetLiveUidAt(std::int32_t index) const;
    void SortByName();
    CTypeItem* GetTypeAt(std::int32_t index) const;

    // 24 when no type has the identifier.
    std::int32_t GetIconByUID(const UID& uid) const;
    // 0 when no type has the identifier.
    std::int32_t GetMaskByUID(const UID& uid) const;
    // Empty when no type has the identifier.
    std::wstring GetFieldLabel(const UID& uid, int index) const;
    // Exactly ten labels; "Custom 1" to "Custom 10" when no type has the identifier.
    void GetFieldLabels(const UID& uid, std::vector<std::wstring>& labels) const;
    CTypeItem* FindEqual(const CTypeItem& type) const;

    static bool IsDefaultTypeUid(const UID& uid);
    [[nodiscard]] bool AddDefaultTypes(CItemOwner& owner);
    [[nodiscard]] bool AddDefaultTypesNow(CItemOwner& owner);
    static bool AssignDefaultUidIfDefault(CTypeItem& type);
};
