/*
 * Tests the category and type lists, the table of built-in items and the owner that creates items.
 * The owner holds the items and the lists keep plain pointers to them, so removing from a list
 * destroys nothing. Lookups by name pass over deleted items while lookups by identifier still find
 * them. Built-in items are added from the table and recognised again by their content. The last
 * test shares one owner between threads and then clears it while a record still links to an item.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "items/CategoryItem.h"
#include "items/DefaultItems.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "support/MasterPassword.h"

namespace {

class ItemListsTest : public ::testing::Test {
protected:
    // The owner creates the item and keeps it, so the pointer returned stays good after the list
    // has dropped it. The identifier is set before AddItem, which would otherwise give the item
    // one of its own.
    CCategoryItem* AddCategory(const wchar_t* name, std::uint16_t number, bool deleted = false)
    {
        auto* category = owner.Create<CCategoryItem>();
        EXPECT_TRUE(category->SetName(name));
        category->SetUid(MakeUidFromNumber(number));
        category->SetDeleted(deleted);
        categories.AddItem(category);
        return category;
    }

    // Members are destroyed in reverse order, so the lists go before the owner of the items they
    // point to, and the password outlasts both.
    CScopedMasterPassword master;
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
};

} // namespace

TEST_F(ItemListsTest, LookupsByIdentifierAndName)
{
    // The three names are equal once case is folded, so only the deleted flag and the order of
    // adding decide which is found.
    auto* deletedWork = AddCategory(L"Work", 100, true);
    auto* work = AddCategory(L"WORK", 101);
    auto* workLater = AddCategory(L"work", 102);
    (void)workLater;
    EXPECT_EQ(categories.FindByName(L"work"), work); // skips the deleted one, first live wins
    EXPECT_EQ(categories.FindByName(L"Missing"), nullptr);
    EXPECT_EQ(categories.GetNameByUID(MakeUidFromNumber(100)), L"Work"); // identifier lookups see deleted items
    EXPECT_EQ(categories.GetNameByUID(MakeUidFromNumber(999)), L"Unfiled");
    EXPECT_EQ(categories.GetNameByUID(UID{}), L"Unfiled");
    // Positions here count live items only: 0 is the second item added, because the first is
    // deleted. Positions out of range give the null identifier.
    EXPECT_EQ(categories.GetLiveUidAt(0), work->GetUid());
    EXPECT_EQ(categories.GetLiveUidAt(1), MakeUidFromNumber(102));
    EXPECT_TRUE(UidIsZero(categories.GetLiveUidAt(2)));
    EXPECT_TRUE(UidIsZero(categories.GetLiveUidAt(-1)));
    EXPECT_EQ(categories.FindByLocalId(0), deletedWork);

    // Only the null identifier differs between the base and the category lookups.
    auto* unnamed = owner.Create<CCategoryItem>();
    categories.Items(); // no accessor to append with a null identifier: AddItem always gives one
    categories.AddItem(unnamed);
    EXPECT_FALSE(UidIsZero(unnamed->GetUid()));
    // The qualified name picks the base lookup, which finds nothing for a null identifier.
    EXPECT_EQ(categories.CBaseList::FindByUID(UID{}), nullptr);
}

TEST_F(ItemListsTest, AddingRemovingAndMarking)
{
    auto* a = AddCategory(L"A", 1);
    auto* b = AddCategory(L"B", 1); // shares a's identifier
    categories.AddItem(a);          // the same item twice: two pointers
    EXPECT_EQ(categories.GetCount(), 3);
    // Only the first match goes: a, b, a becomes b, a, though b and the second a carry the same
    // identifier.
    categories.RemoveByUID(MakeUidFromNumber(1));
    EXPECT_EQ(categories.GetAt(0), b);
    EXPECT_EQ(categories.GetCount(), 2);
    EXPECT_EQ(categories.GetAt(5), nullptr);

    a->SetAllFlags(kFlagSynced | kFlagFavorite);
    b->SetAllFlags(kFlagSynced);
    // Marking as pending clears the synced bit and leaves the favorite bit; passing false sets the
    // synced bit again.
    categories.MarkAllPending(true);
    EXPECT_EQ(a->GetFlags(), std::uint32_t(kFlagFavorite));
    EXPECT_EQ(b->GetFlags(), 0u);
    categories.MarkAllPending(false);
    EXPECT_TRUE(a->IsSynced() && b->IsSynced());

    categories.RemoveAll();
    EXPECT_EQ(categories.GetCount(), 0);
    EXPECT_TRUE(owner.Owns(a)); // lists never destroy
}

// '_' is 95, above 'Z' (90) but below 'a' (97), so its place depends on folding to lower case.
// U+00C9 is not folded and, at 201, sorts after 'z' (122).
TEST_F(ItemListsTest, SortByNameFoldsAsciiOnly)
{
    AddCategory(L"banana", 1);
    AddCategory(L"_under", 2);
    AddCategory(L"Apple", 3);
    AddCategory(L"\u00C9clair", 4);
    AddCategory(L"cherry", 5);
    categories.SortByName();
    std::vector<std::wstring> names;
    for (int i = 0; i < categories.GetCount(); ++i)
        names.push_back(categories.GetCategoryAt(i)->GetName().GetText());
    // '_' sorts before the letters once they are folded to lower case.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"_under", L"Apple", L"banana", L"cherry", L"\u00C9clair"}));
}

TEST_F(ItemListsTest, TypeLookups)
{
    EXPECT_TRUE(types.AddDefaultTypes(owner));
    const UID webLogins = MakeUidFromNumber(18);
    EXPECT_EQ(types.GetIconByUID(webLogins), 21);
    // Mask 4 is bit 2, which hides the third field.
    EXPECT_EQ(types.GetMaskByUID(webLogins), 4);
    // No type has identifier 3, so the calls for it show the fallbacks: icon 24, mask 0 and an
    // empty label.
    EXPECT_EQ(types.GetIconByUID(MakeUidFromNumber(3)), 24);
    EXPECT_EQ(types.GetMaskByUID(MakeUidFromNumber(3)), 0);
    EXPECT_EQ(types.GetFieldLabel(webLogins, 3), L"URL");
    EXPECT_EQ(types.GetFieldLabel(MakeUidFromNumber(3), 3), L"");

    // The old entry shows that the output vector is replaced, not appended to. An unknown type
    // yields ten "Custom n" labels.
    std::vector<std::wstring> labels = {L"stale"};
    types.GetFieldLabels(MakeUidFromNumber(3), labels);
    ASSERT_EQ(labels.size(), 10u);
    EXPECT_EQ(labels[0], L"Custom 1");
    EXPECT_EQ(labels[9], L"Custom 10");

    auto* accented = owner.Create<CTypeItem>();
    EXPECT_TRUE(accented->SetName(L"Caf\u00E9"));
    EXPECT_TRUE(accented->SetFieldName(0, L"N\u00E4me"));
    types.AddItem(accented);
    // The same vector is used again, so a field name that was not written has to overwrite "Custom
    // 2" with an empty label.
    types.GetFieldLabels(accented->GetUid(), labels);
    EXPECT_EQ(labels[0], L"N\u00E4me");
    EXPECT_EQ(labels[1], L""); // never written

    CTypeItem copy(*types.FindByUID(webLogins));
    // The match is made on content: the copy is another object yet leads back to the item in the
    // list, and one changed mask ends the match.
    EXPECT_EQ(types.FindEqual(copy), types.FindByUID(webLogins));
    copy.SetMask(0);
    EXPECT_EQ(types.FindEqual(copy), nullptr);
}

TEST_F(ItemListsTest, BuiltInTableAsData)
{
    EXPECT_TRUE(categories.AddDefaultCategories(owner));
    EXPECT_TRUE(types.AddDefaultTypes(owner));
    ASSERT_EQ(categories.GetCount(), 2);
    ASSERT_EQ(types.GetCount(), 17);
    // The first category has number 51, which is 0x33.
    EXPECT_EQ(UidToHexString(categories.GetAt(0)->GetUid()), "0000000000000033");
    EXPECT_EQ(categories.GetCategoryAt(1)->GetName().GetText(), L"Personal");

    // Every type read back equals its row, in table order.
    for (int i = 0; i < 17; ++i) {
        const auto& row = g_DefaultTypes[std::size_t(i)];
        const auto* type = types.GetTypeAt(i);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(type->GetUid(), MakeUidFromNumber(row.number));
        EXPECT_EQ(type->GetName().GetText(), row.name);
        EXPECT_EQ(type->GetIconId(), row.iconId);
        EXPECT_EQ(type->GetMask(), row.mask);
        // Built-in types added this way carry the fixed time 1; AddDefaultTypesNow, tested below,
        // stamps a later one.
        EXPECT_EQ(type->GetModTime(), 1);
        EXPECT_EQ(type->GetFlags(), 0u);
        for (int f = 0; f < 10; ++f)
            EXPECT_EQ(type->GetFieldName(f).GetText(), row.fieldNames[std::size_t(f)]);
        EXPECT_TRUE(CTypesList::IsDefaultTypeUid(type->GetUid()));
    }
    const auto* webLogins = types.GetTypeAt(16);
    EXPECT_EQ(webLogins->GetFieldName(9).GetText(), L"Date Modified");
    // Masks hide the third field of logins and the second and fifth of cards.
    EXPECT_TRUE(webLogins->IsFieldMasked(2));
    const auto* cards = types.FindByName(L"credit cards");
    EXPECT_TRUE(cards->IsFieldMasked(1) && cards->IsFieldMasked(4) && !cards->IsFieldMasked(2));

    for (std::uint16_t n : {0, 2, 3, 8, 17})
        EXPECT_FALSE(CTypesList::IsDefaultTypeUid(MakeUidFromNumber(n))) << n;
    // Going through 0 to 99 shows that 51 and 52 are the only built-in category numbers in that
    // range.
    for (std::uint16_t n = 0; n < 100; ++n)
        EXPECT_EQ(CCategoryList::IsDefaultCategoryUid(MakeUidFromNumber(n)), n == 51 || n == 52) << n;

    EXPECT_TRUE(types.AddDefaultTypesNow(owner));
    EXPECT_EQ(types.GetCount(), 34); // a second set, same identifiers
    // Index 33 is the last of the second set of 17 and repeats the identifier at index 16.
    EXPECT_EQ(types.GetTypeAt(33)->GetUid(), MakeUidFromNumber(18));
    EXPECT_GT(types.GetTypeAt(33)->GetModTime(), 1);
}

TEST_F(ItemListsTest, RecognisingBuiltInItems)
{
    CCategoryItem category;
    EXPECT_TRUE(category.SetName(L"bUsInEsS"));
    // For a category the name is enough, in any ASCII case. A type must also match in field names,
    // icon and mask, as the cases below show.
    EXPECT_TRUE(CCategoryList::AssignDefaultUidByName(category));
    EXPECT_EQ(category.GetUid(), MakeUidFromNumber(51));
    CCategoryItem other;
    EXPECT_TRUE(other.SetName(L"Hobbies"));
    EXPECT_FALSE(CCategoryList::AssignDefaultUidByName(other));

    auto makeLogins = [] {
        CTypeItem type;
        EXPECT_TRUE(type.SetName(L"web logins"));
        const wchar_t* names[] = {L"Description", L"Username", L"Password", L"URL",    L"Field 5",
                                  L"Field 6",     L"Field 7",  L"Field 8",  L"Field 9"};
        for (int i = 0; i < 9; ++i)
            EXPECT_TRUE(type.SetFieldName(i, names[i]));
        // The built-in tenth name is "Date Modified". The type is still recognised with another
        // one, so that field does not count.
        EXPECT_TRUE(type.SetFieldName(9, L"Anything"));
        type.SetIconId(21);
        type.SetMask(4);
        return type;
    };
    CTypeItem logins = makeLogins();
    EXPECT_TRUE(CTypesList::AssignDefaultUidIfDefault(logins));
    EXPECT_EQ(logins.GetUid(), MakeUidFromNumber(18));

    CTypeItem url = makeLogins();
    EXPECT_TRUE(url.SetFieldName(3, L"Url")); // field names compare with case
    EXPECT_FALSE(CTypesList::AssignDefaultUidIfDefault(url));
    CTypeItem unmasked = makeLogins();
    unmasked.SetMask(0);
    EXPECT_FALSE(CTypesList::AssignDefaultUidIfDefault(unmasked));
}

// Workers make and drop items in one arena while others look items up: the
// arena keeps every item it was given, and a link keeps an item that the
// arena let go of.
TEST(ItemOwner, SharedByThreadsAndOutlivedByLinks)
{
    CScopedMasterPassword master;
    CItemOwner owner;
    constexpr int kThreads = 4;
    constexpr int kItems = 500;
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vectors they refer to do not move, and each thread
    // writes only to its own.
    std::vector<std::vector<CRecord*>> made(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&owner, &mine = made[std::size_t(t)]] {
            for (int i = 0; i < kItems; ++i) {
                mine.push_back(owner.Create<CRecord>());
                // Items with an odd index are destroyed at once. The first has index 0, so the
                // owner must still have it on every pass, whatever the other threads do.
                if (i % 2 == 1) {
                    EXPECT_TRUE(owner.Destroy(mine.back()));
                }
                EXPECT_TRUE(owner.Owns(mine.front()));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Each of the 4 threads keeps 250 of its 500 items, which makes 1000. The count is read after
    // the joins, when no thread changes it any more.
    EXPECT_EQ(owner.Count(), std::size_t(kThreads * kItems / 2));

    auto* type = owner.Create<CTypeItem>();
    EXPECT_TRUE(type->SetName(L"Bank"));
    CRecord record;
    // The link shares the type item, so its name can still be read after Clear has emptied the
    // owner.
    record.SetTypeItem(type);
    owner.Clear();
    EXPECT_EQ(owner.Count(), 0u);
    EXPECT_EQ(record.GetTypeItem()->GetName().GetText(), L"Bank");
}
