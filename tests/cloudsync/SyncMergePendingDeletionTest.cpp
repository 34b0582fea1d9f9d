// A type or category deleted here and not sent yet meets a live row from
// another device: what the row holds decides, never the two stamps.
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
// told once. A row holding what ours deleted (sent on by a password change
// or a restore, stamped newer on purpose) leaves our deletion standing, to
// go out at the next send. A deletion already sent is no longer ours to keep.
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
        {"a category sent on unchanged, stamped after our deletion", false, There::Same, 2500, 0, "CWork:1 ", false},
        {"a type sent on unchanged, stamped after our deletion", true, There::Same, 2500, 0, "TWork:1 ", false},
        {"a category unchanged, stamped before our deletion", false, There::Same, 1500, 0, "CWork:1 ", false},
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

} // namespace
