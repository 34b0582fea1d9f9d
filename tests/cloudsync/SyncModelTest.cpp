#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "LocalCloudServer.h"
#include "SyncModel.h"
#include "SyncRun.h"
#include "SyncVault.h"
#include "cloud/CloudService.h"
#include "cloudsync/SafeRestore.h"
#include "platform/Clock.h"
#include "support/FakeDispatchLoop.h"
#include "support/FakeTime.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace syncmodel {

constexpr std::int32_t kStart = 1'900'000'000;
constexpr int kTypes = 3;
constexpr int kCategories = 3;

// The seeds run by default; TW_MODEL_SEED runs that one instead. 6084 and
// 6149 once ended with an installation missing a file the others held; 7240
// with one that, pending after taking a new password, kept an older file as
// the newer row's own; 7213 with one whose resend put its older file over a
// newer one; 7129 and 7012 with claims awaiting for ever a file every
// installation held, named under an earlier password; 8296 and 9042 with
// the last writer's file given up to an older one a password change's
// resend sent again; 8052 with a star bringing back a claim of a file
// removed since, that every installation awaited; 9268 once with the
// earlier of two attachments made at once kept where the last writer's
// belonged; 10196 with an attachment removed since brought back, its file
// on one installation only, by the resend of a password taken elsewhere;
// 10633 with a deletion undone by such a resend carrying a new record made
// under the deleted record's DUID; 10935 with an edit of a copy whose file
// was lost claiming it again after a newer row dropped it, every other
// installation awaiting a file nobody sent; 12720 with a restored file
// replaced again by a copy resent as it was when a password was taken;
// 500200 with a writer giving up its file, sent on by a password change
// elsewhere, to its very self, once an edit made while awaiting it came.
const unsigned kSeeds[] = {3,    6084, 6149,  7240,  7012,  7129,  7213,  8052,
                           8296, 9042, 9268, 10196, 10633, 10935, 12720, 500200};

// Each seed runs against each way the service may take a file older than
// its record's row.
class SyncModelTest : public CloudServerTest,
                      public ::testing::WithParamInterface<std::tuple<unsigned, ServiceFiles>> {
protected:
    SyncModelTest()
        : CloudServerTest(false, std::get<1>(GetParam())),
          seed(static_cast<unsigned>(EnvNumber("TW_MODEL_SEED", std::get<0>(GetParam())))), random(seed)
    {
        for (int i = 0; i < 3; ++i)
            installations.push_back(std::make_unique<Installation>(scratch / ("home-" + std::to_string(i))));
    }
    ~SyncModelTest() override
    {
        SetAttachmentFolderProvider([] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); });
    }

    void Use(Installation& at)
    {
        const fs::path files = at.folders.files;
        SetAttachmentFolderProvider([files] { return files; });
        password.Set(at.masterPassword);
    }
    // A password changed elsewhere is taken before the installation syncs,
    // as the program asks for it first.
    void TakeNewPassword(Installation& at)
    {
        Use(at);
        if (at.next.empty())
            return;
        // Re-enciphering needs a vault read whole.
        ASSERT_EQ(at.vault.db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(at.vault.db->ReencryptAll(at.next, true));
        Trace(at, "took " + at.next);
        at.masterPassword = at.next;
        at.next.clear();
        Use(at);
    }
    int Run(Installation& at, bool send)
    {
        TakeNewPassword(at);
        std::map<UID, Content> unsent;
        std::set<UID> deleting;
        std::map<UID, std::int32_t> ownFiles; // unsent, with a file of their own: by time
        for (const auto* item : at.vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (item->IsSynced() || item->IsLocalOnly() || !model.contains(item->GetUid()))
                continue;
            if (item->IsDeleted())
                deleting.insert(item->GetUid());
            else
                unsent[item->GetUid()] = at.Read(*record);
            if (!item->IsDeleted() && record->HasAttachment() && !record->IsAttachmentAwaited())
                ownFiles[item->GetUid()] = item->GetModTime();
        }
        const int result = RunSyncAs(at, send);
        Trace(at, std::string(send ? "send " : "receive ") + std::to_string(result) + Watched(at));
        AdoptChangesKeptOverDeletions(at, unsent);
        // A deletion not sent that met a change it had not seen gave way: the
        // newest change of the record, here or still waiting elsewhere, is
        // then the last writer's. A copy here awaiting its row's file shows
        // no attachment of its own: the row's writer, still waiting to send
        // that file, holds the change at the same time. One yet to take a
        // password changed elsewhere sends its change, stamp and all, once
        // it has: it is read under the password it holds.
        for (const UID& uid : deleting)
            if (const CRecord* record = at.Find(uid); record != nullptr && !record->IsDeleted()) {
                model[uid] = Observe(at, *record);
                for (const auto& other : installations)
                    if (const CRecord* copy = other->Find(uid);
                        other.get() != &at && copy != nullptr && !copy->IsDeleted() && !copy->IsSynced() &&
                        (copy->GetModTime() > model[uid].modTime ||
                         (copy->GetModTime() == model[uid].modTime && record->IsAttachmentAwaited()))) {
                        Use(*other);
                        model[uid] = Observe(*other, *copy);
                        Use(at);
                    }
                Trace(at, UidToHexString(uid) + " deletion gave way: " + model[uid].Show());
                ++done["deletion gave way"];
            }
        // The writer of an attachment whose upload is unconfirmed, finding
        // another device's file under a row of its time (its own row, or a
        // password change's resend that reached that time), sends the same
        // content again a second later: still pending, or sent in this run.
        for (const auto* item : at.vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            const auto known = model.find(record->GetUid());
            const auto own = ownFiles.find(record->GetUid());
            const bool sentAgain = own != ownFiles.end() && known != model.end() &&
                                   own->second == known->second.modTime && record->GetModTime() == own->second + 1;
            if (known == model.end() || known->second.deleted || (record->IsSynced() && !sentAgain) ||
                record->GetModTime() <= known->second.modTime)
                continue;
            Content again = Observe(at, *record);
            again.modTime = known->second.modTime;
            if (again == known->second) {
                known->second.modTime = record->GetModTime();
                Trace(at, UidToHexString(record->GetUid()) + " again at " + std::to_string(record->GetModTime()));
            }
        }
        FollowAwaitedEdits(at);
        return result;
    }
    // A change not sent that met a received deletion of its record, which
    // did not hold it, was kept as a new record: the model takes it as
    // that record's last writer's.
    void AdoptChangesKeptOverDeletions(Installation& at, std::map<UID, Content>& unsent)
    {
        for (const auto* item : at.vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (model.contains(record->GetUid()) || record->IsDeleted())
                continue;
            const Content got = at.Read(*record);
            for (auto change = unsent.begin(); change != unsent.end(); ++change) {
                const CRecord* before = at.Find(change->first);
                const Content& was = change->second;
                if ((before != nullptr && !before->IsDeleted()) || got.values != was.values ||
                    got.notes != was.notes || got.typeUid != was.typeUid || got.categoryUid != was.categoryUid)
                    continue;
                iconsChosen[record->GetUid()] = iconsChosen[change->first];
                for (const auto& [under, picture] : std::map(chosenUnder))
                    if (under.first == change->first)
                        chosenUnder[{record->GetUid(), under.second}] = picture;
                model[record->GetUid()] = Observe(at, *record);
                Trace(at, UidToHexString(change->first) + " kept as " + UidToHexString(record->GetUid()) + ": " +
                              model[record->GetUid()].Show());
                ++done["kept over a deletion"];
                unsent.erase(change);
                break;
            }
        }
    }
    int Sync(Installation& at)
    {
        const int received = Run(at, false);
        return received == kSyncComplete ? Run(at, true) : received;
    }

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    bool Chance(int percent) { return Pick(100) < percent; }
    std::string Word() { return "w" + std::to_string(random() % 100000); }

    // Each change is later than every earlier one by at least two seconds,
    // so the last writer is never in doubt.
    std::int32_t Tick()
    {
        clock += 2 + Pick(3);
        return clock;
    }
    // Whether another installation holds an attachment of the record that
    // has not reached the service and differs from this one's. A change made
    // here then meets it with a row that says "an attachment" without the
    // file, and which file stays depends on which upload comes last, not on
    // who wrote last: the model stays out of that.
    // `attaching`: the change attaches a file, a change of its own.
    bool MeetsAnUnsentAttachment(const Installation& at, const CRecord& record, bool attaching = false) const
    {
        // Without one of its own, the change carries no file: whatever claim
        // it has stays, and so does the other's attachment.
        if (!record.HasAttachment() && !attaching)
            return false;
        for (const auto& other : installations) {
            const CRecord* theirs = other.get() == &at ? nullptr : other->Find(record.GetUid());
            if (theirs != nullptr && !theirs->IsSynced() && theirs->HasAttachment() &&
                (theirs->GetAttachmentKey().GetRaw() != record.GetAttachmentKey().GetRaw() ||
                 theirs->GetAttachmentName().GetRaw() != record.GetAttachmentName().GetRaw()))
                return true;
        }
        return false;
    }
    // Whether another installation holds a change of the record that has
    // not reached the service.
    bool PendingElsewhere(const Installation& at, const CRecord& record) const
    {
        for (const auto& other : installations) {
            const CRecord* theirs = other.get() == &at ? nullptr : other->Find(record.GetUid());
            if (theirs != nullptr && !theirs->IsSynced())
                return true;
        }
        return false;
    }
    // A live record of the model that this installation holds.
    CRecord* PickRecord(Installation& at)
    {
        std::vector<CRecord*> held;
        for (const auto& [uid, content] : model)
            if (!content.deleted)
                if (CRecord* record = at.Find(uid);
                    record != nullptr && !record->IsDeleted() && !MeetsAnUnsentAttachment(at, *record))
                    held.push_back(record);
        return held.empty() ? nullptr : held[std::size_t(Pick(int(held.size())))];
    }
    CTypeItem* TypeAt(Installation& at, int index)
    {
        return at.vault.db->GetTypesList().FindByUID(MakeUidFromNumber(std::uint16_t(0x300 + index)));
    }
    CCategoryItem* CategoryAt(Installation& at, int index)
    {
        return at.vault.db->GetCategoryList().FindByUID(MakeUidFromNumber(std::uint16_t(0x200 + index)));
    }
    // A record's content as the model takes it from an installation: an
    // attachment it claims without holding the file (awaited, or the file
    // lost here) is the one the model already has. `cameAs`: the time of
    // the row a copy awaiting its file came as, which a person's edit here
    // claims; a later change elsewhere that has not come may claim another.
    Content Observe(const Installation& at, const CRecord& record, std::int32_t cameAs = 0)
    {
        Content c = at.Read(record);
        // A file lost here is the one attached under that key.
        if (record.HasAttachment() && c.file != "<none>")
            attachedFiles[c.attachmentKey] = c.file;
        else if (record.HasAttachment() && attachedFiles.contains(c.attachmentKey))
            c.file = attachedFiles[c.attachmentKey];
        const auto known = model.find(record.GetUid());
        // Awaited, it holds at most an older file kept to be read.
        const bool awaited = record.IsAttachmentAwaited();
        if (const Content* row = cameAs != 0 && awaited ? writes.LiveUpTo(record.GetUid(), cameAs) : nullptr) {
            c.attachmentName = row->attachmentName;
            c.attachmentKey = row->attachmentKey;
            c.file = row->file;
        } else if (known != model.end() && (awaited || (record.HasAttachment() && c.file == "<none>"))) {
            c.attachmentName = known->second.attachmentName;
            c.attachmentKey = known->second.attachmentKey;
            c.file = known->second.file;
        }
        // An icon another installation made that has not come here yet, or
        // whose number here still shows a picture no person chose for this
        // record (this installation's own, moved aside or about to): the
        // change did not set the icon, and its row names the picture chosen
        // for the record under that number, which may be an older choice
        // than the model's when this copy predates a later one.
        if (known != model.end() && !c.icon.empty() &&
            (c.icon == "<none>" || !iconsChosen[record.GetUid()].contains(c.icon))) {
            const auto chosen = chosenUnder.find({record.GetUid(), record.GetIconId(true)});
            c.icon = chosen != chosenUnder.end() ? chosen->second : known->second.icon;
        }
        return c;
    }
    // With TW_MODEL_TRACE set, each step is told on the output.
    void Trace(const Installation& at, const std::string& what) const
    {
        static const bool on = std::getenv("TW_MODEL_TRACE") != nullptr;
        if (!on)
            return;
        std::size_t index = 0;
        while (index < installations.size() && installations[index].get() != &at)
            ++index;
        std::printf("%zu: %s\n", index, what.c_str());
    }
    void Record(Installation& at, CRecord* record, std::int32_t time)
    {
        const UID uid = record->GetUid();
        const std::int32_t cameAs = record->GetModTime();
        const bool awaited = record->IsAttachmentAwaited() && !record->IsDeleted();
        record->SetModTime(time);
        record->SetSynced(false);
        ASSERT_TRUE(at.vault.db->WriteRecord(record));
        model[uid] = Observe(at, *record, cameAs);
        writes.Note(uid, time, model[uid]);
        writes.NoteEdit(at, uid, awaited ? cameAs : 0, time, model[uid]);
        Trace(at, UidToHexString(uid) + " DUID " + std::to_string(record->GetLocalId()) + ": " + model[uid].Show());
    }
    // After each run: an edit made while awaiting may have taken another
    // change's attachment from the service's row.
    void FollowAwaitedEdits(Installation& at)
    {
        for (const auto& [uid, time] : writes.Follow(at, model)) {
            Trace(at, UidToHexString(uid) + " edit awaiting takes the attachment of " + std::to_string(time) + ": " +
                          model[uid].Show());
            ++done["awaiting edit took a newer row's attachment"];
        }
    }
    void AddRecord(Installation& at)
    {
        Use(at);
        auto record = std::make_unique<CRecord>();
        // Numbers from a small range, so that installations sometimes pick
        // the same one for different records; never one this installation
        // holds or knows a deletion under, as the program draws.
        const auto known = [&at](std::int32_t duid) {
            return at.vault.db->GetRecordList().FindByDUID(duid) != nullptr || at.vault.db->IsRetiredDUID(duid);
        };
        std::int32_t duid = 0;
        do
            duid = 100 + Pick(400);
        while (known(duid));
        // Now and then the draw is forced onto a deleted record's DUID whose
        // deletion has not reached this installation: the service keeps a
        // deletion there, often a newer one.
        std::vector<std::int32_t> unknown;
        std::copy_if(deletedDuids.begin(), deletedDuids.end(), std::back_inserter(unknown),
                     [&known](std::int32_t deleted) { return !known(deleted); });
        if (!unknown.empty() && Chance(50)) {
            duid = unknown[std::size_t(Pick(int(unknown.size())))];
            ++done["deleted DUID drawn"];
        }
        record->SetLocalId(duid);
        record->SetUid(MakeUidFromNumber(nextUid++));
        ASSERT_TRUE(record->ChangeType(TypeAt(at, Pick(kTypes))));
        record->SetCategoryItem(CategoryAt(at, Pick(kCategories)));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(record->SetFieldValueRaw(Pick(CRecord::kDateField), Word()));
        ASSERT_TRUE(record->SetNotes("notes " + Word()));
        record->SetAddedTime(1000);
        const std::int32_t time = Tick();
        record->SetModTime(time);
        CRecord* raw = record.get();
        ASSERT_TRUE(at.vault.db->InsertRecord(record));
        model[raw->GetUid()] = at.Read(*raw);
        Trace(at, "new " + UidToHexString(raw->GetUid()) + " DUID " + std::to_string(duid) + ": " +
                      model[raw->GetUid()].Show());
    }
    // One random change on an installation: a new record when it holds none
    // it may change.
    void Change(Installation& at)
    {
        Use(at);
        CRecord* record = PickRecord(at);
        const int kind = Pick(10);
        if (kind <= 1 || record == nullptr) {
            AddRecord(at);
            return;
        }
        switch (kind) {
        case 2:
        case 3:
        case 9:
            EXPECT_TRUE(record->SetFieldValueRaw(Pick(CRecord::kDateField), Word()));
            if (Chance(40)) {
                EXPECT_TRUE(record->SetNotes("notes " + Word()));
            }
            if (Chance(30)) {
                EXPECT_TRUE(record->SetCustomLabelRaw(1 + Pick(7), "label " + Word()));
                // As the editor does: fields of its own start from the icon
                // the record shows, never from an own number it kept.
                if (!record->HasCustomFields())
                    record->SetIconId(record->GetIconId());
                record->SetHasCustomFields(true);
                record->SetMask(Pick(512));
            }
            break;
        case 4:
            record->SetFavorite(!record->IsFavorite());
            break;
        case 5:
            record->SetCategoryItem(CategoryAt(at, Pick(kCategories)));
            break;
        case 6:
            EXPECT_TRUE(record->ChangeType(TypeAt(at, Pick(kTypes))));
            break;
        case 7: {
            // Two files attached at once: the model stays out (above); the
            // record's texts change instead. A file attached over one lost
            // elsewhere is the last writer's like any other.
            if (MeetsAnUnsentAttachment(at, *record, true)) {
                EXPECT_TRUE(record->SetFieldValueRaw(Pick(CRecord::kDateField), Word()));
                break;
            }
            const fs::path source = scratch / "to-attach.bin";
            std::string bytes = "file " + Word() + " ";
            bytes.append(std::size_t(Pick(3000)), char('a' + Pick(26)));
            std::ofstream(source, std::ios::binary) << bytes;
            EXPECT_TRUE(record->AttachFile(source));
            break;
        }
        default:
            // Stamped ahead, as a deletion right after a change is.
            record->SetDeleted(true);
            deletedDuids.push_back(record->GetLocalId());
            Record(at, record, Tick() + Pick(1000));
            return;
        }
        Record(at, record, Tick());
    }

    // The file of an attachment gone from one installation's folder (a
    // restore without files, a cleaned folder) while the service holds it:
    // no person removed it.
    void LoseFile(Installation& at)
    {
        Use(at);
        std::vector<fs::path> held;
        for (const auto* item : at.vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            const fs::path file = at.folders.files / WideToPath(record->GetAttachmentFileName());
            // Only a file the service holds too, while no other
            // installation's change of the record is on its way: one never
            // sent is gone for good with its only copy, and a change that
            // overwrites the record there takes the service's copy with it.
            // The copy here is the record's latest (a restore may have put
            // an older one on the service since), and its own: one awaiting
            // its row's file may be the only copy there is.
            const bool othersPending = PendingElsewhere(at, *record);
            const auto known = model.find(record->GetUid());
            const bool latest = known != model.end() && known->second.modTime == record->GetModTime() &&
                                known->second.attachmentKey == record->GetAttachmentKey().GetRaw();
            if (!record->IsDeleted() && record->IsSynced() && !othersPending && latest && record->HasAttachment() &&
                !record->IsAttachmentAwaited() && fs::exists(file))
                held.push_back(file);
        }
        if (held.empty())
            return;
        const fs::path lost = held[std::size_t(Pick(int(held.size())))];
        if (fs::remove(lost)) {
            ++done["file lost"];
            Trace(at, "lost " + lost.filename().string());
        }
    }

    // A new custom icon, numbered as the program numbers it (the lowest
    // with no file here that no record or type shows: a received record may
    // show another installation's icon before it came), shown by a record,
    // then the send-only sync after a save.
    void AddIcon(Installation& at)
    {
        Use(at);
        CRecord* record = PickRecord(at);
        if (record == nullptr)
            return;
        std::int32_t id = kFirstCustomIconId;
        const auto shown = [&at](std::int32_t number) {
            for (const auto* item : at.vault.db->GetRecordList().Items())
                if (static_cast<const CRecord*>(item)->GetIconId() == number)
                    return true;
            for (const auto* item : at.vault.db->GetTypesList().Items())
                if (static_cast<const CTypeItem*>(item)->GetIconId() == number)
                    return true;
            return false;
        };
        while (fs::exists(at.folders.icons / (std::to_string(id) + ".png")) || shown(id))
            ++id;
        const std::string picture = "icon " + std::to_string(nextIcon++);
        fs::create_directories(at.folders.icons / "SyncIcons");
        for (const fs::path& file : {at.folders.icons / (std::to_string(id) + ".png"),
                                     at.folders.icons / "SyncIcons" / (std::to_string(id) + ".png")})
            std::ofstream(file, std::ios::binary) << picture;
        record->SetHasCustomFields(true);
        record->SetIconId(id);
        iconsChosen[record->GetUid()].insert(picture);
        chosenUnder[{record->GetUid(), id}] = picture;
        Trace(at, "icon " + std::to_string(id) + " made: '" + picture + "'");
        Record(at, record, Tick());
        (void)Run(at, true);
        ++done["icon sent alone"];
    }

    // The master password changed here while others may hold edits: the
    // service's changes are merged first, then everything goes again a
    // second newer under the new password. The others take it before
    // their next sync.
    void ChangePassword(Installation& at)
    {
        TakeNewPassword(at);
        if (Run(at, false) != kSyncComplete)
            return; // the program refuses the change
        Use(at);
        const std::string next = "password " + std::to_string(++passwords);
        ASSERT_EQ(at.vault.db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(at.vault.db->PrepareReencryption(next));
        ASSERT_TRUE(at.vault.db->CommitReencryption(true));
        Trace(at, "password changed to " + next);
        at.masterPassword = next;
        Use(at);
        for (const auto* item : at.vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            const auto known = model.find(record->GetUid());
            if (known != model.end() && !known->second.deleted && record->GetModTime() > known->second.modTime)
                known->second = Observe(at, *record);
        }
        for (auto& other : installations)
            if (other.get() != &at)
                other->next = next;
        // A backup's texts are under the password of its time: the model
        // restores none made before a change.
        backupId = 0;
        at.passwordChanged = 1;
        if (Run(at, true) == kSyncComplete)
            (void)Run(at, false);
        ++done["password changed"];
    }

    // Every installation synced twice without faults, then a backup of what
    // the service holds, which is then what the model holds.
    // Every installation syncs twice, in turn, without faults.
    void SettleAll()
    {
        for (int round = 0; round < 2; ++round)
            for (auto& at : installations)
                ASSERT_EQ(Sync(*at), kSyncComplete);
    }

    void MakeBackup()
    {
        SettleAll();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
        backup = model;
        backupId = ++backups;
        Trace(*installations[0], "backup " + std::to_string(backupId));
        ++done["backup"];
    }

    // The backup restored from one installation once all synced:
    // every record it held goes back to the backup's content everywhere, a
    // second newer than anything before (the clock stands at the next
    // tick), and those the backup lacks are deleted.
    void Restore(Installation& at)
    {
        // Every installation synced first: a deletion still waiting to be
        // sent from before the restore would delete the restored record
        // (a received deletion is not weighed by time).
        SettleAll();
        if (HasFatalFailure())
            return;
        std::map<UID, std::int32_t> held;
        for (const auto* item : at.vault.db->GetRecordList().Items())
            held[item->GetUid()] = item->GetLocalId();
        // Later than every change, also deletions stamped ahead.
        std::int32_t now = Tick();
        for (const auto& [uid, content] : model)
            now = std::max(now, content.modTime + 1);
        clock = now;
        CScopedFakeDispatcher dispatcher;
        CScopedRecordingUI ui;
        SetClock(std::make_shared<CFakeClock>(std::int64_t{now} * 1'000'000'000));
        const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        prefs->SetPasswordTime(true, at.lastSync);
        char id[16];
        std::snprintf(id, sizeof id, "bk%04d", backupId);
        const bool restored = RestoreCloudBackup(*at.vault.db, id, at.folders);
        SetClock(nullptr);
        at.lastSync = prefs->GetPasswordTime(true);
        ASSERT_TRUE(restored);
        ++done["restore"];
        // A deletion travels under the DUID: one the backup gives another
        // record cannot carry it (only a draw forced past the retired DUIDs
        // gets there), and that record stays, moved aside elsewhere.
        std::set<std::int32_t> restoredDuids;
        for (const auto* item : at.vault.db->GetRecordList().Items())
            if (!item->IsDeleted())
                restoredDuids.insert(item->GetLocalId());
        for (auto& [uid, content] : model) {
            const auto kept = backup.find(uid);
            if (kept != backup.end()) {
                content = kept->second;
                if (!content.deleted)
                    content.modTime = now;
                // Icons are not in a backup: the number it names shows the
                // picture that number has now.
                if (const CRecord* restoredRecord = at.Find(uid); restoredRecord != nullptr && !content.deleted)
                    content.icon = at.Read(*restoredRecord).icon;
            } else if (held.contains(uid) && !restoredDuids.contains(held[uid])) {
                content.deleted = true;
            }
            // The restore is the person's change, the row its copies come as.
            if (kept != backup.end() || content.deleted)
                writes.Note(uid, now, content);
            Trace(at, "restored " + UidToHexString(uid) + (held.contains(uid) ? " held" : "") + ": " + content.Show());
        }
    }

    // The installation's records as the model says the last writer made them.
    void ExpectModel(Installation& at, const std::string& name)
    {
        SCOPED_TRACE(name);
        TakeNewPassword(at);
        std::map<UID, bool> seen;
        for (auto* item : at.vault.db->GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (record == nullptr)
                continue;
            const auto wanted = model.find(record->GetUid());
            if (wanted == model.end()) {
                ADD_FAILURE() << "record not in the model: " << UidToHexString(record->GetUid());
                continue;
            }
            seen[record->GetUid()] = true;
            if (wanted->second.deleted) {
                EXPECT_TRUE(record->IsDeleted()) << UidToHexString(record->GetUid()) << " DUID " << record->GetLocalId()
                                             << ": " << at.Read(*record).Show();
                continue;
            }
            // Read under the current password.
            const Content got = at.Read(*record);
            EXPECT_TRUE(got == wanted->second) << UidToHexString(record->GetUid()) << " DUID "
                                               << record->GetLocalId() << "\n got:  " << got.Show()
                                               << "\n want: " << wanted->second.Show();
        }
        for (const auto& [uid, content] : model)
            if (!content.deleted) {
                EXPECT_TRUE(seen.contains(uid)) << "missing " << UidToHexString(uid) << ": " << content.Show();
            }
        std::string pending;
        for (const auto* item : at.vault.db->GetRecordList().Items())
            if (!item->IsSynced())
                pending += " " + UidToHexString(item->GetUid()) + " DUID " + std::to_string(item->GetLocalId()) + ": " +
                           at.Read(*static_cast<const CRecord*>(item)).Show();
        EXPECT_FALSE(HasPendingChanges(*at.vault.db)) << pending;
        EXPECT_EQ(at.vault.File(), at.vault.Memory());
    }

    CScopedMasterPassword password;
    CScratchFolder scratch;
    unsigned seed;
    std::mt19937 random;
    std::vector<std::unique_ptr<Installation>> installations;
    std::map<UID, Content> model;
    std::map<UID, Content> backup;
    int backupId = 0;
    int backups = 0;
    int passwords = 0;
    int nextIcon = 0;
    std::vector<std::int32_t> deletedDuids;
    std::map<std::string, int> done; // how often each kind of step ran
    std::map<std::string, std::string> attachedFiles; // by attachment key
    PersonsWrites writes;
    std::map<UID, std::set<std::string>> iconsChosen; // the pictures a person chose for each record
    std::map<std::pair<UID, std::int32_t>, std::string> chosenUnder; // by record and the number it was made under
    std::int32_t clock = kStart;
    std::uint16_t nextUid = 0x4000;
};

// Three installations change records at random and sync in random order
// through random faults of the service, lose attachment files, add custom
// icons under colliding numbers and send them alone, make new records under
// deleted records' DUIDs, change the master password while others edit, and
// restore backups. Once the faults stop and each has synced twice, every
// record everywhere is what its last writer made (or the restore), every
// text reads under the current password, every attachment and icon is
// there, and none is gone that no person removed; and the installations
// agree with each other, whatever the model knows (ExpectInstallationsAgree).
TEST_P(SyncModelTest, EveryInstallationEndsWithWhatTheLastWriterMade)
{
    const long steps = EnvNumber("TW_MODEL_STEPS", 300);
    SCOPED_TRACE("TW_MODEL_SEED=" + std::to_string(seed) + " TW_MODEL_STEPS=" + std::to_string(steps));
    const ProgramSettings normal = settings.Current();

    Installation& first = *installations[0];
    for (int i = 0; i < kTypes; ++i) {
        auto type = SyncVault::NamedItem<CTypeItem>(0x300 + i, (L"Type " + std::to_wstring(i)).c_str(), kStart);
        type->SetMask(1 << i);
        for (int field = 1; field < 4; ++field)
            ASSERT_TRUE(type->SetFieldNameRaw(field, "T" + std::to_string(i) + " field " + std::to_string(field)));
        ASSERT_TRUE(first.vault.db->InsertType(type));
    }
    for (int i = 0; i < kCategories; ++i)
        first.vault.AddCategory(0x200 + i, (L"Category " + std::to_wstring(i)).c_str(), kStart);
    for (int i = 0; i < 5; ++i)
        AddRecord(first);
    for (auto& at : installations)
        ASSERT_EQ(Sync(*at), kSyncComplete);

    for (long step = 0; step < steps; ++step) {
        Installation& at = *installations[std::size_t(Pick(int(installations.size())))];
        const int special = Pick(100);
        if (special < 4) {
            LoseFile(at);
            continue;
        }
        if (special < 7) {
            AddIcon(at);
            continue;
        }
        if (special < 9) {
            ChangePassword(at);
            if (HasFatalFailure())
                return;
            continue;
        }
        if (special < 10) {
            if (backupId == 0 || Chance(50))
                MakeBackup();
            else
                Restore(at);
            if (HasFatalFailure())
                return;
            continue;
        }
        if (!Chance(35)) {
            Change(at);
            if (HasFatalFailure())
                return;
            continue;
        }
        if (Chance(40)) {
            const Fault& fault = Faults()[std::size_t(Pick(int(Faults().size())))];
            server.Script(fault.endpoint, fault.reply);
            if (fault.shortTimeOut)
                settings.Change([](ProgramSettings& s) {
                    s.jsonTimeoutMs = 150;
                    s.transferTimeoutMs = 150;
                });
            // Whether it fails depends on what was pending; it only may.
            (void)Sync(at);
            server.Script(fault.endpoint, json::object());
            settings.Change([&normal](ProgramSettings& s) { s = normal; });
        } else {
            EXPECT_EQ(Sync(at), kSyncComplete) << "step " << step;
        }
    }

    SettleAll();
    if (HasFatalFailure())
        return;
    for (std::size_t i = 0; i < installations.size(); ++i)
        ExpectModel(*installations[i], "installation " + std::to_string(i));
    // Each took the last password above.
    ExpectInstallationsAgree(installations, scratch.Path());
    EXPECT_GT(model.size(), 5u);
    std::string ran;
    for (const auto& [kind, count] : done)
        ran += " " + kind + " " + std::to_string(count) + ";";
    std::printf("seed %u:%s\n", seed, ran.c_str());
}

// With TW_MODEL_SEED set, the one seed given.
INSTANTIATE_TEST_SUITE_P(
    Seeds, SyncModelTest,
    ::testing::Combine(std::getenv("TW_MODEL_SEED") != nullptr ? ::testing::Values(3u) : ::testing::ValuesIn(kSeeds),
                       ::testing::Values(ServiceFiles::kKeepLastStored, ServiceFiles::kRefuseOlderThanRow)),
    [](const ::testing::TestParamInfo<std::tuple<unsigned, ServiceFiles>>& row) {
        return std::to_string(std::get<0>(row.param)) + "_" + ServiceFilesName({std::get<1>(row.param), row.index});
    });

} // namespace syncmodel
