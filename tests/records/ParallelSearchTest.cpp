#include "records/ParallelSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "support/MasterPassword.h"

namespace {

// Records over the built-in categories and types, some unfiled, some with
// labels of their own, notes or an attachment: texts that only some records
// have, in slices of every length.
class ParallelSearchThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(categories.AddDefaultCategories(owner));
        ASSERT_TRUE(types.AddDefaultTypes(owner));
        std::mt19937 gen(7);
        const auto word = [&](std::size_t length) {
            std::wstring text;
            for (std::size_t i = 0; i < length; ++i)
                text.push_back(wchar_t((gen() % 4 == 0 ? L'A' : L'a') + gen() % 26));
            return text;
        };
        for (int i = 0; i < 700; ++i) {
            auto* record = owner.Create<CRecord>();
            record->SetLocalId(i + 1);
            if (i % 9 != 0)
                record->SetTypeItem(types.GetTypeAt(std::int32_t(gen() % std::uint32_t(types.GetCount()))));
            if (i % 7 != 0)
                record->SetCategoryItem(
                    categories.GetCategoryAt(std::int32_t(gen() % std::uint32_t(categories.GetCount()))));
            for (int field = 0; field < CRecord::kFieldCount; field += 1 + int(gen() % 3))
                ASSERT_TRUE(record->SetFieldValue(field, word(3 + gen() % 12) + L" " + word(2 + gen() % 5)));
            if (i % 11 == 0) {
                record->SetHasCustomFields(true);
                ASSERT_TRUE(record->SetCustomLabel(4, L"Security answer"));
            }
            if (i % 13 == 0) {
                ASSERT_TRUE(record->SetNotes("Renewed yearly at the Caf\xC3\xA9 desk"));
            }
            if (i % 17 == 0) {
                ASSERT_TRUE(record->SetAttachmentName(word(6) + L".pdf"));
            }
            records.push_back(record);
        }
    }

    CScopedMasterPassword password;
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
    std::vector<CRecord*> records;
};

// Every split finds exactly the records one search over the whole list
// finds, in the list's order, and each is a record that matches alone.
TEST_F(ParallelSearchThreadTest, EverySplitFindsWhatOneThreadFinds)
{
    struct Case {
        const wchar_t* words;
        bool some; // found in some records but not all
    };
    const Case cases[] = {
        {L"business", true},          // a category's name
        {L"unfiled", true},           // records without a category or type
        {L"web logins", true},        // a type's name, two words (the space splits them)
        {L"logins", true},            // one word of a type's name
        {L"lic plate", true},         // a type's field name, shown without own labels
        {L"security answer", true},   // a label only records with their own have
        {L".pdf", true},              // attachment names
        {L"renewed", true},           // notes
        {L"caf\u00e9", true},         // beyond A to Z, as stored
        {L"business renewed", true},  // words found in different texts
        {L"a", false},                // nearly everything
        {L"zzzzzz-none", false},      // nothing
        {L"description", false},      // a field name of most types
    };
    const std::vector<CRecord*> none;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.words, c.words + std::wcslen(c.words)));
        const std::vector<CRecord*> alone = FindMatchingRecords(records, c.words, 1);
        std::vector<CRecord*> expected;
        for (CRecord* record : records)
            if (record->MatchesSearch(c.words))
                expected.push_back(record);
        EXPECT_EQ(alone, expected);
        if (c.some) {
            EXPECT_GT(alone.size(), 0u);
            EXPECT_LT(alone.size(), records.size());
        }
        for (const int threads : {2, 3, 4, 8})
            EXPECT_EQ(FindMatchingRecords(records, c.words, threads), alone) << threads << " threads";
        // More threads than records: one record each at most.
        const std::vector<CRecord*> few(records.begin(), records.begin() + 5);
        for (const int threads : {5, 6, 50})
            EXPECT_EQ(FindMatchingRecords(few, c.words, threads), FindMatchingRecords(few, c.words, 1));
        EXPECT_TRUE(FindMatchingRecords(none, c.words, 4).empty());
    }
}

TEST(ParallelSearchThreadCountTest, ShortListsStayOnOneThread)
{
    EXPECT_EQ(SearchThreadCount(0), 1);
    EXPECT_EQ(SearchThreadCount(900), 1);
    EXPECT_GE(SearchThreadCount(100000), 1);
    EXPECT_LE(SearchThreadCount(100000), 4);
}

} // namespace
