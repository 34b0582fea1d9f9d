/*
 * Checks how duplicate records are recognised, grouped and removed, using copies of one base
 * record from a fixture vault. The finder is tested on borrowed lists, the removal on the vault
 * itself, where it searches, asks for confirmation and then deletes. The last two tests run the
 * removal on a worker thread while the test thread plays the window thread: the question waits in
 * the fake loop, and the vault is changed before it is answered. They show that the removal must
 * look at the records again after the answer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "exchange/Exchange.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "records/DuplicateFinder.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeDispatchLoop.h"
#include "support/FakeServices.h"
#include "support/RecordingUIServices.h"

namespace {

class DuplicateFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        db = GetCurrentDatabase();
        // Borrowed from the vault, which owns it; the tests derive their copies from it.
        base = db->GetRecordList().GetRecordAt(0);
        ASSERT_NE(base, nullptr);
        // Fixed texts give the tests something known to differ from, such as "harbour bank" or
        // "Secret", which change nothing but the case.
        ASSERT_TRUE(base->SetFieldValue(0, L"Harbour Bank"));
        ASSERT_TRUE(base->SetFieldValue(2, L"secret"));
        ASSERT_TRUE(base->SetNotes("notes"));
    }
    void TearDown() override { ASSERT_TRUE(ReleaseCurrentDatabase()); }

    // The copy stays outside the vault and belongs to the caller. Without a change it is a
    // duplicate of base.
    std::unique_ptr<CRecord> CopyOfBase(const std::function<void(CRecord&)>& change = {})
    {
        auto copy = std::make_unique<CRecord>(*base);
        if (change)
            change(*copy);
        return copy;
    }

    // Adds a copy to the vault (a new DUID) and returns it.
    CRecord* InsertCopy(const CRecord& from)
    {
        auto copy = std::make_unique<CRecord>(from);
        // The copy still carries the identifiers of its source; both are cleared so that the vault
        // treats it as a new record.
        copy->SetLocalId(0);
        copy->SetUid({});
        // Taken before the insertion, which hands the record to the vault. The check below is an
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        CRecord* raw = copy.get();
        EXPECT_TRUE(db->InsertRecord(copy));
        return raw;
    }

    // Deleted records remain in the list with a flag, so its plain count would not show a removal.
    int LiveCount() const
    {
        int live = 0;
        for (std::int32_t i = 0; i < db->GetRecordList().GetCount(); ++i)
            live += db->GetRecordList().GetRecordAt(i)->IsDeleted() ? 0 : 1;
        return live;
    }

    std::shared_ptr<CDatabaseObj> db;
    CRecord* base = nullptr;
    CScopedRecordingUI ui;
    CScopedFakeExchange exchange;
};

TEST_F(DuplicateFinderTest, EqualityComparesTheTextsExactlyAndIgnoresDatesLooksAndFlags)
{
    // The two flags are the expected answers with and without the category compared. They differ
    // in the category case alone.
    struct Case {
        const char* what;
        std::function<void(CRecord&)> change;
        bool duplicate;
        bool ignoringCategory;
    };
    // Each change is applied to a fresh copy, so one difference decides each case. The name "value
    // 3" counts from one and means field index 2.
    const std::vector<Case> cases = {
        {"identical", {}, true, true},
        {"description case", [](CRecord& r) { (void)r.SetFieldValue(0, L"harbour bank"); }, false, false},
        {"date field", [](CRecord& r) { (void)r.SetFieldValue(CRecord::kDateField, L"2031-01-01"); }, true, true},
        {"icon, mask, favourite and label",
         [](CRecord& r) {
             r.SetIconId(7);
             r.SetMask(0x3FF);
             r.SetFavorite(!r.IsFavorite());
             (void)r.SetCustomLabel(1, L"Other label");
         },
         true, true},
        {"value 3", [](CRecord& r) { (void)r.SetFieldValue(2, L"Secret"); }, false, false},
        {"notes", [](CRecord& r) { (void)r.SetNotes("notes "); }, false, false},
        {"attachment name", [](CRecord& r) { (void)r.SetAttachmentName(L"a.txt"); }, false, false},
        {"category", [](CRecord& r) { r.SetCategoryUid(MakeUidFromNumber(999)); }, false, true},
        {"type", [](CRecord& r) { r.SetTypeUid(MakeUidFromNumber(999)); }, false, false},
        {"deleted", [](CRecord& r) { r.SetDeleted(true); }, false, false},
    };
    for (const Case& c : cases) {
        const auto copy = CopyOfBase(c.change);
        EXPECT_EQ(CDuplicateFinder::IsDuplicate(base, copy.get()), c.duplicate) << c.what;
        // The arguments are swapped against the line above, so the cases also try the copy as the
        // first operand.
        EXPECT_EQ(CDuplicateFinder::IsDuplicateIgnoringCategory(copy.get(), base), c.ignoringCategory) << c.what;
    }
    EXPECT_FALSE(CDuplicateFinder::IsDuplicate(base, nullptr));
}

TEST_F(DuplicateFinderTest, OfEachGroupTheFirstInListOrderStaysAndDeletedOnesAreNeverListed)
{
    const auto other = CopyOfBase([](CRecord& r) { (void)r.SetFieldValue(0, L"Other"); });
    const auto a2 = CopyOfBase();
    const auto b2 = CopyOfBase([](CRecord& r) { (void)r.SetFieldValue(0, L"Other"); });
    const auto a3 = CopyOfBase([](CRecord& r) { (void)r.SetFieldValue(CRecord::kDateField, L"2030-05-05"); });
    const auto deleted = CopyOfBase([](CRecord& r) { r.SetDeleted(true); });
    const auto unique = CopyOfBase([](CRecord& r) { (void)r.SetNotes("different"); });

    CRecordList list;
    // The deleted copy stands before base and matches it but for the flag. It must neither be
    // listed nor count as the first of the group, or base itself would be reported.
    for (CRecord* record : {deleted.get(), other.get(), base, a2.get(), b2.get(), unique.get(), a3.get()})
        list.AddItem(record);
    const CDuplicateFinder finder(list, 0);
    std::vector<CRecord*> found;
    EXPECT_EQ(finder.FindDuplicates(found), 3);
    // Groups in the order of their first record, each in list order.
    EXPECT_EQ(found, (std::vector<CRecord*>{b2.get(), a2.get(), a3.get()}));

    // Nothing is compared for at most one record.
    for (int size : {0, 1}) {
        CRecordList small;
        if (size == 1)
            small.AddItem(base);
        std::vector<CRecord*> none;
        EXPECT_EQ(CDuplicateFinder(small, 0).FindDuplicates(none), 0);
        EXPECT_TRUE(none.empty());
    }
    // The list merely borrows its records: base belongs to the vault, the others to the pointers
    // above.
    list.RemoveAll();
}

TEST_F(DuplicateFinderTest, GroupingGivesThePairwiseWalksResult)
{
    // Records drawn from a few values per field, so that many repeat.
    std::mt19937 gen(3);
    // The seed is fixed, so each run draws the same records. The compared fields allow 2 * 3 * 2 *
    // 2 = 24 combinations for 120 records, which forces many repeats; the random date must not
    // separate them.
    std::vector<std::unique_ptr<CRecord>> owned;
    CRecordList list;
    for (int i = 0; i < 120; ++i) {
        owned.push_back(CopyOfBase([&](CRecord& r) {
            (void)r.SetFieldValue(0, gen() % 2 ? L"Bank" : L"bank");
            (void)r.SetFieldValue(3, std::to_wstring(gen() % 3));
            (void)r.SetNotes(gen() % 2 ? "a" : "");
            (void)r.SetFieldValue(CRecord::kDateField, std::to_wstring(gen()));
            r.SetCategoryUid(MakeUidFromNumber(std::uint16_t(500 + gen() % 2)));
            r.SetDeleted(gen() % 10 == 0);
        }));
        list.AddItem(owned.back().get());
    }
    std::vector<CRecord*> pairwise;
    std::vector<CRecord*> positions;
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        if (!list.GetRecordAt(i)->IsDeleted())
            positions.push_back(list.GetRecordAt(i));
    // The plain reference method: take the first record left, move its duplicates to the result,
    // drop it and go on. For A B A B A this gives the second and third A, then the second B.
    while (!positions.empty()) {
        for (std::size_t i = 1; i < positions.size();) {
            if (CDuplicateFinder::IsDuplicate(positions[0], positions[i])) {
                pairwise.push_back(positions[i]);
                // The index stays where it is, because the next record has moved into this place.
                positions.erase(positions.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
        positions.erase(positions.begin());
    }
    std::vector<CRecord*> grouped;
    EXPECT_EQ(CDuplicateFinder(list, 0).FindDuplicates(grouped), int(pairwise.size()));
    EXPECT_EQ(grouped, pairwise);
    // Guards the comparison above against passing on a sample with hardly any duplicates.
    EXPECT_GT(pairwise.size(), 50u);
    list.RemoveAll();
}

TEST_F(DuplicateFinderTest, NoDuplicatesTellMessage48AndANoChangesNothing)
{
    const DuplicateRemovalHooks hooks;
    EXPECT_EQ(RemoveDuplicateRecords(*db, 0, true, hooks), 0);
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{48}));
    // With nothing to remove the question is not asked.
    EXPECT_EQ(exchange->script.Count("ConfirmDuplicates"), 0);

    InsertCopy(*base);
    InsertCopy(*base);
    const int live = LiveCount();
    // Code 0 is the answer No.
    exchange->script.Script("ConfirmDuplicates", ReplyWithCode(0));
    EXPECT_EQ(RemoveDuplicateRecords(*db, 0, true, hooks), 0);
    EXPECT_EQ(LiveCount(), live);
    // The question names the number of records to delete, 2, not the size of the group, which is 3
    // with the original.
    ASSERT_EQ(exchange->script.Calls().back().args, (std::vector<std::wstring>{L"2"}));
}

TEST_F(DuplicateFinderTest, YesDeletesTheDuplicatesInTheFileAndTellsTheWindow)
{
    InsertCopy(*base);
    InsertCopy(*base);
    const int live = LiveCount();
    std::vector<std::string> told;
    DuplicateRemovalHooks hooks;
    hooks.setBusy = [&](bool busy) { told.push_back(busy ? "busy" : "idle"); };
    hooks.changed = [&] { told.push_back("changed"); };

    // No reply is scripted, and the fake exchange then answers Yes.
    EXPECT_EQ(RemoveDuplicateRecords(*db, 0, true, hooks), 2);
    // The change is reported while the window is still marked busy, and idle comes last.
    EXPECT_EQ(told, (std::vector<std::string>{"busy", "changed", "idle"}));
    EXPECT_EQ(ui->progress.front().second, kCheckingDuplicatesText);

    // The file holds the deletions; the original stays.
    ASSERT_EQ(db->LoadAndApplySort(), CDatabaseObj::kLoadOk);
    // Counted from the reloaded list, so deletions made in memory alone would not pass.
    EXPECT_EQ(LiveCount(), live - 2);
    told.clear();
    EXPECT_EQ(RemoveDuplicateRecords(*db, 0, false, hooks), 0); // a second run finds nothing
    // Without a deletion "changed" is left out, but busy and idle still come as a pair.
    EXPECT_EQ(told, (std::vector<std::string>{"busy", "idle"}));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{48}));
}

TEST_F(DuplicateFinderTest, TheQuestionWaitsWithoutTheLockAndARecordDeletedMeanwhileIsSkipped)
{
    CScopedFakeDispatcher dispatcher;
    CRecord* first = InsertCopy(*base);
    InsertCopy(*base);
    const int duid = first->GetLocalId();
    int deleted = -1;
    // The worker writes deleted and the test reads it after join, so the variable needs no lock.
    std::thread worker([&] { deleted = RemoveDuplicateRecords(*db, 0, true, {}); });

    // The window thread: the worker waits for its question, not holding the
    // vault, which the window thread changes meanwhile.
    ASSERT_TRUE(dispatcher.Loop().WaitForQueued(1));
    {
        // If the worker held the vault while it waits, this lock could not be taken and the test
        // would hang.
        const auto lock = db->Lock();
        CRecord* record = db->GetRecordList().FindByDUID(duid);
        ASSERT_NE(record, nullptr);
        record->SetDeleted(true);
        ASSERT_TRUE(db->WriteRecord(record));
    }
    // Taken after the deletion above, so the worker accounts for just one more.
    const int live = LiveCount();
    // The question, answered Yes; the worker's refresh of the lists may
    // already follow it in the same run.
    const int asked = dispatcher.Loop().RunPending();
    EXPECT_GE(asked, 1);
    worker.join();
    // The deletion reaches the lists on the window thread.
    EXPECT_EQ(asked + dispatcher.Loop().RunPending(), 2);
    // Two duplicates were found, but the one deleted meanwhile is not counted.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(LiveCount(), live - 1);
}

// While the question waits, a receive moves a duplicate aside and puts
// another device's record under its DUID: the duplicate is deleted where it
// went, the other record stays.
TEST_F(DuplicateFinderTest, ThreadADuplicateMovedAsideWhileTheQuestionWaitsIsFollowed)
{
    CScopedFakeDispatcher dispatcher;
    CRecord* first = InsertCopy(*base);
    // The UID stays with the record while its DUID changes, so the test uses it to find the record
    // again.
    const UID firstUid = first->GetUid();
    const std::int32_t duid = first->GetLocalId();
    int deleted = -1;
    std::thread worker([&] { deleted = RemoveDuplicateRecords(*db, 0, true, {}); });
    ASSERT_TRUE(dispatcher.Loop().WaitForQueued(1));
    {
        const auto lock = db->Lock();
        SyncBatch batch;
        // One batch gives the duplicate a new DUID and hands the old one to the inserted record. A
        // removal that went by DUID would now hit the wrong record.
        batch.renumberRecords.push_back({db->GetRecordList().FindByDUID(duid), db->NewRecordDUID()});
        auto theirs = std::make_unique<CRecord>(*base);
        theirs->SetLocalId(duid);
        theirs->SetUid(MakeUidFromNumber(0x7A7A));
        ASSERT_TRUE(theirs->SetFieldValue(0, L"another device's"));
        batch.insertRecords.push_back(std::move(theirs));
        ASSERT_TRUE(db->ApplySyncBatch(batch));
    }
    EXPECT_GE(dispatcher.Loop().RunPending(), 1); // the question, answered Yes (the refresh may follow)
    worker.join();
    (void)dispatcher.Loop().RunPending();
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(db->LoadAndApplySort(), CDatabaseObj::kLoadOk);
    // Both records are looked up afresh in the reloaded vault; the old pointer is not used again.
    const CRecord* theirs = db->GetRecordList().FindByDUID(duid);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->GetUid(), MakeUidFromNumber(0x7A7A));
    EXPECT_FALSE(theirs->IsDeleted());
    const auto* moved = static_cast<const CRecord*>(db->GetRecordList().FindByUID(firstUid));
    ASSERT_NE(moved, nullptr);
    // The different DUID proves that the record was really moved, so the deletion must have
    // followed it.
    EXPECT_NE(moved->GetLocalId(), duid);
    EXPECT_TRUE(moved->IsDeleted());
}

} // namespace
