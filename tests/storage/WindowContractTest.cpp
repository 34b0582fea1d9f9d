// What the windows rely on of the vault object and its lists, on a vault file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VaultFixture.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

namespace {

// As either argument of GetMatching this lets records through whatever their type or category,
// while an empty UID{} picks those that have none.
const UID kAllFilter = MakeUidFromNumber(0xFFFF);

class WindowContractTest : public VaultTest {
protected:
    // Records "Alpha" to "Delta" in a file: Alpha in Business and favourite,
    // Bravo local only, Charlie without category or type, Delta deleted.
    void MakeVault()
    {
        // This object is gone when the method ends, so each test opens its own and sees only what
        // reached the file.
        CDatabaseObj db(VaultPath());
        ASSERT_TRUE(db.StorePasswordCheckValue("vault master"));
        auto business = std::make_shared<CCategoryItem>();
        ASSERT_TRUE(business->SetName(L"Business"));
        ASSERT_TRUE(db.InsertCategory(business));
        auto logins = std::make_shared<CTypeItem>();
        ASSERT_TRUE(logins->SetName(L"Web Logins"));
        ASSERT_TRUE(logins->SetDefaultFieldNames());
        ASSERT_TRUE(db.InsertType(logins));
        struct Spec {
            const wchar_t* description;
            bool filed;
            std::uint32_t flags;
            int views;
        };
        // Inserted in reverse, so an alphabetical result can't be mere insertion order. The
        // lower-case "bravo" shows that sorting ignores case: by character code it would come
        // after "Charlie".
        const Spec specs[] = {
            {L"Delta", true, kFlagDeleted, 1},
            {L"Charlie", false, 0, 2},
            {L"bravo", true, kFlagLocalOnly, 2},
            {L"Alpha", true, kFlagFavorite, 2},
        };
        for (const auto& spec : specs) {
            auto record = std::make_unique<CRecord>();
            ASSERT_TRUE(record->SetFieldValue(0, spec.description));
            if (spec.filed) {
                record->SetCategoryItem(business.get());
                record->SetTypeItem(logins.get());
            }
            record->SetAllFlags(spec.flags);
            record->SetViewCount(spec.views);
            ASSERT_TRUE(db.InsertRecord(record));
        }
        // The shared pointers end with this method; the tests filter by these two UIDs instead.
        categoryUid = business->GetUid();
        typeUid = logins->GetUid();
    }

    // Texts in list order, deleted records included, so a comparison checks positions as well as
    // content.
    static std::vector<std::wstring> Descriptions(const CRecordList& list)
    {
        std::vector<std::wstring> names;
        for (std::int32_t i = 0; i < list.GetCount(); ++i)
            names.push_back(list.GetRecordAt(i)->GetFieldValue(0).GetText());
        return names;
    }

    UID categoryUid;
    UID typeUid;
};

TEST_F(WindowContractTest, PseudoFiltersOfTheRecordList)
{
    MakeVault();
    CDatabaseObj db(VaultPath());
    ASSERT_EQ(db.LoadAndApplySort(), CDatabaseObj::kLoadOk);
    const auto& records = db.GetRecordList();
    struct Case {
        UID type;
        UID category;
        std::vector<std::wstring> expected;
    };
    // Delta has the same category and type as Alpha and bravo, yet no row expects it: the deleted
    // flag keeps it out even when both filters are kAllFilter. The expected texts stand in list
    // order, because the vectors are compared element by element.
    const Case cases[] = {
        {kAllFilter, kAllFilter, {L"Alpha", L"bravo", L"Charlie"}},
        {kAllFilter, UID{}, {L"Charlie"}},
        {UID{}, kAllFilter, {L"Charlie"}},
        {kAllFilter, kFavoritesFilterUid, {L"Alpha"}},
        {kAllFilter, kLocalOnlyFilterUid, {L"bravo"}},
        {typeUid, kFavoritesFilterUid, {L"Alpha"}},
        {typeUid, categoryUid, {L"Alpha", L"bravo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.expected));
        std::vector<std::wstring> found;
        for (const auto* record : records.GetMatching(c.type, c.category))
            found.push_back(record->GetFieldValue(0).GetText());
        EXPECT_EQ(found, c.expected);
        // The count must agree with the list for the same pair of filters, e.g. 2 for typeUid with
        // categoryUid.
        EXPECT_EQ(records.CountMatching(c.type, c.category), static_cast<std::int32_t>(c.expected.size()));
    }
}

TEST_F(WindowContractTest, SearchFollowsEditsAndKeyChanges)
{
    MakeVault();
    CDatabaseObj db(VaultPath());
    ASSERT_EQ(db.LoadAndApplySort(), CDatabaseObj::kLoadOk);
    // Index 0 is Alpha only because the load sorted the list; it was inserted last. The same
    // pointer is used to the end, so the record has to survive ReencryptAll.
    CRecord* alpha = db.GetRecordList().GetRecordAt(0);
    // The words may come from different places, here the description and the category name, and
    // case doesn't count. Searching once before the edits also means that any search text kept
    // from this call would show up as stale below.
    ASSERT_TRUE(alpha->MatchesSearch(L"alpha business"));

    ASSERT_TRUE(alpha->SetFieldValue(2, L"Hunter2"));
    EXPECT_TRUE(alpha->MatchesSearch(L"hunter2"));
    ASSERT_TRUE(alpha->SetFieldValue(0, L"Renamed"));
    EXPECT_FALSE(alpha->MatchesSearch(L"alpha"));
    EXPECT_TRUE(alpha->MatchesSearch(L"renamed web"));

    ASSERT_TRUE(db.WriteRecord(alpha));
    ASSERT_TRUE(db.ReencryptAll("another master"));
    // Changed only after ReencryptAll has succeeded, so the searches below run with the new
    // password in place.
    master.Set("another master");
    EXPECT_TRUE(alpha->MatchesSearch(L"renamed hunter2"));
    // Every word has to match: "renamed" alone would be found, "nowhere" is not.
    EXPECT_FALSE(alpha->MatchesSearch(L"renamed nowhere"));
}

TEST_F(WindowContractTest, SortTiesGoByDescriptionInBothDirections)
{
    MakeVault();
    CDatabaseObj db(VaultPath());
    ASSERT_EQ(db.LoadAndApplySort(), CDatabaseObj::kLoadOk);
    auto& records = db.GetRecordList();
    records.SetSortOrder(3, 0); // view count, most first: Delta has 1, the others 2
    EXPECT_EQ(Descriptions(records), (std::vector<std::wstring>{L"Alpha", L"bravo", L"Charlie", L"Delta"}));
    // The direction turns only the view count round. Delta with 1 now leads, but the three records
    // with 2 stay in ascending order; reversing the whole list would give Delta, Charlie, bravo,
    // Alpha.
    records.SetSortOrder(3, 1);
    EXPECT_EQ(Descriptions(records), (std::vector<std::wstring>{L"Delta", L"Alpha", L"bravo", L"Charlie"}));
}

TEST_F(WindowContractTest, RecordsAreFoundByDuidAfterAReload)
{
    MakeVault();
    CDatabaseObj db(VaultPath());
    ASSERT_EQ(db.LoadAndApplySort(), CDatabaseObj::kLoadOk);
    // Holds ids and texts rather than record pointers, so nothing here depends on the objects of
    // the first load.
    std::vector<std::pair<std::int32_t, std::wstring>> before;
    for (std::int32_t i = 0; i < db.GetRecordList().GetCount(); ++i) {
        const CRecord* record = db.GetRecordList().GetRecordAt(i);
        before.emplace_back(record->GetLocalId(), record->GetFieldValue(0).GetText());
    }
    // The stored order changes what the reload sorts by.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetSortField(3);
    ASSERT_EQ(db.LoadAndApplySort(), CDatabaseObj::kLoadOk);
    // The preferences are reached through a shared instance, so the field is put back before the
    // asserts below can end the test early.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetSortField(0);

    ASSERT_EQ(db.GetRecordList().GetCount(), static_cast<std::int32_t>(before.size()));
    for (const auto& [duid, description] : before) {
        const CRecord* found = db.GetRecordList().FindByDUID(duid);
        ASSERT_NE(found, nullptr) << duid;
        EXPECT_EQ(found->GetFieldValue(0).GetText(), description);
    }
}

TEST_F(WindowContractTest, PasswordChecksChangeNothing)
{
    MakeVault();
    CDatabaseObj db(VaultPath());
    // Read after the vault is opened, so the comparison covers the password calls alone.
    const std::string fileBefore = FileBytes();

    // An empty password is refused and the stored check value stays, as the next line shows by
    // still accepting the old one.
    EXPECT_FALSE(db.StorePasswordCheckValue(""));
    EXPECT_TRUE(db.CheckPassword("vault master"));
    EXPECT_FALSE(db.CheckPassword("wrong"));
    EXPECT_FALSE(db.CheckPassword(""));

    EXPECT_EQ(FileBytes(), fileBefore);
    EXPECT_TRUE(db.GetPasswordText().Empty()); // a check does not make the password the master
}

} // namespace
