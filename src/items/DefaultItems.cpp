/*
 * Holds the built-in categories and types and puts them into a list, or recognises them there.
 * Each row's number is turned into the item's uid, so a default can be found again by uid alone.
 * Adding goes in two steps: all items are built and named in a local vector, then AddAll hands
 * them to the owner and the list. The two AssignDefaultUid methods work the other way, giving an
 * existing item the uid of the row it matches.
 */
#include "items/DefaultItems.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"

// The numbers feed MakeUidFromNumber, so changing one makes items already created from that row
// unrecognisable as defaults. The names serve both as the text of new items and as the key for
// AssignDefaultUidByName.
const std::array<DefaultCategoryRecord, 2> g_DefaultCategories = {{
    {51, L"Business"},
    {52, L"Personal"},
}};

// Takes nine field names and appends the tenth, which is the same for each type.
#define TW_FIELDS(f1, f2, f3, f4, f5, f6, f7, f8, f9)                                                                  \
    {                                                                                                                  \
        f1, f2, f3, f4, f5, f6, f7, f8, f9, L"Date Modified"                                                           \
    }

// A row is number, name, field names, icon id and mask. Rows are sorted by name, not by number,
// and items are added in this order. A new row needs an unused number and a larger array size; a
// size larger than the rows would leave zeroed entries that the loops below also visit.
const std::array<DefaultTypeRecord, 17> g_DefaultTypes = {{
    {21, L"Addresses",
     TW_FIELDS(L"Name", L"Address", L"Address 2", L"City", L"State", L"Zip Code", L"Country", L"Email", L"Phone"), 24,
     0},
    {1, L"Bank Accounts",
     TW_FIELDS(L"Description", L"Account #", L"PIN", L"Name", L"Branch", L"Phone #", L"Field 7", L"Field 8",
               L"Field 9"),
     2, 4},
    {4, L"Clothes Size",
     TW_FIELDS(L"Description", L"Shirt Size", L"Pant Size", L"Shoe Size", L"Dress Size", L"Ring Size", L"Field 7",
               L"Field 8", L"Field 9"),
     29, 0},
    {5, L"Combinations",
     TW_FIELDS(L"Description", L"Code", L"Field 3", L"Field 4", L"Field 5", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     22, 2},
    {6, L"Credit Cards",
     TW_FIELDS(L"Description", L"Card #", L"Expiry Date", L"Name", L"PIN", L"Bank", L"Field 7", L"Field 8", L"Field 9"),
     3, 18},
    {7, L"Email Accounts",
     TW_FIELDS(L"Description", L"Username", L"Password", L"POP3 Host", L"SMTP Host", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     18, 4},
    {19, L"Files",
     TW_FIELDS(L"Description", L"Document Type", L"Creator", L"Date", L"Field 5", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     31, 0},
    {9, L"Frequent Flyer",
     TW_FIELDS(L"Description", L"Number", L"Name", L"Date", L"Field 5", L"Field 6", L"Field 7", L"Field 8", L"Field 9"),
     16, 0},
    {10, L"Identification",
     TW_FIELDS(L"Description", L"Number", L"Name", L"Date", L"Field 5", L"Field 6", L"Field 7", L"Field 8", L"Field 9"),
     24, 2},
    {11, L"Insurance",
     TW_FIELDS(L"Description", L"Policy #", L"Group #", L"Insured", L"Date", L"Phone #", L"Field 7", L"Field 8",
               L"Field 9"),
     34, 2},
    {12, L"Memberships",
     TW_FIELDS(L"Description", L"Account #", L"Name", L"Date", L"Field 5", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     35, 0},
    {13, L"Phone Numbers",
     TW_FIELDS(L"Description", L"Phone #", L"Field 3", L"Field 4", L"Field 5", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     32, 0},
    {14, L"Prescriptions",
     TW_FIELDS(L"Description", L"RX#", L"Name", L"Doctor", L"Pharmacy", L"Phone #", L"Field 7", L"Field 8", L"Field 9"),
     9, 0},
    {15, L"Serial Numbers",
     TW_FIELDS(L"Description", L"Serial #", L"Date", L"Reseller", L"Field 5", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     10, 0},
    {20, L"Servers",
     TW_FIELDS(L"Description", L"Username", L"Password", L"Address", L"Field 5", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     21, 4},
    {16, L"Vehicles",
     TW_FIELDS(L"Make/Model", L"Lic Plate #", L"VIN #", L"Insurance", L"Year", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     14, 0},
    {18, L"Web Logins",
     TW_FIELDS(L"Description", L"Username", L"Password", L"URL", L"Field 5", L"Field 6", L"Field 7", L"Field 8",
               L"Field 9"),
     21, 4},
}};

#undef TW_FIELDS

namespace {

// Common last step for both kinds of item. It returns false as soon as the name cannot be set,
// before the flags and the time are touched.
bool Finish(CExBaseItem& item, const wchar_t* name, bool now)
{
    if (!item.SetName(name))
        return false;
    item.SetSynced(false);
    if (now) {
        item.SetDeleted(false);
        item.SetModTime(static_cast<std::int32_t>(NowSeconds()));
    } else {
        // A fixed time instead of the clock, so defaults made on different occasions carry the
        // same one.
        item.SetModTime(1);
    }
    return true;
}

// Every item is made before any is listed: without a master password no name
// can be enciphered, and the list stays as it was.
template <typename Item>
bool AddAll(CBaseList& list, CItemOwner& owner, std::vector<std::shared_ptr<Item>>& made, bool ok)
{
    // The items then die with the caller's vector; neither the owner nor the list has seen them.
    if (!ok)
        return false;
    // The vector gives up its pointers one by one: Adopt takes the item, and the list gets what
    // Adopt returns.
    for (auto& item : made)
        list.AddItem(owner.Adopt(std::move(item)));
    return true;
}

// For the row {51, "Business"} this makes an item with the uid of 51 and that name, stamped 1 or
// with the present time depending on now.
bool AddCategories(CCategoryList& list, CItemOwner& owner, bool now)
{
    std::vector<std::shared_ptr<CCategoryItem>> made;
    bool ok = true;
    for (const auto& row : g_DefaultCategories) {
        auto category = made.emplace_back(std::make_shared<CCategoryItem>());
        category->SetUid(MakeUidFromNumber(row.number));
        // After a first failure ok stays false and the && skips further naming; the remaining
        // items are still created but are dropped in AddAll.
        ok = ok && Finish(*category, row.name, now);
    }
    return AddAll(list, owner, made, ok);
}

bool AddTypes(CTypesList& list, CItemOwner& owner, bool now)
{
    std::vector<std::shared_ptr<CTypeItem>> made;
    bool ok = true;
    for (const auto& row : g_DefaultTypes) {
        auto type = made.emplace_back(std::make_shared<CTypeItem>());
        type->SetUid(MakeUidFromNumber(row.number));
        // A failed field name counts like a failed item name: one is enough to keep all the types
        // out of the list.
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            ok = ok && type->SetFieldName(i, row.fieldNames[std::size_t(i)]);
        type->SetIconId(row.iconId);
        type->SetMask(row.mask);
        ok = ok && Finish(*type, row.name, now);
    }
    return AddAll(list, owner, made, ok);
}

} // namespace

namespace {

// Works for both tables, as their rows share the member number. Only the uid is compared, so a
// default that was renamed still counts as one.
template <typename Table> bool IsDefaultUid(const Table& table, const UID& uid)
{
    return std::any_of(table.begin(), table.end(),
                       [&](const auto& row) { return uid == MakeUidFromNumber(row.number); });
}

} // namespace

bool CCategoryList::IsDefaultCategoryUid(const UID& uid)
{
    return IsDefaultUid(g_DefaultCategories, uid);
}

bool CCategoryList::AddDefaultCategories(CItemOwner& owner)
{
    // False selects the fixed time of 1; AddDefaultCategoriesNow passes true for the present time
    // and a cleared deleted flag.
    return AddCategories(*this, owner, false);
}

bool CCategoryList::AddDefaultCategoriesNow(CItemOwner& owner)
{
    return AddCategories(*this, owner, true);
}

// The name alone decides here, as a category row has nothing else to compare. A category named
// "Personal" gets the uid of 52; with no match the uid stays as it is and the result is false.
bool CCategoryList::AssignDefaultUidByName(CCategoryItem& category)
{
    const std::wstring name = category.GetName().GetText();
    for (const auto& row : g_DefaultCategories) {
        if (CompareNamesNoCase(name, row.name) == 0) {
            category.SetUid(MakeUidFromNumber(row.number));
            return true;
        }
    }
    return false;
}

bool CTypesList::IsDefaultTypeUid(const UID& uid)
{
    return IsDefaultUid(g_DefaultTypes, uid);
}

bool CTypesList::AddDefaultTypes(CItemOwner& owner)
{
    return AddTypes(*this, owner, false);
}

bool CTypesList::AddDefaultTypesNow(CItemOwner& owner)
{
    return AddTypes(*this, owner, true);
}

// Stricter than the category version: name, icon, mask and nine field names must all agree with
// one row. A "Web Logins" type with icon 21 and mask 4 gets the uid of 18, but not if its "URL"
// field was renamed, because then it is no longer the default.
bool CTypesList::AssignDefaultUidIfDefault(CTypeItem& type)
{
    const std::wstring name = type.GetName().GetText();
    std::array<std::wstring, 9> fields;
    // Read once before the search, so the texts are not fetched again for each row. The tenth
    // field name is left out of the comparison.
    for (int i = 0; i < 9; ++i)
        fields[std::size_t(i)] = type.GetFieldName(i).GetText();
    for (const auto& row : g_DefaultTypes) {
        // The cheap checks come first; field names are compared only for a row that passes them.
        if (CompareNamesNoCase(name, row.name) != 0 || type.GetIconId() != row.iconId || type.GetMask() != row.mask)
            continue;
        bool same = true;
        // Unlike the type's name, field names must match exactly, including upper and lower case.
        for (std::size_t i = 0; i < 9 && same; ++i)
            same = fields[i] == row.fieldNames[i];
        if (same) {
            type.SetUid(MakeUidFromNumber(row.number));
            return true;
        }
    }
    return false;
}
