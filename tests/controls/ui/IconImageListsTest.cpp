/*
 * Loads the 48 and 64 pixel icon lists from folders of PNG files and checks the complete set, the
 * refused loads, a custom icon that makes up the number, and a reload. Each test gets its own
 * scratch folder and a recording UI, so a failed load is read back as message ids. The built-in
 * folder is only read; a short set is made by copying part of it.
 */
#include <gtest/gtest.h>

#include "controls/ui/IconImageLists.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltIn = fs::path(TW_RESOURCES_DIR) / "icons";

class IconImageListsTest : public ::testing::Test {
protected:
    CScratchFolder scratch;
    // Refers into scratch, so it must stay declared after it: members are initialised in that
    // order.
    const fs::path& dir = scratch.Path();
    CScopedRecordingUI ui;
    void SetUp() override
    {
        fs::create_directories(dir / "icons/48px");
        fs::create_directories(dir / "icons/64px");
        fs::create_directories(dir / "custom");
    }

    // Copies icons 0 to count - 1 in both sizes. The target folders must exist already, and a
    // second call in one test would throw, because copy_file refuses to overwrite.
    void CopyBuiltIn(int count)
    {
        for (int i = 0; i < count; ++i)
            for (const char* size : {"48px", "64px"})
                fs::copy_file(kBuiltIn / size / (std::to_string(i) + ".png"),
                              dir / "icons" / size / (std::to_string(i) + ".png"));
    }
};

} // namespace

TEST_F(IconImageListsTest, TheGeneratedSetLoadsWithEveryIconAtItsPosition)
{
    CIconImageLists lists;
    ASSERT_TRUE(LoadIconImageLists(lists, kBuiltIn, {}));
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(lists.GetBuiltInIconCount(), 330);
    for (const CResourceImageList* list : {&lists.GetIconList48(), &lists.GetIconList64()}) {
        ASSERT_EQ(list->GetCount(), 330u);
        for (int i = 0; i < 330; ++i) {
            ASSERT_EQ(list->GetAt(i)->GetId(), i);
            ASSERT_EQ(list->GetAt(i)->GetWidth(), list->GetSize());
        }
    }
    FreeIconImageLists(lists);
    EXPECT_EQ(lists.GetIconList48().GetCount(), 0u);
    EXPECT_EQ(lists.GetIconList64().GetCount(), 0u);
}

TEST_F(IconImageListsTest, MissingFolderAndTooFewIconsAreReported)
{
    CIconImageLists lists;
    EXPECT_FALSE(LoadIconImageLists(lists, dir / "nowhere", dir / "custom"));
    // An empty path is reported with the same message as a missing folder.
    EXPECT_FALSE(LoadIconImageLists(lists, {}, dir / "custom"));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{33, 33}));

    // Ids 0 to 328, one short of the 330 needed.
    CopyBuiltIn(329);
    ui->messages.clear();
    EXPECT_FALSE(LoadIconImageLists(lists, dir / "icons", dir / "custom"));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{34});

    // Custom icons count towards the 330 and follow the built-in ones.
    fs::copy_file(kBuiltIn / "48px/5.png", dir / "custom/1001.png");
    ui->messages.clear();
    ASSERT_TRUE(LoadIconImageLists(lists, dir / "icons", dir / "custom"));
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(lists.GetBuiltInIconCount(), 329);
    EXPECT_EQ(lists.GetIconList48().GetCount(), 330u);
    // The built-in icons fill positions 0 to 328, so id 1001 lands at 329: past them, position and
    // id differ.
    EXPECT_EQ(lists.GetIconList48().IndexOf(lists.GetIconList48().FindById(1001)), 329);
    // The custom folder has no size subfolders; its one picture must serve this list too, at 64
    // pixels.
    EXPECT_EQ(lists.GetIconList64().FindById(1001)->GetWidth(), 64);

    // A reload starts afresh rather than appending.
    ASSERT_TRUE(LoadIconImageLists(lists, dir / "icons", dir / "custom"));
    // Appending would have given 660.
    EXPECT_EQ(lists.GetIconList48().GetCount(), 330u);
}
