// The phone notes' save on a sync's thread against a new master password's
// re-key, or the vault's backup copy, on another: real threads, so that
// either may come first.
#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "phonesync/PhoneNotesKey.h"
#include "phonesync/PhoneSeenContent.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/WP7SyncFixture.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "phonesync/ScopedPhoneNotesKey.h"

namespace {

// A sync takes its notes under the vault's lock and saves them after it;
// the vault's password changes on another thread meanwhile, its re-key of
// the notes running under that lock. In either order the file ends as the
// notes the last key takes.
TEST_F(WP7SyncTest, NotesSavedOnOneThreadWhileAnotherChangesThePasswordEndUnderTheLastKey)
{
    const CScopedPhoneNotesKey notesKey;
    const auto vault = GetCurrentDatabase();
    const CPhoneSeenContent file(m_vaultPath.parent_path() / kPhoneRecordsFolderName / "android-threads.seen");
    const auto take = [] {
        CItemOwner owner;
        CRecordList records;
        FillRecords(owner, records, "7:R:100:r");
        return CPhoneSeenContent::Map{{{'r', UidOfLetter('R')}, SeenDigest(*records.GetRecordAt(0))}};
    };
    const auto takeLocked = [&] {
        const auto lock = vault->Lock();
        return TakePhoneNotes(take);
    };
    {
        // An earlier sync's notes.
        const auto earlier = takeLocked();
        ASSERT_TRUE(earlier.has_value());
        ASSERT_TRUE(file.Save(earlier->first));
    }
    // The sync takes its notes before the change starts or racing it, and
    // saves them racing the change or once it is done.
    enum class Sync { TakeFirstSaveRacing, TakeFirstSaveAfter, BothRacing };
    for (int round = 0; round < 6; ++round) {
        const auto sync = static_cast<Sync>(round % 3);
        SCOPED_TRACE(round);
        std::latch start(2), done(1);
        bool changed = false;
        std::optional<std::pair<CPhoneSeenContent::Map, std::shared_ptr<const CBlowfish>>> taken;
        if (sync != Sync::BothRacing)
            taken = takeLocked();
        std::thread change([&] {
            start.arrive_and_wait();
            changed = vault->ReencryptAll("password " + std::to_string(round));
            done.count_down();
        });
        start.arrive_and_wait();
        if (sync == Sync::BothRacing)
            taken = takeLocked();
        if (sync == Sync::TakeFirstSaveAfter)
            done.wait();
        const bool saved = taken.has_value() && SavePhoneNotes(file, taken->first, taken->second);
        change.join();
        ASSERT_TRUE(changed);
        EXPECT_TRUE(saved);
        EXPECT_EQ(file.Load(), takeLocked()->first);
    }
}

// The backup copy takes the notes into backup-copy/ while a sync saves them
// on another thread: an Android session its one file, with no lock of the
// vault, from inside the copy's own step; a Windows Phone 7 session its two,
// under the vault's lock, racing the whole copy. The copy holds each file,
// and the two together, as before the save or as after it, never torn or
// mixed.
TEST_F(WP7SyncTest, NotesSavedOnAnotherThreadWhileTheBackupCopyTakesThemGoWholeIntoIt)
{
    const CScopedPhoneNotesKey notesKey;
    const auto vault = GetCurrentDatabase();
    const fs::path folder = m_vaultPath.parent_path() / kPhoneRecordsFolderName;
    const CPhoneSeenContent seen(folder / "wp7-threads.seen"), held(folder / "wp7-threads.held");
    const CPhoneSeenContent seenCopy(folder / "backup-copy" / "wp7-threads.seen"),
        heldCopy(folder / "backup-copy" / "wp7-threads.held");
    // Notes of `round`, many lines, so that a torn file reads as neither.
    const auto notesOf = [](int round, char kind) {
        CPhoneSeenContent::Map notes;
        for (int i = 0; i < 200; ++i) {
            UID uid{};
            uid.bytes[0] = std::uint8_t(i);
            uid.bytes[1] = std::uint8_t(round);
            char digest[33];
            std::snprintf(digest, sizeof digest, "%02X%02X%028X", unsigned(round), unsigned(i), unsigned(kind));
            notes[{kind, uid}] = digest;
        }
        return notes;
    };
    const auto save = [&](const CPhoneSeenContent& file, int round, char kind) {
        auto taken = TakePhoneNotes([&] { return notesOf(round, kind); });
        return taken.has_value() && SavePhoneNotes(file, std::move(taken->first), taken->second);
    };
    ASSERT_TRUE(save(seen, 0, 'r'));
    ASSERT_TRUE(save(held, 0, 'c'));
    int heldRound = 0;
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        const bool android = round % 2 == 1;
        std::latch start(2);
        bool saved = false;
        const auto session = [&] {
            start.arrive_and_wait();
            if (android) {
                saved = save(seen, round, 'r');
                return;
            }
            const auto lock = vault->Lock();
            saved = save(held, round, 'c') && save(seen, round, 'r');
        };
        std::optional<std::thread> sync;
        CDatabaseObj::SetBackupCopyListener([&](const fs::path& path, CDatabaseObj::BackupCopyStep step) {
            if (android && step == CDatabaseObj::BackupCopyStep::Made) {
                sync.emplace(session);
                start.arrive_and_wait();
            }
            KeepPhoneNotesWithBackupCopy(path.parent_path() / kPhoneRecordsFolderName, step);
        });
        if (!android)
            sync.emplace(session);
        std::thread copy([&] {
            if (!android)
                start.arrive_and_wait();
            EXPECT_TRUE(vault->MakeBackupCopy());
        });
        copy.join();
        ASSERT_TRUE(sync.has_value());
        sync->join();
        EXPECT_TRUE(saved);
        EXPECT_EQ(seen.Load(), notesOf(round, 'r'));
        const auto seenThen = seenCopy.Load();
        ASSERT_TRUE(seenThen.has_value());
        const bool after = *seenThen == notesOf(round, 'r');
        EXPECT_TRUE(after || *seenThen == notesOf(round - 1, 'r'));
        // Android saves no second file; a WP7 session's two are of one moment.
        if (!android && after)
            heldRound = round;
        EXPECT_EQ(heldCopy.Load(), notesOf(heldRound, 'c'));
        if (!android)
            heldRound = round;
        CDatabaseObj::SetBackupCopyListener(nullptr);
    }
}

} // namespace
