// A record, type or category deleted here and not sent yet meets a live row
// from another device: what the row holds decides, never the two stamps.
#include <gtest/gtest.h>

#include "SyncVault.h"
#include "cloudsync/SyncDriver.h"
#include "support/FakeDispatchLoop.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace {

// A row holding other content than ours deleted (a rename; for a type its
// mask, icon or a field name) wins whatever the stamps, and the person is
// told once. A row holding what ours deleted is left to the stamps, as for
// records: an older one leaves our deletion to go out at the next send, a
// newer one (a restore elsewhere) wins, and the person is told so too.
TEST(SyncMergeDeletionTest, ATypeOrCategoryDeletedHereGivesWayOnlyToAChangeItDidNotSee)
{
    enum class There { Renamed, Mask, Icon, FieldName, Same };
    const struct Case {
        const char* name;
        bool type;
        There there;
        std::int32_t theirs; // our deletion is stamped 2000 (1,000 s ahead)
        std::uint32_t ours;  // flags beside the deleted mark
        const char* expected;
        bool told;
    } cases[] = {
        {"a category renamed there, stamped before our deletion", false, There::Renamed, 1500, 0, "CThere:2 ", true},
        {"a category renamed there, stamped after our deletion", false, There::Renamed, 2500, 0, "CThere:2 ", true},
        {"a type renamed there, stamped before our deletion", true, There::Renamed, 1500, 0, "TThere:2 ", true},
        {"a type's mask changed there", true, There::Mask, 1500, 0, "TWork:2 ", true},
        {"a type's icon changed there", true, There::Icon, 2500, 0, "TWork:2 ", true},
        {"a type's field name changed there", true, There::FieldName, 1500, 0, "TWork:2 ", true},
        {"a category restored elsewhere, stamped after our deletion", false, There::Same, 2500, 0, "CWork:2 ", true},
        {"a category unchanged, stamped before our deletion", false, There::Same, 1500, 0, "CWork:1 ", false},
        {"a type unchanged, stamped before our deletion", true, There::Same, 1500, 0, "TWork:1 ", false},
        {"our deletion was sent: a newer rename comes back", false, There::Renamed, 2500, kFlagSynced, "CThere:2 ",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScopedFakeDispatcher dispatch;
        CScopedRecordingUI ui;
        CScopedMasterPassword password;
        CScratchFolder scratch;
        SyncVault vault(scratch / "vault");
        CItemOwner owner;
        CTypesList types;
        CCategoryList categories;
        const std::uint32_t deleted = kFlagDeleted | c.ours;
        const wchar_t* theirName = c.there == There::Renamed ? L"There" : L"Work";
        if (c.type) {
            vault.AddType(0x301, L"Work", 2000, deleted);
            auto row = SyncVault::NamedItem<CTypeItem>(0x301, theirName, c.theirs, kFlagSynced);
            if (c.there == There::Mask)
                row->SetMask(row->GetMask() ^ 0x4);
            if (c.there == There::Icon)
                row->SetIconId(row->GetIconId() + 1);
            if (c.there == There::FieldName) {
                ASSERT_TRUE(row->SetFieldName(2, L"PIN"));
            }
            types.AddItem(owner.Adopt(row));
        } else {
            vault.AddCategory(0x301, L"Work", 2000, deleted);
            categories.AddItem(
                owner.Adopt(SyncVault::NamedItem<CCategoryItem>(0x301, theirName, c.theirs, kFlagSynced)));
        }
        MergedFiles merged;
        {
            auto lock = vault.db->Lock();
            SyncBatch batch;
            MergeTypes(*vault.db, types, batch, merged);
            MergeCategories(*vault.db, categories, batch, merged);
            ASSERT_TRUE(vault.db->ApplySyncBatch(batch));
        }
        TellEditsKeptOverDeletions(merged);
        dispatch.Loop().RunPending();
        EXPECT_EQ(vault.Memory(), c.expected);
        EXPECT_EQ(vault.File(), c.expected);
        EXPECT_EQ(ui->messages.size(), c.told ? 1u : 0u);
        if (c.told && ui->messages.size() == 1) {
            EXPECT_EQ(ui->messages.front().args.at(0), kItemDeletionGaveWayText);
        }
    }
}

// The same for records: a row with another change wins whatever the
// stamps, and the person is told whichever stamp is newer; one holding what
// was deleted is left to the stamps, and told when it wins.
TEST(SyncMergeDeletionTest, ARecordDeletedHereIsToldWheneverItGivesWayToAChange)
{
    const struct Case {
        const char* name;
        const char* there;
        std::int32_t theirs; // our deletion is stamped 2000
        const char* expected;
        bool told;
    } cases[] = {
        {"another change, stamped before our deletion", "edited there", 1500, "7:edited there:2:1500 ", true},
        {"another change, stamped after our deletion", "edited there", 2500, "7:edited there:2:2500 ", true},
        {"what we deleted, stamped before", "as deleted", 1500, "7:as deleted:1:2000 ", false},
        {"what we deleted, restored elsewhere after", "as deleted", 2500, "7:as deleted:2:2500 ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScopedFakeDispatcher dispatch;
        CScopedRecordingUI ui;
        CScopedMasterPassword password;
        CScratchFolder scratch;
        SyncVault vault(scratch / "vault");
        vault.AddRecord(7, 70, "as deleted", 2000, kFlagDeleted);
        CItemOwner owner;
        CRecordList downloaded;
        auto* row = owner.Adopt(std::make_unique<CRecord>());
        row->SetLocalId(7);
        row->SetUid(MakeUidFromNumber(70));
        ASSERT_TRUE(row->SetFieldValueRaw(0, c.there));
        row->SetModTime(c.theirs);
        row->SetAllFlags(kFlagSynced);
        downloaded.AddItem(row);
        MergedFiles merged;
        {
            auto lock = vault.db->Lock();
            SyncBatch batch;
            MergeRecords(*vault.db, downloaded, false, {}, {}, batch, merged);
            ASSERT_TRUE(vault.db->ApplySyncBatch(batch));
        }
        TellEditsKeptOverDeletions(merged);
        dispatch.Loop().RunPending();
        EXPECT_EQ(vault.Memory(), c.expected);
        EXPECT_EQ(vault.File(), c.expected);
        EXPECT_EQ(ui->messages.size(), c.told ? 1u : 0u);
        if (c.told && ui->messages.size() == 1) {
            EXPECT_EQ(ui->messages.front().args.at(0), kDeletionGaveWayText);
        }
    }
}

} // namespace
