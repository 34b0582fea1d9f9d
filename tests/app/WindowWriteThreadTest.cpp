// Every window write names its items and decides on the vault as it is when
// it writes: each write of the windows' models meets, at the exact moment,
// a change a worker committed whose hand-over the window thread has not
// applied yet (a received deletion, a received edit, a reload after a whole
// change). The file and memory then hold the same, no deletion comes back,
// no change is written over with an older copy, and the person is told what
// was not written. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "../cloudsync/SyncVault.h"
#include "cloudsync/SyncDriver.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/ItemEditModels.h"
#include "records/ItemsListModel.h"
#include "records/RecordCommands.h"
#include "records/RecordEditModel.h"
#include "records/RecordListModel.h"
#include "support/FakeDispatchLoop.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// The local id of the one record the window writes act on. Any other live record in a snapshot was
// added by the write itself.
constexpr std::int32_t kR = 1;
// Scene and CommitOnWorker repeat these numbers as plain literals, so a change here has to be made
// there too.
const UID kHome = MakeUidFromNumber(0x201);
const UID kWork = MakeUidFromNumber(0x202);
const UID kLogins = MakeUidFromNumber(0x101);
const UID kNotes = MakeUidFromNumber(0x102);

// Deletion and Edit are committed as a sync batch of single rows, Reload through a change of the
// whole vault. They reach the window thread as different kinds of hand-over, so each write is
// tried against all three.
enum class Pending { Deletion, Edit, Reload };
enum class Target { Record, Category, Type };

// The models need a host to call back, but the tests judge only the vault and the messages, so the
// callbacks do nothing.
struct RecordsHost : IRecordListHost {
    void ShowRecordDetails(CRecord*) override {}
    void RefreshRecordList() override {}
    void StartSendChanges() override {}
};
// One object implements both interfaces, so the same host can be given to the item list and to the
// category and type editors.
struct ItemsHost : IItemsListHost, IItemEditorHost {
    void ShowItemDetails(CExBaseItem*) override {}
    void StartSendChanges() override {}
    void SetToolbarEditMode(bool) override {}
    void RefreshItemList(CExBaseItem*) override {}
};

std::string NameOf(const UID& uid)
{
    static const std::map<UID, std::string> names{
        {kHome, "Home"}, {kWork, "Work"}, {kLogins, "Logins"}, {kNotes, "Notes"}, {UID{}, "none"}};
    const auto found = names.find(uid);
    // An unknown link shows as "?" and not as "none", so a record moved to a wrong place cannot
    // pass for one without a category or type.
    return found != names.end() ? found->second : "?";
}

// What a vault holds of the target: the record R ("value:category:type"
// and its favourite and local-only marks) and the other live records, or
// the category's or type's name; "-" for gone.
std::string Snapshot(CDatabaseObj& vault, Target target)
{
    // Held for the whole walk, so that the text describes a single state of the vault.
    auto lock = vault.Lock();
    if (target == Target::Record) {
        std::string r = "-";
        std::string others;
        for (CBaseItem* item : vault.GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (record->IsDeleted())
                continue;
            // Records other than R are appended by value. When R is gone and an edit was kept as a
            // new record, the result is "- new:edited".
            if (record->GetLocalId() != kR) {
                others += " new:" + record->GetFieldValue(0).GetRaw();
                continue;
            }
            r = record->GetFieldValue(0).GetRaw() + ":" + NameOf(record->GetCategoryUid()) + ":" +
                NameOf(record->GetTypeUid()) + (record->IsFavorite() ? ":star" : "") +
                (record->IsLocalOnly() ? ":local" : "");
        }
        return r + others;
    }
    // The two lists return unrelated pointer types, and the conditional needs one common type,
    // hence the casts to the base class.
    const CExBaseItem* item = target == Target::Category
                                  ? static_cast<const CExBaseItem*>(vault.GetCategoryList().FindByUID(kHome))
                                  : static_cast<const CExBaseItem*>(vault.GetTypesList().FindByUID(kLogins));
    // A row that was taken out and a row that is only marked deleted both read as "-", so a test
    // need not know which of the two a write leaves.
    return item == nullptr || item->IsDeleted() ? "-" : WideToUtf8(item->GetName().GetText());
}

// One installation's vault, shared with the window thread (this test's).
struct Scene {
    explicit Scene(const fs::path& folder) : path(folder / "TarnwickDatabase.tdb")
    {
        fs::create_directories(folder);
        db = std::make_shared<CDatabaseObj>(path);
        EXPECT_TRUE(db->SaveAll());
        // The times are staggered: stored rows are 5000 seconds old, the other device's change 100
        // seconds, and the window's write happens now. The received change is therefore newer than
        // what the vault holds.
        const std::int32_t old = Now() - 5000;
        for (const auto& [uid, name] : {std::pair{0x201u, L"Home"}, std::pair{0x202u, L"Work"}})
            EXPECT_TRUE(db->InsertCategory(SyncVault::NamedItem<CCategoryItem>(uid, name, old, kFlagSynced)));
        for (const auto& [uid, name] : {std::pair{0x101u, L"Logins"}, std::pair{0x102u, L"Notes"}})
            EXPECT_TRUE(db->InsertType(SyncVault::NamedItem<CTypeItem>(uid, name, old, kFlagSynced)));
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(kR);
        record->SetUid(MakeUidFromNumber(10));
        EXPECT_TRUE(record->SetFieldValueRaw(0, "original"));
        record->SetCategoryUid(kHome);
        record->SetTypeUid(kLogins);
        record->SetModTime(old);
        record->SetAllFlags(kFlagSynced);
        EXPECT_TRUE(db->InsertRecord(record));
        // The rows as the file holds them, the links resolved.
        EXPECT_EQ(db->LoadAndApplySort(), CDatabaseObj::kLoadOk);
        // Comes last, after the content is in place. From here on a worker's commit is handed over
        // to this thread, which CommitOnWorker checks at its end.
        db->ShareWithWindowThread();
    }
    static std::int32_t Now() { return static_cast<std::int32_t>(NowSeconds()); }

    // Another device's change, committed here by a worker the way a receive
    // or a whole change commits it; its hand-over waits for this thread.
    void CommitOnWorker(Pending pending)
    {
        // The test's own thread plays the window thread, so the commit has to come from another
        // one to be handed over. Joining at once fixes the order: the commit is finished before
        // the window writes, with no race to win.
        std::thread worker([&] {
            if (pending == Pending::Reload) {
                // The callback edits a copy of the vault and returns whether that copy was saved.
                // Record, category and type all change, so the reload shows whichever target the
                // case looks at.
                EXPECT_TRUE(db->ChangeWholeCopy([](CDatabaseObj& copy) {
                    CRecord* record = copy.GetRecordList().FindByDUID(kR);
                    EXPECT_TRUE(record->SetFieldValueRaw(0, "reloaded"));
                    record->SetModTime(Now() - 100);
                    EXPECT_TRUE(copy.GetCategoryList().FindByUID(kHome)->SetName(L"Reloaded"));
                    EXPECT_TRUE(copy.GetTypesList().FindByUID(kLogins)->SetName(L"Reloaded"));
                    return copy.SaveAll();
                }));
                return;
            }
            const bool deleted = pending == Pending::Deletion;
            const std::uint32_t flags = kFlagSynced | (deleted ? kFlagDeleted : 0u);
            // Owns the rows that the three lists refer to by plain pointer. Being declared first
            // it is destroyed last, so the lists never outlive their rows.
            CItemOwner owner;
            CRecordList records;
            CTypesList types;
            CCategoryList categories;
            auto* row = owner.Adopt(std::make_unique<CRecord>());
            row->SetLocalId(kR);
            row->SetUid(MakeUidFromNumber(10));
            // A deletion keeps the old value and differs in flags and time, while an edit brings a
            // new value. A snapshot that reads "original" after an edit would mean that an old
            // copy was written over it.
            EXPECT_TRUE(row->SetFieldValueRaw(0, deleted ? "original" : "received"));
            row->SetCategoryUid(kHome);
            row->SetTypeUid(kLogins);
            row->SetModTime(Now() - 100);
            row->SetAllFlags(flags);
            records.AddItem(row);
            const wchar_t* name = deleted ? L"Gone" : L"Received";
            // Category and type travel in the same commit as the record, with the same flags, so
            // one worker change serves all three targets.
            categories.AddItem(owner.Adopt(SyncVault::NamedItem<CCategoryItem>(0x201, name, Now() - 100, flags)));
            types.AddItem(owner.Adopt(SyncVault::NamedItem<CTypeItem>(0x101, name, Now() - 100, flags)));
            // As the receive does: decided under the lock, one commit.
            auto lock = db->LockCurrent();
            // The merges compare the incoming rows with the vault and gather their decisions in
            // the batch, which ApplySyncBatch then commits in one go. The lock covers both, so
            // nothing can change between deciding and writing.
            SyncBatch batch;
            MergedFiles files;
            MergeTypes(*db, types, batch, files);
            MergeCategories(*db, categories, batch, files);
            MergeRecords(*db, records, false, {}, {}, batch, files);
            EXPECT_TRUE(db->ApplySyncBatch(batch));
        });
        worker.join();
        // The condition the test stands on: had the change already landed in memory, the window
        // write would simply see it and the case would prove nothing.
        EXPECT_TRUE(db->HasHandedOver());
    }

    fs::path path;
    std::shared_ptr<CDatabaseObj> db;
};

// A window write: `prepare` is what the window did before the other
// device's change came (collect, check, open the editor), `write` the
// person's act after it.
struct WindowWrite {
    const char* name;
    Target target;
    // Runs before the worker's commit and returns the act to run after it. Whatever the act needs
    // from before the change, such as a checked row or an open editor, is captured in the returned
    // function.
    std::function<std::function<void()>(Scene&)> prepare;
    // What the target holds afterwards, for each pending change.
    std::map<Pending, std::string> expected;
    // The text the person is told when the change was deleted meanwhile.
    const wchar_t* toldOverDeletion = nullptr;
};

} // namespace

TEST(WindowWriteThreadTest, EveryWindowWriteDecidesOnTheVaultAsItIsWhenItWrites)
{
    CScopedMasterPassword password;
    // Queued work runs when the test runs the loop, so the hand-over is still waiting when the
    // window writes.
    CScopedFakeDispatcher dispatch;
    CScopedRecordingUI ui;
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // The filters live in shared preferences. One left set could hide R from the list, and it
    // could then be neither selected nor checked.
    prefs->SetCategoryFilter(kNoFilterUid);
    prefs->SetTypeFilter(kNoFilterUid);
    CScratchFolder scratch;
    RecordsHost recordsHost;
    ItemsHost itemsHost;

    // The record list with R checked (select mode) or current.
    const auto listWith = [&](Scene& scene, bool checked) {
        // Shared, because the returned acts keep the model alive after `prepare` has ended.
        auto model = std::make_shared<CRecordListModel>(*scene.db, *prefs, recordsHost);
        model->CollectRecords(kR);
        EXPECT_TRUE(model->SelectShownDuid(kR));
        if (checked) {
            // ToggleCheck works on the current row, so R has to be selected first. Both calls are
            // toggles and rely on a fresh model that starts with select mode off and nothing
            // checked.
            model->ToggleSelectMode();
            model->ToggleCheck(model->GetCurrentRow());
        }
        return model;
    };
    // Expected texts mix both sides: "received:Work:Logins" has the value from the worker and the
    // category from the window, so neither change is lost. An entry without a message expects
    // silence over a deletion, since a delete that meets a deletion already has its result.
    const WindowWrite writes[] = {
        {"move to a category", Target::Record,
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, true);
             return [model] { (void)model->MoveCheckedToCategory(kWork); };
         },
         {{Pending::Deletion, "-"}, {Pending::Edit, "received:Work:Logins"}, {Pending::Reload, "reloaded:Work:Logins"}},
         kChangedRecordGoneText},
        {"move to a type", Target::Record,
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, true);
             return [model] { (void)model->MoveCheckedToType(kNotes); };
         },
         {{Pending::Deletion, "-"}, {Pending::Edit, "received:Home:Notes"}, {Pending::Reload, "reloaded:Home:Notes"}},
         kChangedRecordGoneText},
        {"delete the current record", Target::Record,
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, false);
             return [model] { EXPECT_TRUE(model->DeleteCurrentRecord()); };
         },
         {{Pending::Deletion, "-"}, {Pending::Edit, "-"}, {Pending::Reload, "-"}}},
        {"delete the checked records", Target::Record,
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, true);
             return [model, &scene] {
                 (void)DeleteCheckedRecords(*scene.db, {[model] { return model->NoRecordChecked(); },
                                                        [model] {
                                                            return model->TakeCheckedRecords();
                                                        },
                                                        [] {}, [] {}});
             };
         },
         {{Pending::Deletion, "-"}, {Pending::Edit, "-"}, {Pending::Reload, "-"}}},
        {"make local", Target::Record,
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, false);
             // Taken before the worker's commit, as the window would have done. The act passes
             // this reference and not the record pointer, so the command has to look up R as it is
             // at that moment.
             const RecordRef named = RecordRef::Of(*model->GetCurrentRecord());
             return [&scene, named] { (void)ToggleLocalOnly(*scene.db, named); };
         },
         {{Pending::Deletion, "-"},
          {Pending::Edit, "received:Home:Logins:local"},
          {Pending::Reload, "reloaded:Home:Logins:local"}},
         kChangedRecordGoneText},
        {"star", Target::Record,
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, false);
             const RecordRef named = RecordRef::Of(*model->GetCurrentRecord());
             return [&scene, named] { (void)ToggleRecordFavourite(*scene.db, named, 0); };
         },
         {{Pending::Deletion, "-"},
          {Pending::Edit, "received:Home:Logins:star"},
          {Pending::Reload, "reloaded:Home:Logins:star"}},
         kStarredRecordGoneText},
        {"saved edit", Target::Record,
         [&](Scene& scene) -> std::function<void()> {
             auto editor = std::make_shared<CRecordEditModel>(scene.db, CRecordEditModel::Hooks{});
             editor->Show(scene.db->GetRecordList().FindByDUID(kR), true);
             // Over an edit or a reload the person's text wins. Over a deletion it is kept as a
             // new record while R stays gone, which gives "- new:edited" and a message.
             return [editor] {
                 RowTexts rows;
                 rows.description = L"edited";
                 EXPECT_TRUE(editor->Save(rows));
             };
         },
         {{Pending::Deletion, "- new:edited"}, {Pending::Edit, "edited:Home:Logins"}, {Pending::Reload, "edited:Home:Logins"}},
         kDeletedElsewhereText},
        {"category editor's save", Target::Category,
         [&](Scene& scene) -> std::function<void()> {
             auto editor = std::make_shared<CCategoryEditModel>(*scene.db, itemsHost);
             EXPECT_TRUE(editor->ShowCategory(scene.db->GetCategoryList().FindByUID(kHome), true));
             editor->SetNameText(L"Mine");
             // Unlike the record editor's, a save over a deletion leaves the category gone and
             // tells the person so. Over an edit or reload the typed name replaces the received
             // one.
             return [editor] { (void)editor->Save(); };
         },
         {{Pending::Deletion, "-"}, {Pending::Edit, "Mine"}, {Pending::Reload, "Mine"}},
         itemtext::kCategoryGone},
        {"type editor's save", Target::Type,
         [&](Scene& scene) -> std::function<void()> {
             auto editor = std::make_shared<CTypeEditModel>(*scene.db, itemsHost);
             EXPECT_TRUE(editor->ShowType(scene.db->GetTypesList().FindByUID(kLogins), true));
             editor->name = L"Mine";
             return [editor] { (void)editor->Save(); };
         },
         {{Pending::Deletion, "-"}, {Pending::Edit, "Mine"}, {Pending::Reload, "Mine"}},
         itemtext::kTypeGone},
        {"category list's delete", Target::Category,
         [&](Scene& scene) -> std::function<void()> {
             auto list = std::make_shared<CItemsListModel>(*scene.db, false, itemsHost);
             list->FillList(scene.db->GetCategoryList().FindByUID(kHome));
             // The row is found by UID, so the case does not depend on how the list is sorted. The
             // check after the loop makes sure that the click selected Home before anything is
             // deleted.
             for (int row = 0; row < static_cast<int>(list->Shown().size()); ++row)
                 if (list->Shown()[static_cast<std::size_t>(row)]->GetUid() == kHome)
                     list->ClickRow(row);
             EXPECT_EQ(list->GetSelectedItem()->GetUid(), kHome);
             return [list] { (void)list->DeleteSelectedItem(); };
         },
         {{Pending::Deletion, "-"}, {Pending::Edit, "-"}, {Pending::Reload, "-"}}},
    };
    int round = 0;
    for (const WindowWrite& write : writes) {
        for (const Pending pending : {Pending::Deletion, Pending::Edit, Pending::Reload}) {
            const char* pendingName = pending == Pending::Deletion ? "received deletion"
                                      : pending == Pending::Edit   ? "received edit"
                                                                   : "reload";
            SCOPED_TRACE(std::string(write.name) + ", " + pendingName + " pending");
            // Each of the 10 writes meets each of the 3 changes in a folder of its own, 1 to 30,
            // so that no case sees what another left in its file.
            Scene scene(scratch / std::to_string(++round));
            // The order is the point of the test: the window prepares on the old state, the worker
            // commits, then the window writes. `act` is declared after `scene` and so destroyed
            // before it, which keeps the captured models from outliving the scene they refer to.
            const std::function<void()> act = write.prepare(scene);
            scene.CommitOnWorker(pending);
            // Messages from the preparation are dropped, so the check at the end counts only what
            // the write itself reported.
            ui->messages.clear();
            act();
            // Lets everything still queued land, so that memory can be compared with the file.
            dispatch.Loop().RunPending();
            EXPECT_FALSE(scene.db->HasHandedOver());
            EXPECT_EQ(Snapshot(*scene.db, write.target), write.expected.at(pending));
            // The file holds what memory holds.
            CDatabaseObj file(scene.path);
            // A second vault object reads the file from scratch, so a change that reached only
            // memory, or only the file, shows up as a difference.
            ASSERT_EQ(file.Load(), CDatabaseObj::kLoadOk);
            EXPECT_EQ(Snapshot(file, write.target), Snapshot(*scene.db, write.target));
            EXPECT_EQ(SyncVault::Describe(file), SyncVault::Describe(*scene.db));
            bool told = false;
            for (const auto& message : ui->messages)
                told = told || (write.toldOverDeletion != nullptr && !message.args.empty() &&
                                message.args.front() == write.toldOverDeletion);
            // Checked in both directions: the message must come when the target was deleted
            // meanwhile, and must not come over an edit, over a reload or for writes that name no
            // message.
            EXPECT_EQ(told, pending == Pending::Deletion && write.toldOverDeletion != nullptr);
        }
    }
}
