#include "records/RecordListModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "fixture/FixtureVault.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"
#include "support/ScopedLocale.h"

namespace {

struct RecordingHost : IRecordListHost {
    std::vector<CRecord*> shown;
    int refreshes = 0;
    int sends = 0;
    // Runs once inside the next ShowRecordDetails: what the form does there.
    std::function<void()> whileShowing;
    void ShowRecordDetails(CRecord* record) override
    {
        shown.push_back(record);
        if (auto run = std::exchange(whileShowing, nullptr))
            run();
    }
    bool ShowsRecordDetails(const CRecord* record) const override { return !shown.empty() && shown.back() == record; }
    void RefreshRecordList() override { ++refreshes; }
    void StartSendChanges() override { ++sends; }
};

class RecordListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        db = GetCurrentDatabase();
        prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        prefs->SetCategoryFilter(kNoFilterUid);
        prefs->SetTypeFilter(kNoFilterUid);
        model = std::make_unique<CRecordListModel>(*db, *prefs, host);
        model->Rebuild(nullptr);
    }
    void TearDown() override
    {
        model.reset();
        db.reset();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // Independent of the model: the live records passing the filter rule.
    int Expected(const UID& type, const UID& category) const
    {
        int n = 0;
        const CRecordList& list = db->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i) {
            const CRecord* r = list.GetRecordAt(i);
            if (r->IsDeleted() || (type != kNoFilterUid && r->GetTypeUid() != type))
                continue;
            if (category == kNoFilterUid || r->GetCategoryUid() == category ||
                (category == kFavoritesFilterUid && r->IsFavorite()) ||
                (category == kLocalOnlyFilterUid && r->IsLocalOnly()))
                ++n;
        }
        return n;
    }
    static int CountIn(const std::wstring& text) { return std::stoi(text.substr(text.rfind(L'(') + 1)); }
    UID FirstCategory() const { return db->GetCategoryList().GetAt(0)->GetUid(); }
    UID FirstType() const { return db->GetTypesList().GetAt(0)->GetUid(); }

    RecordingHost host;
    std::shared_ptr<CDatabaseObj> db;
    std::shared_ptr<CINIAppPrefs> prefs;
    std::unique_ptr<CRecordListModel> model;
};

TEST_F(RecordListModelTest, FiltersListAndCountEveryRowAsTheFilterRule)
{
    struct Case {
        const char* name;
        UID type;
        UID category;
    };
    const UID nullUid{};
    const Case cases[] = {
        {"no filters", kNoFilterUid, kNoFilterUid},
        {"unfiled", kNoFilterUid, nullUid},
        {"favourites of every category", kNoFilterUid, kFavoritesFilterUid},
        {"local only", kNoFilterUid, kLocalOnlyFilterUid},
        {"one category", kNoFilterUid, FirstCategory()},
        {"type and favourites", FirstType(), kFavoritesFilterUid},
        {"untyped", nullUid, kNoFilterUid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->ApplyFilter(false, c.type);
        model->ApplyFilter(true, c.category);
        EXPECT_EQ(static_cast<int>(model->Shown().size()), Expected(c.type, c.category));
        for (const CRecord* r : model->Shown())
            EXPECT_TRUE(r->MatchesFilter(c.type, c.category));
        int selected = -1;
        for (const auto& row : model->CategoryRows(selected))
            EXPECT_EQ(CountIn(row.text), Expected(c.type, row.uid)) << row.text;
        EXPECT_EQ(model->CategoryRows(selected)[static_cast<std::size_t>(selected)].uid, c.category);
        for (const auto& row : model->TypeRows(selected))
            EXPECT_EQ(CountIn(row.text), Expected(row.uid, c.category)) << row.text;
    }
    // Without filters both "All" rows count every live record.
    model->ApplyFilter(false, kNoFilterUid);
    model->ApplyFilter(true, kNoFilterUid);
    int selected = -1;
    const auto categories = model->CategoryRows(selected);
    EXPECT_EQ(selected, 0);
    const auto types = model->TypeRows(selected);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(CountIn(categories[0].text), CountIn(types[0].text));
    EXPECT_TRUE(categories[0].text.starts_with(L"All Categories ("));
    EXPECT_EQ(categories.back().text.substr(0, 12), L"Local only (");
    EXPECT_EQ(categories[categories.size() - 2].image, 2);
}

TEST_F(RecordListModelTest, SpecialRowsRecountAloneUnderTheTypeFilterAndTheSearch)
{
    int selected = -1;
    const auto rowText = [&](std::size_t fromEnd) {
        const auto rows = model->CategoryRows(selected);
        return rows[rows.size() - fromEnd].text;
    };
    CRecord* record = model->Shown().front();
    record->SetFavorite(!record->IsFavorite());
    record->SetLocalOnly(!record->IsLocalOnly());
    EXPECT_EQ(model->SpecialFilterText(53), rowText(2));
    EXPECT_EQ(model->SpecialFilterText(54), rowText(1));
    EXPECT_EQ(CountIn(model->SpecialFilterText(53)), Expected(kNoFilterUid, kFavoritesFilterUid));
    EXPECT_TRUE(model->SpecialFilterText(53).starts_with(L"Favorites ("));
    EXPECT_TRUE(model->SpecialFilterText(54).starts_with(L"Local only ("));

    model->ApplyFilter(false, FirstType());
    EXPECT_EQ(CountIn(model->SpecialFilterText(53)), Expected(FirstType(), kFavoritesFilterUid));
    model->ApplyFilter(false, kNoFilterUid);
    // While searching, only matches count.
    model->Search(L"zzz-no-record-has-this");
    EXPECT_EQ(model->SpecialFilterText(53), L"Favorites (0)");
    for (const int other : {0, 52, 55, 53 + 65536, -1})
        EXPECT_EQ(model->SpecialFilterText(other), L"") << other;
}

TEST_F(RecordListModelTest, SearchNarrowsOnlyWhenTheTextExtendsThePreviousOne)
{
    auto matches = [&](const std::wstring& words) {
        int all = 0;
        const CRecordList& list = db->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            all += !list.GetRecordAt(i)->IsDeleted() && list.GetRecordAt(i)->MatchesSearch(words);
        return all;
    };
    const int total = static_cast<int>(model->Shown().size());
    struct Step {
        const wchar_t* text;
        const wchar_t* lowered;
    };
    // Growing, shortening, and replacing by a text of the same length that
    // does not extend the old one (the old results hold none of its matches).
    const Step steps[] = {{L"P", L"p"},     {L"Po", L"po"},   {L"Portal", L"portal"}, {L"P", L"p"},
                          {L"abc", L"abc"}, {L"ada", L"ada"}, {L"Ada Q", L"ada q"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << std::string(s.lowered, s.lowered + std::wcslen(s.lowered)));
        model->Search(s.text);
        EXPECT_TRUE(model->IsSearchActive());
        EXPECT_EQ(static_cast<int>(model->Shown().size()), matches(s.lowered));
        int selected = -1;
        EXPECT_EQ(CountIn(model->CategoryRows(selected)[0].text), static_cast<int>(model->Shown().size()));
    }
    EXPECT_GT(model->Shown().size(), 0u);
    model->Search(L"");
    EXPECT_FALSE(model->IsSearchActive());
    EXPECT_EQ(static_cast<int>(model->Shown().size()), total);
    int selected = -1;
    EXPECT_EQ(CountIn(model->TypeRows(selected)[0].text), total);
}

// The search folds A to Z only, as in the records' texts; the type-ahead
// folds every letter. Neither changes with the process locale, which the
// toolkit sets from the environment.
TEST_F(RecordListModelTest, SearchAndTypeAheadFoldCaseAlikeInEveryLocale)
{
    const int row = 3;
    CRecord* record = model->Shown()[row];
    ASSERT_TRUE(record->SetFieldValue(0, L"\u00c4pfelbaum \u00d6lm\u00fchle"));
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const CScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.IsSet()) << "the test needs the locale " << locale;
        model->Search(L"\u00c4PFELBAUM \u00d6LM");
        EXPECT_EQ(model->Shown(), std::vector<CRecord*>{record});
        model->Search(L"\u00e4pfelbaum"); // another letter than A umlaut in the record's search
        EXPECT_TRUE(model->Shown().empty());
        model->Search(L"");
        EXPECT_EQ(model->FindPrefix(L"\u00e4PFELBAUM \u00f6", 0), row);
    }
}

// Clearing a search selects the record chosen before it, not the first match
// of a shorter prefix; a record picked from the results is kept instead.
TEST_F(RecordListModelTest, ClearingASearchSelectsTheRecordChosenBeforeOrDuringIt)
{
    ASSERT_GE(model->Shown().size(), 4u);
    model->SelectRow(3);
    const std::int32_t chosen = model->GetCurrentRecord()->GetLocalId();
    // Another record's description, then a shorter prefix of it.
    const std::wstring other = model->Shown()[0]->GetFieldDisplayText(0, false);
    const std::wstring first = other.substr(0, other.size() - 1);
    for (const std::wstring& text : {other, first})
        model->Search(text);
    ASSERT_GT(model->Shown().size(), 0u);
    // The search selected its first match, another record.
    ASSERT_NE(model->GetCurrentRecord()->GetLocalId(), chosen);
    model->Search(L"");
    ASSERT_NE(model->GetCurrentRecord(), nullptr);
    EXPECT_EQ(model->GetCurrentRecord()->GetLocalId(), chosen);

    model->Search(first);
    model->SelectRow(static_cast<int>(model->Shown().size()) - 1);
    const std::int32_t picked = model->GetCurrentRecord()->GetLocalId();
    model->Search(L"");
    EXPECT_EQ(model->GetCurrentRecord()->GetLocalId(), picked);
}

// Keystrokes that keep the selected record leave the details as they are
// (and count no view); one that selects another record or none shows it.
TEST_F(RecordListModelTest, TypingFillsTheDetailsOnlyWhenTheSelectionChanges)
{
    ASSERT_GE(model->Shown().size(), 2u);
    model->SelectRow(1);
    CRecord* chosen = model->GetCurrentRecord();
    const std::wstring description = chosen->GetFieldDisplayText(0, false);
    ASSERT_GE(description.size(), 3u);
    const std::size_t shows = host.shown.size();
    const std::int32_t views = chosen->GetViewCount();
    // Every prefix of its description keeps the chosen record selected.
    for (std::size_t length = 1; length <= description.size(); ++length) {
        model->Search(description.substr(0, length));
        ASSERT_EQ(model->GetCurrentRecord(), chosen);
    }
    EXPECT_EQ(host.shown.size(), shows);
    EXPECT_EQ(chosen->GetViewCount(), views);
    model->Search(L"no record holds this text");
    EXPECT_EQ(host.shown.back(), nullptr);
    const std::size_t cleared = host.shown.size();
    model->Search(L"no record holds this text either");
    EXPECT_EQ(host.shown.size(), cleared);
    // Away from the search the same record is shown again whenever asked.
    model->Search(L"");
    model->SelectRow(0);
    const std::size_t before = host.shown.size();
    model->SelectRow(0);
    EXPECT_EQ(host.shown.size(), before + 1);
}

// Waiting for a pause, keys fill no details and count no view: the record
// the last key selected is shown once when typing pauses, and one the form
// shows already is not shown again.
TEST_F(RecordListModelTest, DetailsWaitingForAPauseFollowTheLastKeyOnly)
{
    ASSERT_GE(model->Shown().size(), 2u);
    model->SelectRow(1);
    CRecord* chosen = model->GetCurrentRecord();
    const std::wstring description = chosen->GetFieldDisplayText(0, false);
    model->SetDetailsWaitForPause(true);
    const std::size_t shows = host.shown.size();
    // The first record's description selects it, a record the form does not show.
    const std::wstring other = model->Shown()[0]->GetFieldDisplayText(0, false);
    ASSERT_NE(other, description);
    model->Search(other);
    CRecord* found = model->GetCurrentRecord();
    ASSERT_NE(found, chosen);
    const std::int32_t views = found->GetViewCount();
    model->Search(L"no record holds this text");
    model->Search(other);
    EXPECT_EQ(host.shown.size(), shows);
    EXPECT_TRUE(model->OwesDetails());
    model->ShowOwedDetails();
    ASSERT_EQ(host.shown.size(), shows + 1);
    EXPECT_EQ(host.shown.back(), found);
    EXPECT_EQ(found->GetViewCount(), views + 1);
    EXPECT_FALSE(model->OwesDetails());
    model->ShowOwedDetails();
    EXPECT_EQ(host.shown.size(), shows + 1);
    // Erased: the record chosen before the search, once typing pauses.
    model->Search(L"");
    EXPECT_EQ(host.shown.size(), shows + 1);
    model->ShowOwedDetails();
    EXPECT_EQ(host.shown.back(), chosen);
    // A key that comes back to the record shown owes nothing in the end.
    model->Search(other);
    EXPECT_TRUE(model->OwesDetails());
    model->Search(L"");
    EXPECT_FALSE(model->OwesDetails());
    model->ShowOwedDetails();
    EXPECT_EQ(host.shown.back(), chosen);
    EXPECT_EQ(host.shown.size(), shows + 2);
}

// Every key's rows are the records matching its text, whether the key
// narrows, widens back to a text typed before, or starts another text; a
// record changed between keys is found again by a collection.
TEST_F(RecordListModelTest, ReusedFindsOfEarlierKeysMatchAFreshSearch)
{
    const auto expect = [&](const std::wstring& words) {
        std::vector<CRecord*> all;
        const CRecordList& list = db->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (!list.GetRecordAt(i)->IsDeleted() && list.GetRecordAt(i)->MatchesSearch(words))
                all.push_back(list.GetRecordAt(i));
        return all;
    };
    const std::vector<CRecord*> everything = model->Shown();
    for (const std::wstring text : {L"p", L"po", L"por", L"po", L"p", L"pa", L"p", L"", L"p", L"x", L"po"}) {
        SCOPED_TRACE(testing::Message() << std::string(text.begin(), text.end()));
        model->Search(text);
        EXPECT_EQ(model->Shown(), text.empty() ? everything : expect(text));
    }
    // A record given the text while the box is empty comes in with the
    // collection that follows every change of the records.
    model->Search(L"po");
    model->Search(L"");
    CRecord* changed = nullptr;
    for (CRecord* r : everything)
        if (!r->MatchesSearch(L"po"))
            changed = r;
    ASSERT_NE(changed, nullptr);
    ASSERT_TRUE(changed->SetFieldValue(0, L"Post office box"));
    model->Recollect();
    for (const std::wstring text : {L"po", L"p", L"po"}) {
        model->Search(text);
        EXPECT_EQ(model->Shown(), expect(text));
        EXPECT_NE(std::find(model->Shown().begin(), model->Shown().end(), changed), model->Shown().end());
    }
}

TEST_F(RecordListModelTest, SortSameFieldReversesOtherKeepsDirectionAndStores)
{
    struct Step {
        int field;
        bool descending;
    };
    const Step steps[] = {{0, true}, {0, false}, {4, false}, {4, true}, {1, true}, {6, true}};
    for (const auto& s : steps) {
        model->SortCommand(s.field);
        EXPECT_EQ(model->GetSortDescending(), s.descending);
        EXPECT_EQ(prefs->GetSortField(), s.field);
        EXPECT_EQ(prefs->GetSortDescending() != 0, s.descending);
        EXPECT_EQ(db->GetRecordList().GetSortOrder(), s.field);
        // The head row was viewed as it got selected, after the sort.
        const auto& shown = model->Shown();
        for (std::size_t i = 2; i < shown.size(); ++i)
            EXPECT_FALSE(RecordSortsBefore(*shown[i], *shown[i - 1], s.field, s.descending ? 1 : 0));
    }
}

TEST_F(RecordListModelTest, SelectionFollowsTheRecordAcrossRebuildsAndCountsViews)
{
    CRecord* third = model->Shown()[2];
    const int views = third->GetViewCount();
    model->SelectRow(2);
    model->SelectRow(2);
    EXPECT_EQ(third->GetViewCount(), views + 2);
    EXPECT_EQ(host.shown.back(), third);
    // Re-sorted the other way, the record is found again by its DUID.
    model->SortCommand(model->GetSortField());
    model->Rebuild(third);
    EXPECT_EQ(model->GetCurrentRecord(), third);
    EXPECT_EQ(model->GetRememberedDuid(), third->GetLocalId());
}

// The list rebuilt around a record the person must see (one just saved):
// a search it does not match ends and a filter it does not pass goes back
// to all; what shows it stays.
TEST_F(RecordListModelTest, ARebuildAroundASavedRecordLiftsWhatWouldHideIt)
{
    CRecord* saved = model->Shown()[2];
    const std::wstring own = saved->GetFieldDisplayText(0, false);
    const UID type = saved->GetTypeUid();
    const UID category = saved->GetCategoryUid();
    const UID otherType = db->GetTypesList().GetAt(0)->GetUid() != type ? db->GetTypesList().GetAt(0)->GetUid()
                                                                         : db->GetTypesList().GetAt(1)->GetUid();
    const UID otherCategory = FirstCategory() != category ? FirstCategory() : db->GetCategoryList().GetAt(1)->GetUid();
    const std::wstring missed = L"zzz-no-record-has-this";
    struct Case {
        const char* name;
        std::wstring search;
        UID type;
        UID category;
        bool searchStays;
        UID typeAfter;
        UID categoryAfter;
    };
    const Case cases[] = {
        {"a search it matches", own, kNoFilterUid, kNoFilterUid, true, kNoFilterUid, kNoFilterUid},
        {"a search it misses", missed, kNoFilterUid, kNoFilterUid, false, kNoFilterUid, kNoFilterUid},
        {"its own filters", L"", type, category, false, type, category},
        {"another type", own, otherType, category, true, kNoFilterUid, category},
        {"another category and a missed search", missed, type, otherCategory, false, type, kNoFilterUid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->ApplyFilter(false, c.type);
        model->ApplyFilter(true, c.category);
        model->Search(c.search);
        model->Rebuild(saved);
        EXPECT_EQ(model->GetCurrentRecord(), saved);
        EXPECT_EQ(host.shown.back(), saved);
        EXPECT_EQ(model->IsSearchActive(), c.searchStays);
        EXPECT_EQ(model->GetLastSearchText(), c.searchStays ? c.search : L"");
        EXPECT_EQ(prefs->GetTypeFilter(), c.typeAfter);
        EXPECT_EQ(prefs->GetCategoryFilter(), c.categoryAfter);
        model->Search(L"");
    }
    // Without a record asked for, the search and the filters stay.
    model->ApplyFilter(true, otherCategory);
    model->Search(missed);
    model->Rebuild(nullptr);
    EXPECT_TRUE(model->IsSearchActive());
    EXPECT_EQ(prefs->GetCategoryFilter(), otherCategory);
    EXPECT_EQ(model->GetCurrentRecord(), nullptr);
    model->Search(L"");
    model->ApplyFilter(true, kNoFilterUid);
}

// Typing a search that selects another record leaves the edit shown, and
// the form saves it then; the list is rebuilt around the saved record, which
// the new search misses. That search is the person's and stays.
TEST_F(RecordListModelTest, ASaveBroughtAboutByTypingKeepsTheTypedSearch)
{
    CRecord* saved = model->Shown()[2];
    model->SelectRow(2);
    const CRecord* wanted = model->Shown()[0];
    const std::wstring typed = wanted->GetFieldDisplayText(0, false);
    ASSERT_EQ(typed.find(saved->GetFieldDisplayText(0, false)), std::wstring::npos);
    host.whileShowing = [&] { model->Rebuild(saved); };
    model->Search(typed);
    EXPECT_EQ(host.whileShowing, nullptr);
    EXPECT_TRUE(model->IsSearchActive());
    EXPECT_EQ(model->GetLastSearchText(), typed);
    const auto& found = model->Shown();
    EXPECT_NE(std::find(found.begin(), found.end(), wanted), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), saved), found.end());
    EXPECT_NE(model->GetCurrentRecord(), nullptr);
    // A save outside the typing still ends the search it misses.
    model->Rebuild(saved);
    EXPECT_FALSE(model->IsSearchActive());
    EXPECT_EQ(model->GetCurrentRecord(), saved);
}

// A list made anew selects the record opened before by its DUID when one of
// its rows shows it; otherwise nothing changes.
TEST_F(RecordListModelTest, SelectingByDuidFindsOnlyAShownRecord)
{
    CRecord* opened = model->Shown()[3];
    const std::int32_t duid = opened->GetLocalId();
    model->Rebuild(nullptr);
    ASSERT_NE(model->GetCurrentRecord(), opened);
    const int generation = model->GetGeneration();
    EXPECT_TRUE(model->SelectShownDuid(duid));
    EXPECT_EQ(model->GetCurrentRecord(), opened);
    EXPECT_EQ(model->GetRememberedDuid(), duid);
    EXPECT_NE(model->GetGeneration(), generation);

    model->SelectRow(0);
    for (const std::int32_t missing : {0, -1, 0x7fffffff}) {
        EXPECT_FALSE(model->SelectShownDuid(missing)) << missing;
        EXPECT_EQ(model->GetCurrentRow(), 0);
    }
    // Among search results; clearing the search keeps it.
    model->Search(opened->GetFieldDisplayText(0, false));
    EXPECT_TRUE(model->SelectShownDuid(duid));
    model->Search(L"");
    EXPECT_EQ(model->GetCurrentRecord(), opened);
    // Hidden by the search: not selected.
    model->SelectRow(0);
    model->Search(L"zzz-no-record-has-this");
    EXPECT_FALSE(model->SelectShownDuid(duid));
    model->Search(L"");
}

// Records changed elsewhere (a sync read the vault again): the record open
// stays selected, found again by DUID among the new objects; once it is
// gone its row keeps the place.
TEST_F(RecordListModelTest, RecollectingKeepsTheRecordOpenWhereverItSits)
{
    model->SelectRow(3);
    const std::int32_t duid = model->GetCurrentRecord()->GetLocalId();
    ASSERT_EQ(db->LoadAndApplySort(), CDatabaseObj::kLoadOk);
    model->Recollect();
    ASSERT_NE(model->GetCurrentRecord(), nullptr);
    EXPECT_EQ(model->GetCurrentRecord(), db->GetRecordList().FindByDUID(duid));
    EXPECT_EQ(host.shown.back(), model->GetCurrentRecord());

    const CRecord* next = model->Shown()[4];
    ASSERT_TRUE(model->DeleteCurrentRecord());
    model->Recollect();
    EXPECT_EQ(model->GetCurrentRow(), 3);
    EXPECT_EQ(model->GetCurrentRecord(), next);

    // A receive moves the record aside and puts another device's under its
    // DUID: the selection follows the record.
    CRecord* open = model->GetCurrentRecord();
    const UID uid = open->GetUid();
    SyncBatch batch;
    batch.renumberRecords.push_back({open, db->NewRecordDUID()});
    auto theirs = std::make_unique<CRecord>(*open);
    theirs->SetUid(MakeUidFromNumber(0x7A7A));
    batch.insertRecords.push_back(std::move(theirs));
    ASSERT_TRUE(db->ApplySyncBatch(batch));
    model->Recollect();
    ASSERT_NE(model->GetCurrentRecord(), nullptr);
    EXPECT_EQ(model->GetCurrentRecord()->GetUid(), uid);
}

TEST_F(RecordListModelTest, DeletingTheCurrentRecordKeepsALaterTimeForRecentChanges)
{
    CScopedFakeTime time;
    const auto now = static_cast<std::int32_t>(NowSeconds());
    struct Case {
        std::int32_t modTime;
        std::int32_t expected;
    };
    const Case cases[] = {{now - 10, now + 1000}, {now - 2000, now}};
    for (const auto& c : cases) {
        model->SelectRow(1);
        CRecord* record = model->GetCurrentRecord();
        record->SetModTime(c.modTime);
        record->SetSynced(true);
        ASSERT_TRUE(model->DeleteCurrentRecord());
        EXPECT_TRUE(record->IsDeleted());
        EXPECT_FALSE(record->IsSynced());
        EXPECT_EQ(record->GetModTime(), c.expected);
        model->Rebuild(nullptr);
        EXPECT_EQ(std::count(model->Shown().begin(), model->Shown().end(), record), 0);
    }
    EXPECT_EQ(host.refreshes, 2);
    EXPECT_EQ(host.sends, 2);
}

TEST_F(RecordListModelTest, RebuildAfterDeleteSelectsHeadOldPositionOrNothing)
{
    // The head of the database's list is listed: it is selected.
    model->SelectRow(3);
    model->Rebuild(nullptr);
    EXPECT_EQ(model->GetCurrentRecord(), db->GetRecordList().GetRecordAt(0));
    // The head is filtered out: the old position stays.
    model->ApplyFilter(true, kFavoritesFilterUid);
    model->SelectRow(1);
    db->GetRecordList().GetRecordAt(0)->SetFavorite(false);
    model->Rebuild(nullptr);
    EXPECT_EQ(model->GetCurrentRow(), 1);
    // Past the end: the details are cleared.
    model->SelectRow(static_cast<int>(model->Shown().size()) - 1);
    ASSERT_TRUE(model->DeleteCurrentRecord());
    model->Rebuild(nullptr);
    EXPECT_EQ(model->GetCurrentRecord(), nullptr);
    EXPECT_EQ(host.shown.back(), nullptr);
}

TEST_F(RecordListModelTest, ReviewModesListTheReviewAndTurnFiltersOff)
{
    model->ShowPasswordAudit(2);
    EXPECT_FALSE(model->FiltersEnabled());
    const auto weak = db->GetWeakPasswordList();
    EXPECT_EQ(model->Shown(), weak);
    const int field = model->GetSortField();
    model->SortCommand((field + 1) % 7);
    EXPECT_EQ(model->GetSortField(), field);
}

TEST_F(RecordListModelTest, SelectModeChecksAndTheSelectAllText)
{
    EXPECT_TRUE(model->GetCheckedRecords().empty());
    model->ToggleSelectMode();
    EXPECT_STREQ(model->SelectAllText(), L"Select All");
    const int count = static_cast<int>(model->Shown().size());
    for (int i = 0; i < count; ++i)
        model->ToggleCheck(i);
    EXPECT_STREQ(model->SelectAllText(), L"Unselect All");
    model->ToggleCheck(0);
    EXPECT_STREQ(model->SelectAllText(), L"Select All");
    model->OnSelectAllButton();
    EXPECT_EQ(model->CountChecked(), count);
    model->OnSelectAllButton();
    EXPECT_EQ(model->CountChecked(), 0);
    EXPECT_TRUE(model->NoRecordChecked());
    // Typing a search leaves select mode and loses the checks.
    model->ToggleCheck(0);
    model->Search(L"portal");
    EXPECT_FALSE(model->IsSelectMode());
    // Checked search results are what the bulk operations get.
    model->ToggleSelectMode();
    model->ToggleCheck(1);
    CRecord* second = model->Shown()[1];
    CItemOwner owner;
    CRecordList copies;
    ASSERT_TRUE(model->CopyCheckedRecordsTo(copies, owner));
    EXPECT_FALSE(model->IsSelectMode());
    ASSERT_EQ(copies.GetCount(), 1);
    EXPECT_EQ(copies.GetRecordAt(0)->GetLocalId(), second->GetLocalId());
    model->SelectAll();
    EXPECT_EQ(model->GetCheckedRecords(), model->Shown());
    EXPECT_FALSE(model->IsSelectMode());
}

TEST_F(RecordListModelTest, MoveWithNothingCheckedShowsMessage81)
{
    CScopedRecordingUI ui;
    EXPECT_FALSE(model->MoveCheckedToCategory(UID{}));
    model->ToggleSelectMode();
    EXPECT_FALSE(model->MoveCheckedToType(UID{}));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{81, 81}));
}

TEST_F(RecordListModelTest, MoveWritesCategoryAndTypeAndDropsCustomFields)
{
    model->ToggleSelectMode();
    model->ToggleCheck(0);
    model->ToggleCheck(1);
    CRecord* a = model->Shown()[0];
    CRecord* b = model->Shown()[1];
    a->SetHasCustomFields(true);
    ASSERT_TRUE(a->SetCustomLabel(0, L"Own label"));
    const UID type = model->MoveTypeChoices().at(1).uid;
    ASSERT_TRUE(model->MoveCheckedToType(type));
    for (const CRecord* r : {a, b}) {
        EXPECT_EQ(r->GetTypeUid(), type);
        EXPECT_FALSE(r->HasCustomFields());
        EXPECT_FALSE(r->IsSynced());
    }
    EXPECT_FALSE(model->IsSelectMode());
    model->ToggleSelectMode();
    model->ToggleCheck(0);
    const std::int32_t duid = model->Shown()[0]->GetLocalId();
    ASSERT_TRUE(model->MoveCheckedToCategory(MakeUidFromNumber(999))); // gone: Unfiled
    EXPECT_EQ(db->GetRecordList().FindByDUID(duid)->GetCategoryUid(), UID{});
    EXPECT_EQ(host.refreshes, 2);
    EXPECT_EQ(host.sends, 2);
    // Every live item is offered.
    EXPECT_EQ(static_cast<int>(model->MoveTypeChoices().size()), db->GetTypesList().GetCount());
}

// A move is a change like any edit: stamped now, even right after another
// change, so that a later edit elsewhere is the later one.
TEST_F(RecordListModelTest, MoveStampsNowEvenRightAfterAChange)
{
    CScopedFakeTime time;
    const std::int64_t now = NowSeconds();
    const UID category = model->MoveCategoryChoices().at(1).uid;
    const UID type = model->MoveTypeChoices().at(1).uid;
    for (const bool toType : {false, true}) {
        SCOPED_TRACE(toType ? "to a type" : "to a category");
        model->ToggleSelectMode();
        model->ToggleCheck(0);
        CRecord* record = model->Shown()[0];
        record->SetModTime(static_cast<std::int32_t>(now - 5));
        ASSERT_TRUE(toType ? model->MoveCheckedToType(type) : model->MoveCheckedToCategory(category));
        EXPECT_EQ(record->GetModTime(), now);
        EXPECT_FALSE(record->IsSynced());
    }
}

// The Move menu names its items by UID: a category a sync deletes ahead of
// the chosen one between the menu and the choice changes nothing.
TEST_F(RecordListModelTest, MoveFindsTheChosenItemByUidNotByPosition)
{
    const auto choices = model->MoveCategoryChoices();
    ASSERT_GE(choices.size(), 2u);
    const UID chosen = choices[1].uid;
    CCategoryItem* first = db->GetCategoryList().FindByUID(choices[0].uid);
    ASSERT_NE(first, nullptr);
    first->SetDeleted(true);
    ASSERT_NE(db->GetCategoryList().GetLiveUidAt(1), chosen);
    model->ToggleSelectMode();
    model->ToggleCheck(0);
    const std::int32_t duid = model->Shown()[0]->GetLocalId();
    ASSERT_TRUE(model->MoveCheckedToCategory(chosen));
    EXPECT_EQ(db->GetRecordList().FindByDUID(duid)->GetCategoryUid(), chosen);
    // The deleted category is no target: the records become Unfiled.
    model->ToggleSelectMode();
    model->ToggleCheck(0);
    const std::int32_t next = model->Shown()[0]->GetLocalId();
    ASSERT_TRUE(model->MoveCheckedToCategory(choices[0].uid));
    EXPECT_EQ(db->GetRecordList().FindByDUID(next)->GetCategoryUid(), UID{});
}

TEST_F(RecordListModelTest, RowTextCutsAndMasks)
{
    CRecord* record = model->Shown()[0];
    ASSERT_TRUE(record->SetFieldValue(0, std::wstring(151, L'd')));
    ASSERT_TRUE(record->SetFieldValue(1, std::wstring(80, L'u')));
    ASSERT_TRUE(record->SetFieldValue(2, L""));
    record->SetHasCustomFields(true);
    record->SetMask(1 << 2);
    const std::wstring text = model->RowText(0);
    const std::wstring expected = std::wstring(150, L'd') + L"\u00AF" + std::wstring(49, L'u') + L"\u00AF****";
    EXPECT_EQ(text, expected);
}

TEST_F(RecordListModelTest, TypeAheadWrapsOverTheShownRowsOnly)
{
    ASSERT_GE(model->Shown().size(), 4u);
    const std::wstring description = model->Shown()[1]->GetFieldDisplayText(0, false);
    const std::wstring prefix = description.substr(0, 4);
    const int count = static_cast<int>(model->Shown().size());
    int expectedFrom3 = -1;
    for (int k = 0; k < count && expectedFrom3 < 0; ++k) {
        int i = (3 + k) % count;
        std::wstring d = model->Shown()[static_cast<std::size_t>(i)]->GetFieldDisplayText(0, false);
        if (d.size() >= 4 && std::equal(prefix.begin(), prefix.end(), d.begin(),
                                        [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); }))
            expectedFrom3 = i;
    }
    EXPECT_EQ(model->FindPrefix(prefix, 3), expectedFrom3);
    std::wstring upper = prefix;
    for (auto& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    EXPECT_EQ(model->FindPrefix(upper, 1), 1);
    EXPECT_EQ(model->FindPrefix(L"zzzz-none", 0), -1);
    model->Search(L"no record holds this");
    EXPECT_EQ(model->FindPrefix(prefix, 0), -1);
}

} // namespace

namespace {

TEST_F(RecordListModelTest, FailedWritesLeaveTheRecordsAsTheyWere)
{
    CScopedRecordingUI ui;
    model->ToggleSelectMode();
    model->ToggleCheck(0);
    CRecord* moved = model->Shown()[0];
    moved->SetHasCustomFields(true);
    ASSERT_TRUE(moved->SetCustomLabel(0, L"Own label"));
    const CRecord before(*moved);
    model->SelectRow(1);
    CRecord* current = model->GetCurrentRecord();
    const std::int32_t modTime = current->GetModTime();
    // A released vault refuses every write.
    ASSERT_TRUE(ReleaseCurrentDatabase());
    EXPECT_FALSE(model->MoveCheckedToType(model->MoveTypeChoices().at(1).uid));
    EXPECT_EQ(moved->GetTypeUid(), before.GetTypeUid());
    EXPECT_TRUE(moved->HasCustomFields());
    EXPECT_EQ(moved->GetFieldLabelBytes(0).Compare(before.GetFieldLabelBytes(0)), 0);
    EXPECT_EQ(moved->GetModTime(), before.GetModTime());
    EXPECT_EQ(moved->GetFlags(), before.GetFlags());
    EXPECT_FALSE(model->DeleteCurrentRecord());
    EXPECT_FALSE(current->IsDeleted());
    EXPECT_EQ(current->GetModTime(), modTime);
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{27, 27}));
    EXPECT_EQ(host.sends, 0);
}

} // namespace
