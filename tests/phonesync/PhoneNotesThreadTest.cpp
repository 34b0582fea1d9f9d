// The phone notes' save on a sync's thread against a new master password's
// re-key on another: real threads, so that either may come first.
#include <gtest/gtest.h>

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

namespace {

// A sync takes its notes under the vault's lock and saves them after it;
// the vault's password changes on another thread meanwhile, its re-key of
// the notes running under that lock. In either order the file ends as the
// notes the last key takes.
TEST_F(WP7SyncTest, NotesSavedOnOneThreadWhileAnotherChangesThePasswordEndUnderTheLastKey)
{
    KeepPhoneNotesWithVaultKey();
    struct Uninstall {
        ~Uninstall()
        {
            CDatabaseObj::SetKeyChangeListener(nullptr);
            CDatabaseObj::SetBackupCopyListener(nullptr);
        }
    } uninstall;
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

} // namespace
