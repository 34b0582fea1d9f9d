/*
 * Checks how a record list sorts, inserts, filters, removes and numbers its records. The fixture
 * creates records through an owner and appends them unsorted; SetSortOrder then sorts what is
 * there and fixes the order that InsertSorted follows later. Records are recognised by their DUID,
 * so removal and lookup work by number and not by address. The later tests check the comparison
 * itself for consistency and the drawing of free DUIDs when the clock stands still or the usual
 * numbers are taken.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_set>

#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "support/FakeTime.h"
#include "support/MasterPassword.h"

namespace {

class RecordListTest : public ::testing::Test {
protected:
    RecordListTest() { list.SetOwner(&owner); }

    // Appends at the end whatever the sort order is, so a test sets the order again after adding.
    // It uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    CRecord* Add(const wchar_t* description, std::int32_t duid)
    {
        auto* record = owner.Create<CRecord>();
        EXPECT_TRUE(record->SetFieldValue(0, description));
        record->SetLocalId(duid);
        list.AddItem(record);
        return record;
    }

    // Reads the list in its present order. Records marked as deleted would appear too, since they
    // stay in the list and in its count.
    std::vector<std::wstring> Descriptions() const
    {
        std::vector<std::wstring> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.GetRecordAt(i)->GetFieldValue(0).GetText());
        return out;
    }

    // Members are destroyed in reverse order: the list goes first, then the owner that created its
    // records, and the password last.
    CScopedMasterPassword master;
    CItemOwner owner;
    CRecordList list;
};

using Names = std::vector<std::wstring>;

} // namespace

TEST_F(RecordListTest, NameOrderBothDirections)
{
    Add(L"Bravo", 1);
    Add(L"alpha", 2);
    Add(L"_first", 3);
    list.SetSortOrder(kSortByName, 0);
    // Plain character codes would give Bravo, _first, alpha, as "B" is 0x42, "_" is 0x5F and "a"
    // is 0x61. The expected order sets case aside and puts the underscore before the letters.
    EXPECT_EQ(Descriptions(), (Names{L"_first", L"alpha", L"Bravo"}));
    list.SetSortOrder(kSortByName, 1);
    EXPECT_EQ(Descriptions(), (Names{L"Bravo", L"alpha", L"_first"}));
}

TEST_F(RecordListTest, CategoryOrderTiesAndMissingLinks)
{
    CCategoryItem business, personal, businessLower;
    EXPECT_TRUE(business.SetName(L"Business"));
    EXPECT_TRUE(personal.SetName(L"Personal"));
    EXPECT_TRUE(businessLower.SetName(L"business"));
    Add(L"zeta", 1)->SetCategoryItem(&business);
    Add(L"alpha", 2)->SetCategoryItem(&business);
    Add(L"none", 3);
    Add(L"mid", 4)->SetCategoryItem(&personal);
    Add(L"case", 5)->SetCategoryItem(&businessLower);

    list.SetSortOrder(kSortByCategory, 0);
    // "Business" and "business" stand next to each other but are not equal. If they were, the
    // description would decide and "case" would land between "alpha" and "zeta".
    EXPECT_EQ(Descriptions(), (Names{L"alpha", L"zeta", L"case", L"mid", L"none"}));
    list.SetSortOrder(kSortByCategory, 1);
    // Reversed names; equal names still by description A to Z; no category last.
    EXPECT_EQ(Descriptions(), (Names{L"mid", L"case", L"alpha", L"zeta", L"none"}));
}

TEST_F(RecordListTest, NumberAndTimeOrders)
{
    auto* a = Add(L"a", 1);
    auto* b = Add(L"b", 2);
    auto* c = Add(L"c", 3);
    a->SetViewCount(5);
    b->SetViewCount(9);
    c->SetViewCount(5);
    // Direction 0 puts the highest count first here, while for names it means A to Z. The tie
    // between a and c keeps the same order in both directions.
    list.SetSortOrder(kSortByViewCount, 0);
    EXPECT_EQ(Descriptions(), (Names{L"b", L"a", L"c"}));
    list.SetSortOrder(kSortByViewCount, 1);
    EXPECT_EQ(Descriptions(), (Names{L"a", L"c", L"b"}));

    // Times compare unsigned: the top bit set is later than everything.
    a->SetAddedTime(std::int32_t(0x80000000u));
    b->SetAddedTime(2000000000);
    c->SetAddedTime(10);
    list.SetSortOrder(kSortByAdded, 0);
    EXPECT_EQ(Descriptions(), (Names{L"a", L"b", L"c"}));
    a->SetViewedTime(1);
    b->SetViewedTime(3);
    c->SetViewedTime(2);
    list.SetSortOrder(kSortByViewed, 1);
    EXPECT_EQ(Descriptions(), (Names{L"a", L"c", L"b"}));
}

TEST_F(RecordListTest, DateOrderPutsUnparsableLast)
{
    // The missing space after the comma must not stop the date from being read; otherwise this
    // record would end up among the unparsable ones.
    EXPECT_TRUE(Add(L"april", 1)->SetFieldValue(CRecord::kDateField, L"April 30,2013"));
    EXPECT_TRUE(Add(L"may", 2)->SetFieldValue(CRecord::kDateField, L"May 07, 2013"));
    Add(L"empty", 3);
    EXPECT_TRUE(Add(L"junk", 4)->SetFieldValue(CRecord::kDateField, L"not a date"));
    EXPECT_TRUE(Add(L"same day", 5)->SetFieldValue(CRecord::kDateField, L"May 07, 2013"));
    list.SetSortOrder(kSortByDate, 0);
    // Direction 0 is newest first. Records without a readable date come last in both directions,
    // and only the dated ones are reversed. Equal dates keep "may" before "same day" either way.
    EXPECT_EQ(Descriptions(), (Names{L"may", L"same day", L"april", L"empty", L"junk"}));
    list.SetSortOrder(kSortByDate, 1);
    EXPECT_EQ(Descriptions(), (Names{L"april", L"may", L"same day", L"empty", L"junk"}));
}

TEST_F(RecordListTest, SortedInsertGoesBeforeTies)
{
    CRecord* first = owner.Create<CRecord>();
    EXPECT_TRUE(first->SetFieldValue(0, L"m"));
    list.SetSortOrder(kSortByName, 0);
    list.InsertSorted(first);
    EXPECT_EQ(list.GetAt(0), first);

    Add(L"a", 1);
    Add(L"m", 2);
    Add(L"z", 3);
    list.SetSortOrder(kSortByName, 0);
    auto* tie = owner.Create<CRecord>();
    EXPECT_TRUE(tie->SetFieldValue(0, L"M"));
    tie->SetLocalId(99);
    list.InsertSorted(tie);
    // After the sort the list reads a, m, m, z, so index 1 means that the new record went ahead of
    // both others of that name.
    EXPECT_EQ(list.GetAt(1), tie);

    // An order outside 0 to 6 sorts nothing and appends.
    list.SetSortOrder(7, 1);
    auto* last = owner.Create<CRecord>();
    EXPECT_TRUE(last->SetFieldValue(0, L"0"));
    list.InsertSorted(last);
    EXPECT_EQ(list.GetAt(list.GetCount() - 1), last);
    // The direction is stored even though the order itself sorts nothing.
    EXPECT_EQ(list.GetSortDirection(), 1);
}

TEST_F(RecordListTest, DirectionIsPerList)
{
    Add(L"a", 1);
    Add(L"b", 2);
    CRecordList privateList;
    privateList.SetSortOrder(kSortByName, 0);
    list.SetSortOrder(kSortByName, 1);
    // Sets the other list to the opposite direction just before the insert. If the two shared one
    // direction, "c" would not go to the front of b, a.
    privateList.SetSortOrder(kSortByName, 0);
    auto* c = owner.Create<CRecord>();
    EXPECT_TRUE(c->SetFieldValue(0, L"c"));
    list.InsertSorted(c);
    EXPECT_EQ(Descriptions(), (Names{L"c", L"b", L"a"}));
}

TEST_F(RecordListTest, FilterCountsRemoveAndSoftDelete)
{
    auto* a = Add(L"a", 1);
    auto* b = Add(L"b", 2);
    Add(L"c", 3);
    b->SetFavorite(true);
    // With no filter on either side, all records that are not deleted match.
    EXPECT_EQ(list.CountMatching(kNoFilterUid, kNoFilterUid), 3);
    EXPECT_EQ(list.CountMatching(kNoFilterUid, kFavoritesFilterUid), 1);
    EXPECT_EQ(list.GetMatchingAt(kNoFilterUid, kFavoritesFilterUid, 0), b);
    EXPECT_EQ(list.GetMatchingAt(kNoFilterUid, kFavoritesFilterUid, 1), nullptr);
    EXPECT_EQ(list.GetMatching(kNoFilterUid, kFavoritesFilterUid), std::vector<CRecord*>{b});

    // Deleting only marks the record: the list still counts 3, while the matching functions pass
    // over it, so b moves up to matching index 0.
    list.DeleteRecord(a);
    EXPECT_TRUE(a->IsDeleted());
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.CountMatching(kNoFilterUid, kNoFilterUid), 2);
    EXPECT_EQ(list.GetMatchingAt(kNoFilterUid, kNoFilterUid, 0), b);

    // Another object with b's DUID removes the listed record, not the argument.
    CRecord stranger;
    stranger.SetLocalId(2);
    list.RemoveRecord(&stranger);
    EXPECT_EQ(list.FindByDUID(2), nullptr);
    EXPECT_EQ(list.GetCount(), 2);
    // Removing also takes the record away from its owner, so b must not be used from here on. The
    // stranger lives on the stack and was never counted by the owner.
    EXPECT_EQ(owner.Count(), 2u);
    list.RemoveRecord(&stranger); // not listed any more: nothing happens
    EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(RecordListTest, NewDuidsAreFreeAndPositive)
{
    for (int i = 0; i < 200; ++i) {
        const std::int32_t duid = list.GenerateDUID();
        EXPECT_GT(duid, 0);
        EXPECT_EQ(list.FindByDUID(duid), nullptr);
        // Each number joins the list before the next draw, so the draws have to avoid a growing
        // set of DUIDs in use.
        Add(L"r", duid);
    }
}

// The comparison must be a strict weak order whatever the data: duplicates,
// case variants, unparsable dates and missing links included.
TEST_F(RecordListTest, EveryOrderIsAStrictWeakOrder)
{
    CCategoryItem cats[3];
    EXPECT_TRUE(cats[0].SetName(L"Work"));
    EXPECT_TRUE(cats[1].SetName(L"work"));
    EXPECT_TRUE(cats[2].SetName(L"Home"));
    // Long ones share their first eight letters, case aside.
    const wchar_t* descriptions[] = {L"a", L"A", L"b", L"B", L"", L"_x", L"Bankaccount", L"bankaccounts", L"BANKACCO"};
    const wchar_t* dates[] = {L"", L"junk", L"May 07, 2013", L"may 07,2013", L"April 30, 2013"};
    // A fixed seed lets a failure be repeated with the same build.
    std::mt19937 gen(7);
    std::vector<CRecord*> records;
    // Few values are used for each field so that ties are frequent. With DUIDs from 0 to 19, the
    // first 30 records are certain to include duplicates. One value in four leaves the record
    // without a category.
    auto addRandom = [&] {
        auto* r = Add(descriptions[gen() % 9], std::int32_t(gen() % 20));
        EXPECT_TRUE(r->SetFieldValue(CRecord::kDateField, dates[gen() % 5]));
        const auto c = gen() % 4;
        r->SetCategoryItem(c < 3 ? &cats[c] : nullptr);
        r->SetViewCount(std::int32_t(gen() % 3));
        r->SetAddedTime(std::int32_t(gen() % 3));
        return r;
    };
    // All triples of a small set, then a large sort checked pair by pair.
    for (int i = 0; i < 30; ++i)
        records.push_back(addRandom());
    for (std::int32_t order = 0; order <= 6; ++order) {
        for (std::int32_t direction = 0; direction <= 1; ++direction) {
            // Shows both loop values in one number: 31 is order 3 in direction 1.
            SCOPED_TRACE(order * 10 + direction);
            // The relation once, each pair asked in both directions; the
            // triples then read it.
            const std::size_t n = records.size();
            // Row x, column y says whether x sorts before y. Filling it takes 30 * 30 = 900
            // comparisons per order and direction, while the loops below read it many times for
            // each of the 27000 triples.
            std::vector<char> relation(n * n);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j)
                    relation[i * n + j] = RecordSortsBefore(*records[i], *records[j], order, direction);
            auto less = [&](std::size_t x, std::size_t y) { return relation[x * n + y] != 0; };
            for (std::size_t x = 0; x < n; ++x) {
                // No record may sort before itself, not even one with an empty description or no
                // date.
                ASSERT_FALSE(less(x, x));
                for (std::size_t y = 0; y < n; ++y) {
                    if (less(x, y)) {
                        ASSERT_FALSE(less(y, x));
                    }
                    for (std::size_t z = 0; z < n; ++z) {
                        if (less(x, y) && less(y, z)) {
                            ASSERT_TRUE(less(x, z));
                        }
                        // Neither sorts before the other, so the two count as equal. This must
                        // carry over from x to y to z; std::sort and its kin have undefined
                        // behaviour with a comparison that breaks the rule.
                        const bool xy = !less(x, y) && !less(y, x);
                        const bool yz = !less(y, z) && !less(z, y);
                        if (xy && yz) {
                            ASSERT_TRUE(!less(x, z) && !less(z, x));
                        }
                    }
                }
            }
        }
    }
    while (list.GetCount() < 1000)
        addRandom();
    for (std::int32_t order = 0; order <= 6; ++order) {
        for (std::int32_t direction = 0; direction <= 1; ++direction) {
            auto less = [&](const CRecord* x, const CRecord* y) { return RecordSortsBefore(*x, *y, order, direction); };
            list.SetSortOrder(order, direction);
            // Equal neighbours are allowed in either order; only a record that belongs strictly
            // before its predecessor is an error.
            for (int i = 1; i < list.GetCount(); ++i)
                ASSERT_FALSE(less(list.GetRecordAt(i), list.GetRecordAt(i - 1)));
        }
    }
}

TEST_F(RecordListTest, NewDuidsUnderAStoppedClock)
{
    CScopedFakeTime time; // the clock never moves
    for (int i = 0; i < 100; ++i) {
        const std::int32_t duid = list.GenerateDUID();
        EXPECT_EQ(list.FindByDUID(duid), nullptr);
        Add(L"r", duid);
    }
}

// A bulk add draws against a set of the DUIDs in use instead of the list.
// Under a stopped clock each draw tries the numbers just after the last one
// drawn, so taking those makes the draw meet DUIDs in use and draw again.
TEST_F(RecordListTest, ADuidInUseIsDrawnAgain)
{
    CScopedFakeTime time;
    for (const bool fromSet : {false, true}) {
        SCOPED_TRACE(fromSet ? "from the set" : "from the list");
        // The second pass must not meet the numbers that the first one took.
        list.RemoveAll();
        std::unordered_set<std::int32_t> scratch;
        // Drawn against an empty set just to learn where the draws stand now. The probe itself
        // does not enter the list.
        const std::int64_t probe = DrawFreeDUID(scratch);
        // The 64-bit type keeps probe + 20 from overflowing near the top of the range, and the
        // limit stops at the last valid DUID: a probe of INT32_MAX - 5 takes five numbers instead
        // of 20.
        for (std::int64_t duid = probe + 1; duid <= std::min<std::int64_t>(probe + 20, INT32_MAX); ++duid)
            Add(L"taken", std::int32_t(duid));
        std::unordered_set<std::int32_t> taken = list.GetDUIDs();
        // Equal sizes show that the set has each listed record's DUID and that no two records
        // share one.
        ASSERT_EQ(taken.size(), std::size_t(list.GetCount()));
        const std::int32_t duid = fromSet ? DrawFreeDUID(taken) : list.GenerateDUID();
        EXPECT_GT(duid, 0);
        EXPECT_EQ(list.FindByDUID(duid), nullptr);
        if (fromSet) {
            // The DUID drawn joins the set.
            EXPECT_EQ(taken.count(duid), 1u);
            // The new number is in the set but not yet in the list, hence one more. A bulk add can
            // therefore draw again at once without getting the same number.
            EXPECT_EQ(taken.size(), std::size_t(list.GetCount()) + 1);
        }
    }
}

// On a machine whose node number has most bits set the usual draw reaches
// only about 65,000 numbers; once those are in use a DUID must still come.
// Here every number the usual draw can make is taken.
TEST_F(RecordListTest, ADrawWhoseUsualNumbersAreAllTakenStillEnds)
{
    std::int64_t asked = 0;
    // The function passed in answers whether a candidate is in use. It refuses everything from
    // 65536 up, so only a number below that can end the draw.
    const std::int32_t duid = DrawFreeDUID([&asked](std::int32_t candidate) {
        ++asked;
        return candidate >= 0x10000;
    });
    EXPECT_GT(duid, 0);
    EXPECT_LT(duid, 0x10000);
    // More than one question shows that at least one candidate was refused before the free one was
    // found.
    EXPECT_GT(asked, 1);
}
