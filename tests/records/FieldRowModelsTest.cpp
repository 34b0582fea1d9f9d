/*
 * Checks the layout arithmetic of the record rows and what the attachment row does on a press. The
 * layout tests fill an input with made-up pixel sizes and compare the geometry that comes back,
 * with no window involved. The attachment tests drive a model through two callbacks, one telling
 * the form of the press and one supplying the chosen file, and read the messages from a recording
 * UI. Program settings are shared, so the test that lowers a limit must put it back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProgramSettings.h"
#include "records/AttachmentRowModel.h"
#include "records/FieldRowLayout.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

// Masked or editing makes the button visible. It is checked, and reads Unmask, when masked &&
// (editing || !showAll). The eight rows cover every combination of the three inputs.
TEST(FieldRowMask, ButtonFollowsMaskShowAllAndEditing)
{
    const struct {
        bool masked, showAll, editing;
        bool visible, checked;
        std::wstring caption;
    } cases[] = {
        {false, false, false, false, false, L"Mask"},
        {false, true, false, false, false, L"Mask"},
        {true, false, false, true, true, L"Unmask"},
        {true, true, false, true, false, L"Mask"}, // shown while Show All is on
        {false, false, true, true, false, L"Mask"},
        {false, true, true, true, false, L"Mask"},
        {true, false, true, true, true, L"Unmask"},
        {true, true, true, true, true, L"Unmask"}, // an edit shows the stored bit
    };
    for (const auto& c : cases) {
        const MaskButtonState state = ComputeMaskButton(c.masked, c.showAll, c.editing);
        EXPECT_EQ(state.visible, c.visible) << c.masked << c.showAll << c.editing;
        EXPECT_EQ(state.checked, c.checked) << c.masked << c.showAll << c.editing;
        EXPECT_EQ(std::wstring(state.caption), c.caption) << c.masked << c.showAll << c.editing;
    }
}

namespace {

FieldRowInput PlainRow(int lines, bool buttons, int margin = 10)
{
    return {600, 0, margin, 1, 17, lines, 2, 25, margin, buttons, {40, 60, 50}};
}

} // namespace

TEST(FieldRowLayout, LinesMarginsAndButtons)
{
    EXPECT_EQ(FieldRowMargin(1, false), 10);
    EXPECT_EQ(FieldRowMargin(2, false), 20);
    EXPECT_EQ(FieldRowMargin(1, true), 4);
    EXPECT_EQ(FieldRowMargin(2, true), 8);

    const FieldRowGeometry one = LayOutFieldRow(PlainRow(1, true));
    const FieldRowGeometry five = LayOutFieldRow(PlainRow(5, true));
    EXPECT_EQ(five.rowHeight - one.rowHeight, 4 * 17);
    EXPECT_EQ(one.valueHeight, 17 + 8);
    EXPECT_EQ(one.rowHeight, 2 + 25 + 25 + 10);

    const FieldRowGeometry bare = LayOutFieldRow(PlainRow(1, false));
    // Hiding the buttons gives their 150 pixels to the value but not the margins between them, so
    // the bare value is 550 wide, against 400 with buttons.
    EXPECT_EQ(bare.valueWidth - one.valueWidth, 40 + 60 + 50);
    EXPECT_EQ(bare.valueWidth, 600 - 3 * 10 - 2 * 10);
    // The buttons follow the value, a margin apart, below the label.
    const int valueRight = 10 + one.valueWidth;
    // The value is 400 wide and ends at 410, so the lefts are 420, 470 and 540: a button starts
    // one margin after the one before it ends.
    EXPECT_EQ(one.buttonLefts, (std::array<int, 3>{valueRight + 10, valueRight + 60, valueRight + 130}));
    EXPECT_EQ(one.buttonTop, 10 + 25);
    EXPECT_EQ(one.buttonLefts[2] + 50 + 10, 600) << "the Mask button ends inside the row";

    const FieldRowGeometry compact = LayOutFieldRow(PlainRow(1, true, 4));
    // Five margins cross the row, so 4 in place of 10 makes the value 430 wide instead of 400.
    EXPECT_EQ(compact.valueWidth - one.valueWidth, 5 * (10 - 4));
    // A row placed to the right gets the rest of the parent.
    FieldRowInput shifted = PlainRow(1, true);
    shifted.rowLeft = 100;
    EXPECT_EQ(LayOutFieldRow(shifted).separatorWidth, 500);
    EXPECT_EQ(LayOutFieldRow(shifted).rowWidth, 600);
}

TEST(FieldRowLayout, DescriptionNotesAndAttachment)
{
    DescriptionRowInput description{600, 0, 10, 1, 22, 1, 10, true, 80};
    const DescriptionRowGeometry withLogin = LayOutDescriptionRow(description);
    description.loginShown = false;
    const DescriptionRowGeometry without = LayOutDescriptionRow(description);
    EXPECT_EQ(without.valueWidth - withLogin.valueWidth, 80 + 10);
    EXPECT_EQ(withLogin.valueHeight, 22 + 8);
    EXPECT_EQ(withLogin.rowHeight, 22 + 8 + 10);
    EXPECT_EQ(withLogin.starLeft, 10 + withLogin.valueWidth + 10);
    EXPECT_EQ(withLogin.loginLeft + 80 + 10, 600) << "Login ends a margin before the edge";

    // The box keeps room for at least three lines: one line and three lines both give 59 pixels,
    // ten give 178.
    const auto notes = [](int lines) { return LayOutNotesRow({600, 10, 1, 1, 17, lines, 2, 25}); };
    EXPECT_EQ(notes(1).valueHeight, 3 * 17 + 8);
    EXPECT_EQ(notes(3).valueHeight, 3 * 17 + 8);
    EXPECT_EQ(notes(10).valueHeight, 10 * 17 + 8);
    EXPECT_EQ(notes(10).rowHeight, 2 + 25 + 10 * 17 + 8 + 10);
    EXPECT_EQ(notes(1).valueWidth, 580);

    // The link gets what the buttons and margins leave, 600 - 110 - 20 = 470, which puts Delete at
    // 490 and Save at 550. The row width of 450 is a separate input and does not narrow the link.
    const AttachmentRowGeometry attachment = LayOutAttachmentRow({600, 450, 10, 10, 50, 40, 2, 25, 30});
    EXPECT_EQ(attachment.linkWidth, 600 - (50 + 20 + 40) - 20);
    EXPECT_EQ(attachment.deleteLeft, 10 + attachment.linkWidth + 10);
    EXPECT_EQ(attachment.saveLeft, attachment.deleteLeft + 50 + 10);
    EXPECT_EQ(attachment.saveLeft + 40 + 10, 600);
    EXPECT_EQ(attachment.rowWidth, 450);
    EXPECT_EQ(attachment.rowHeight, 2 + 25 + 30 + 10);
}

class AttachmentRowModelTest : public ::testing::Test {
protected:
    std::filesystem::path MakeFile(const std::string& name, size_t size)
    {
        const auto path = folder.Path() / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }

    // The callbacks hold a pointer to this fixture, so the model must not outlive it. The first
    // notes how many messages had been shown when the form was told, which lets a test prove the
    // order. The second reads chosen at the press, so a test can change it between presses.
    CAttachmentRowModel Model()
    {
        return CAttachmentRowModel({[this] { steps.push_back("clicked:" + std::to_string(ui->messages.size())); },
                                    [this] {
                                        steps.push_back("chooser");
                                        return chosen;
                                    }});
    }

    CScratchFolder folder;
    CScopedRecordingUI ui;
    std::optional<std::filesystem::path> chosen;
    std::vector<std::string> steps;
};

// A file that no backup could carry (the bound lowered) is refused when it
// is chosen, once, saying what to do; one whose padded bytes fit is taken.
TEST_F(AttachmentRowModelTest, AFileBeyondWhatABackupCarriesIsRefusedWhenChosen)
{
    const ProgramSettings saved = *GetProgramSettings();
    ProgramSettings lowered = saved;
    lowered.attachmentFileCap = 1000;
    SetProgramSettings(lowered);
    CAttachmentRowModel row = Model();
    chosen = MakeFile("scan.pdf", 1001); // 1,008 bytes once padded to whole cipher blocks
    EXPECT_FALSE(row.AttachFile());
    EXPECT_FALSE(row.IsChanged());
    EXPECT_TRUE(row.GetPendingFile().empty());
    chosen = MakeFile("fits.pdf", 1000);
    EXPECT_TRUE(row.AttachFile());
    // The settings go back before the first ASSERT, which would leave the test at once on failure
    // and let the lowered cap reach later tests.
    SetProgramSettings(saved);
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{0});
    EXPECT_EQ(ui->messages[0].args.at(0),
              L"The file is larger than a backup of your records can carry (1,000 bytes at most), so it was not "
              L"attached. Attach a smaller file instead, such as a compressed copy of it.");
    EXPECT_EQ(row.GetPendingFile(), *chosen);
}

TEST_F(AttachmentRowModelTest, SizeLimitIsInclusiveAndUnreadableSizesAreRefused)
{
    CAttachmentRowModel row = Model();
    row.SetValue(L"old.txt");

    chosen = MakeFile("big.bin", 1048577);
    EXPECT_FALSE(row.AttachFile());
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{24});
    EXPECT_EQ(row.GetValue(), L"old.txt");
    EXPECT_FALSE(row.IsChanged());

    for (const auto& unreadable : {folder.Path() / "missing.bin", folder.Path()}) {
        chosen = unreadable;
        EXPECT_FALSE(row.AttachFile()) << unreadable;
        EXPECT_FALSE(row.IsChanged());
        EXPECT_TRUE(row.GetPendingFile().empty());
    }
    EXPECT_EQ(ui->messages.size(), 3u) << "each refusal is told";

    chosen = std::nullopt;
    EXPECT_FALSE(row.AttachFile());
    EXPECT_EQ(ui->messages.size(), 3u) << "a cancelled chooser says nothing";

    // 1048576 bytes is the largest size taken; one byte more was refused above with message 24.
    chosen = MakeFile("limit.pdf", 1048576);
    EXPECT_TRUE(row.AttachFile());
    EXPECT_EQ(row.GetValue(), L"limit.pdf");
    EXPECT_EQ(row.GetPendingFile(), *chosen);
    EXPECT_TRUE(row.IsChanged());
    EXPECT_EQ(ui->messages.size(), 3u);

    // Every press told the form before the chooser opened.
    for (size_t i = 0; i < steps.size(); i += 2) {
        EXPECT_EQ(steps[i].rfind("clicked", 0), 0u) << i;
        EXPECT_EQ(steps[i + 1], "chooser") << i;
    }

    // A new value forgets the choice.
    row.SetValue(L"stored.txt");
    EXPECT_TRUE(row.GetPendingFile().empty());
    EXPECT_FALSE(row.IsChanged());
}

TEST_F(AttachmentRowModelTest, DeleteAsksAfterTellingTheForm)
{
    CAttachmentRowModel row = Model();
    row.SetValue(L"scan.png");
    // A pending file set from outside is not a change by itself: IsChanged stays false until the
    // deletion is confirmed.
    row.SetPendingFile("/tmp/copy.png");

    ui->answers.push_back(UIAnswer::No);
    EXPECT_FALSE(row.DeleteAttachment());
    // The count of 0 shows that the form heard of the press before the question was asked.
    EXPECT_EQ(steps, std::vector<std::string>{"clicked:0"});
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{3});
    EXPECT_EQ(row.GetValue(), L"scan.png");
    EXPECT_EQ(row.GetPendingFile(), "/tmp/copy.png");
    EXPECT_FALSE(row.IsChanged());

    ui->answers.push_back(UIAnswer::Yes);
    EXPECT_TRUE(row.DeleteAttachment());
    EXPECT_FALSE(row.HasAttachment());
    EXPECT_TRUE(row.GetPendingFile().empty());
    EXPECT_TRUE(row.IsChanged());
}

TEST(FieldRowLayout, ANarrowParentLeavesNoNegativeWidths)
{
    // The subtraction would give 40 - 50 - 150 = -160 for the value here; the layout stops at 0
    // instead.
    FieldRowInput row = PlainRow(1, true);
    row.parentWidth = 40;
    EXPECT_EQ(LayOutFieldRow(row).valueWidth, 0);
    EXPECT_EQ(LayOutFieldRow(row).labelWidth, 0);
    EXPECT_EQ(LayOutDescriptionRow({40, 0, 10, 1, 22, 1, 10, true, 80}).valueWidth, 0);
    EXPECT_EQ(LayOutNotesRow({10, 10, 1, 1, 17, 1, 2, 25}).valueWidth, 0);
    EXPECT_EQ(LayOutAttachmentRow({40, 40, 10, 10, 50, 40, 2, 25, 30}).linkWidth, 0);
}
