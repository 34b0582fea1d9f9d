// A window write names its record by DUID and UID. Each write of the
// windows' models meets, at the exact moment, a merge that moved the
// person's record aside to a free DUID and put another device's record
// under the old one (a receive, a phone sync's commit, a reload after a
// whole change), or one where the person's record is gone and another sits
// under its DUID. The person's record gets the act wherever it went (or the
// person is told it is gone); the other record is left as it was, in the
// file and in memory. Run under ThreadSanitizer too.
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
#include "phonesync/PhoneSessionController.h"
#include "platform/Clock.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordCommands.h"
#include "records/RecordEditModel.h"
#include "records/RecordListModel.h"
#include "support/FakeDispatchLoop.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

// Named, not anonymous: the test program's files compile together, and
// WindowWriteThreadTest.cpp has names of its own alike.
namespace renumbered {

namespace fs = std::filesystem;

constexpr std::int32_t kAt = 1;
const UID kMine = MakeUidFromNumber(10);
const UID kTheirs = MakeUidFromNumber(20);
const UID kHome = MakeUidFromNumber(0x201);
const UID kWork = MakeUidFromNumber(0x202);
const UID kLogins = MakeUidFromNumber(0x101);

// How the person's record left DUID kAt for another record.
enum class Moved { ByReceive, ByPhoneSync, ByReload, GoneByReload };

struct ListHost : IRecordListHost {
    void ShowRecordDetails(CRecord*) override {}
    void RefreshRecordList() override {}
    void StartSendChanges() override {}
};

std::string NameOf(const UID& uid)
{
    static const std::map<UID, std::string> names{{kHome, "Home"}, {kWork, "Work"}, {kLogins, "Logins"}};
    const auto found = names.find(uid);
    return found != names.end() ? found->second : "?";
}

std::string Describe(const CRecord& record)
{
    return record.GetFieldValue(0).GetRaw() + ":" + NameOf(record.GetCategoryUid()) + ":" +
           NameOf(record.GetTypeUid()) + (record.IsFavorite() ? ":star" : "") +
           (record.IsLocalOnly() ? ":local" : "") + (record.GetLocalId() == kAt ? "@1" : "@moved");
}

// The live records: the person's (UID kMine), the other device's (kTheirs)
// and any other; "-" for none.
std::string Snapshot(CDatabaseObj& vault)
{
    auto lock = vault.Lock();
    std::string mine = "-";
    std::string theirs = "-";
    std::string others;
    for (CBaseItem* item : vault.GetRecordList().Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        if (record->IsDeleted())
            continue;
        if (record->GetUid() == kMine)
            mine = Describe(*record);
        else if (record->GetUid() == kTheirs)
            theirs = Describe(*record);
        else
            others += " new:" + record->GetFieldValue(0).GetRaw();
    }
    return "mine=" + mine + " theirs=" + theirs + others;
}

std::unique_ptr<CRecord> NewRecord(std::int32_t duid, const UID& uid, const char* value, std::int32_t modTime)
{
    auto record = std::make_unique<CRecord>();
    record->SetLocalId(duid);
    record->SetUid(uid);
    EXPECT_TRUE(record->SetFieldValueRaw(0, value));
    record->SetCategoryUid(kHome);
    record->SetTypeUid(kLogins);
    record->SetModTime(modTime);
    record->SetAllFlags(kFlagSynced);
    return record;
}

// In a vault copy: the person's record moves aside (or is gone), the other
// device's takes its DUID, as a phone merge or an import leaves the file.
bool RenumberInCopy(CDatabaseObj& copy, bool gone)
{
    CRecord* mine = copy.GetRecordList().FindByDUID(kAt);
    if (mine == nullptr)
        return false;
    const std::int32_t now = static_cast<std::int32_t>(NowSeconds());
    if (gone) {
        mine->SetUid(kTheirs);
        mine->SetModTime(now - 100);
        return mine->SetFieldValueRaw(0, "theirs") && copy.SaveAll();
    }
    mine->SetLocalId(copy.NewRecordDUID());
    mine->SetSynced(false);
    if (!copy.SaveAll())
        return false;
    auto theirs = NewRecord(kAt, kTheirs, "theirs", now - 100);
    return copy.InsertRecord(theirs);
}

// One installation's vault, shared with the window thread (this test's).
struct Scene {
    explicit Scene(const fs::path& folder) : path(folder / "TarnwickDatabase.tdb")
    {
        fs::create_directories(folder);
        db = std::make_shared<CDatabaseObj>(path);
        EXPECT_TRUE(db->SaveAll());
        const std::int32_t old = Now() - 5000;
        for (const auto& [uid, name] : {std::pair{0x201u, L"Home"}, std::pair{0x202u, L"Work"}})
            EXPECT_TRUE(db->InsertCategory(SyncVault::NamedItem<CCategoryItem>(uid, name, old, kFlagSynced)));
        EXPECT_TRUE(db->InsertType(SyncVault::NamedItem<CTypeItem>(0x101u, L"Logins", old, kFlagSynced)));
        auto record = NewRecord(kAt, kMine, "original", old);
        EXPECT_TRUE(db->InsertRecord(record));
        EXPECT_EQ(db->LoadAndApplySort(), CDatabaseObj::kLoadOk);
        db->ShareWithWindowThread();
    }
    static std::int32_t Now() { return static_cast<std::int32_t>(NowSeconds()); }

    // Committed by a worker the way each path commits; its hand-over waits
    // for this thread.
    void CommitOnWorker(Moved moved)
    {
        std::thread worker([&] {
            switch (moved) {
            case Moved::ByReceive: {
                // Another device's record under the person's DUID: the merge
                // moves the person's aside, pending under a new DUID.
                CItemOwner owner;
                CRecordList records;
                records.AddItem(owner.Adopt(NewRecord(kAt, kTheirs, "theirs", Now() - 100)));
                auto lock = db->LockCurrent();
                SyncBatch batch;
                MergedFiles files;
                MergeRecords(*db, records, false, {}, {}, batch, files);
                EXPECT_EQ(batch.renumberRecords.size(), 1u);
                EXPECT_TRUE(db->ApplySyncBatch(batch));
                break;
            }
            case Moved::ByPhoneSync:
                // A phone session's commit: the file changes under the
                // program's vault, which reads it again.
                ChangeProgramVaultFile(db, path, [this] {
                    CDatabaseObj copy(path);
                    return copy.Load() == CDatabaseObj::kLoadOk && RenumberInCopy(copy, false);
                });
                break;
            case Moved::ByReload:
            case Moved::GoneByReload:
                EXPECT_TRUE(db->ChangeWholeCopy(
                    [moved](CDatabaseObj& copy) { return RenumberInCopy(copy, moved == Moved::GoneByReload); }));
                break;
            }
        });
        worker.join();
        EXPECT_TRUE(db->HasHandedOver());
    }

    fs::path path;
    std::shared_ptr<CDatabaseObj> db;
};

// `prepare` is what the window did before the merge (collect, check, open
// the form), `act` the person's act after it.
struct WindowAct {
    const char* name;
    std::function<std::function<void()>(Scene&)> prepare;
    // The person's record afterwards when it was moved aside.
    std::string mine;
    // What the vault holds and what the person is told when it is gone.
    std::string whenGone;
    const wchar_t* toldWhenGone = nullptr;
    // The hand-over lands before the act (the form stays open across it).
    bool landedFirst = false;
};

// The acts whose names hold `part`.
void RunTable(const std::string& part)
{
    CScopedMasterPassword password;
    CScopedFakeDispatcher dispatch;
    CScopedRecordingUI ui;
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetCategoryFilter(kNoFilterUid);
    prefs->SetTypeFilter(kNoFilterUid);
    CScratchFolder scratch;
    ListHost host;

    const auto listWith = [&](Scene& scene, bool checked) {
        auto model = std::make_shared<CRecordListModel>(*scene.db, *prefs, host);
        model->CollectRecords(kAt);
        EXPECT_TRUE(model->SelectShownDuid(kAt));
        if (checked) {
            model->ToggleSelectMode();
            model->ToggleCheck(model->GetCurrentRow());
        }
        return model;
    };
    const auto formSave = [](Scene& scene) -> std::function<void()> {
        auto editor = std::make_shared<CRecordEditModel>(scene.db, CRecordEditModel::Hooks{});
        editor->Show(scene.db->GetRecordList().FindByDUID(kAt), true);
        return [editor] {
            RowTexts rows;
            rows.description = L"edited";
            EXPECT_TRUE(editor->Save(rows));
            // Never the other device's record, which now has the DUID shown.
            EXPECT_NE(editor->GetShown()->GetUid(), kTheirs);
        };
    };
    const std::string untouched = "theirs:Home:Logins@1";
    const WindowAct acts[] = {
        {"delete the current record",
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, false);
             return [model] { EXPECT_TRUE(model->DeleteCurrentRecord()); };
         },
         "-", "mine=- theirs=" + untouched},
        {"delete the checked records",
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, true);
             return [model, &scene] {
                 (void)DeleteCheckedRecords(*scene.db, {[model] { return model->NoRecordChecked(); },
                                                        [model] { return model->TakeCheckedRecords(); }, [] {},
                                                        [] {}});
             };
         },
         "-", "mine=- theirs=" + untouched},
        {"star",
         [&](Scene& scene) -> std::function<void()> {
             const RecordRef named = RecordRef::Of(*listWith(scene, false)->GetCurrentRecord());
             return [&scene, named] { (void)ToggleRecordFavourite(*scene.db, named, 0); };
         },
         "original:Home:Logins:star@moved", "mine=- theirs=" + untouched, kStarredRecordGoneText},
        {"move to a category",
         [&](Scene& scene) -> std::function<void()> {
             auto model = listWith(scene, true);
             return [model] { (void)model->MoveCheckedToCategory(kWork); };
         },
         "original:Work:Logins@moved", "mine=- theirs=" + untouched, kChangedRecordGoneText},
        {"make local",
         [&](Scene& scene) -> std::function<void()> {
             const RecordRef named = RecordRef::Of(*listWith(scene, false)->GetCurrentRecord());
             return [&scene, named] { (void)ToggleLocalOnly(*scene.db, named); };
         },
         "original:Home:Logins:local@moved", "mine=- theirs=" + untouched, kChangedRecordGoneText},
        {"details form's save", formSave, "edited:Home:Logins@moved", "mine=- theirs=" + untouched + " new:edited",
         kDeletedElsewhereText},
        {"details form's save after the hand-over landed", formSave, "edited:Home:Logins@moved",
         "mine=- theirs=" + untouched + " new:edited", kDeletedElsewhereText, true},
    };
    const std::map<Moved, const char*> moves{{Moved::ByReceive, "moved aside by a receive"},
                                             {Moved::ByPhoneSync, "moved aside by a phone sync"},
                                             {Moved::ByReload, "moved aside by a reload"},
                                             {Moved::GoneByReload, "gone in a reload"}};
    int round = 0;
    for (const WindowAct& act : acts) {
        if (std::string(act.name).find(part) == std::string::npos)
            continue;
        for (const auto& [moved, movedName] : moves) {
            SCOPED_TRACE(std::string(act.name) + ", " + movedName);
            Scene scene(scratch / std::to_string(++round));
            const std::function<void()> write = act.prepare(scene);
            scene.CommitOnWorker(moved);
            if (act.landedFirst) {
                (void)scene.db->LockCurrent();
                EXPECT_FALSE(scene.db->HasHandedOver());
            }
            ui->messages.clear();
            write();
            dispatch.Loop().RunPending();
            EXPECT_FALSE(scene.db->HasHandedOver());
            const bool gone = moved == Moved::GoneByReload;
            EXPECT_EQ(Snapshot(*scene.db), gone ? act.whenGone : "mine=" + act.mine + " theirs=" + untouched);
            // The file holds what memory holds.
            CDatabaseObj file(scene.path);
            ASSERT_EQ(file.Load(), CDatabaseObj::kLoadOk);
            EXPECT_EQ(Snapshot(file), Snapshot(*scene.db));
            EXPECT_EQ(SyncVault::Describe(file), SyncVault::Describe(*scene.db));
            bool told = false;
            for (const auto& message : ui->messages)
                told = told || (act.toldWhenGone != nullptr && !message.args.empty() &&
                                message.args.front() == act.toldWhenGone);
            EXPECT_EQ(told, gone && act.toldWhenGone != nullptr);
        }
    }
}

} // namespace renumbered

TEST(RenumberedRecordThreadTest, ListCommandsFollowThePersonsRecordAndLeaveTheOneUnderItsOldDuid)
{
    for (const char* part : {"delete", "star", "move", "make local"})
        renumbered::RunTable(part);
}

TEST(RenumberedRecordThreadTest, AnOpenDetailsFormSavesThePersonsRecordWhereverItMoved)
{
    renumbered::RunTable("details form");
}
