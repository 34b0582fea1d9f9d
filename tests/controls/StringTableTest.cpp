/*
 * Checks the table of messages: that the listed ids resolve, that the wording with its arguments
 * filled in is exact, and that icons and buttons belong to the message. MessageText builds a text
 * from the table, the arguments and, for the blocked account, the current program settings.
 * ShowTableMessage goes through the UI services, which a recording object replaces for the length
 * of one test, so no dialog opens.
 */
#include <gtest/gtest.h>

#include "controls/StringTable.h"
#include "platform/ProgramSettings.h"
#include "support/RecordingUIServices.h"

namespace {

TEST(StringTableTest, EveryMessageTheWindowsShowResolves)
{
    const int used[] = {3,   8,     9,     10,    11,    12,    13,    42,    44,    85,    15,    16,   17,  18,
                        19,  22,    23,    24,    25,    26,    27,    28,    29,    30,    31,    32,   33,  34,
                        37,  38,    43,    45,    46,    47,    48,    50,    53,    54,    55,    57,   58,  59,
                        64,  67,    71,    72,    73,    74,    75,    76,    77,    78,    79,    80,   81,  82,
                        83,  86,    100,   101,   104,   238,   239,   240,   251,   252,   253,   255,  256, 259,
                        260, 32787, 32792, 32793, 32794, 32795, 32796, 32797, 32798, 32799, 32800, 32803};
    for (const int id : used) {
        SCOPED_TRACE(id);
        const MessageEntry* entry = FindMessage(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->id, id);
        EXPECT_FALSE(MessageText(id).empty());
    }
    // The lookup relies on the order.
    const auto all = AllMessages();
    // Strictly rising, so this also catches an id entered twice.
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1].id, all[i].id);
    // Ids outside the table give a null entry, and asking for the text of an id such as 14 gives
    // an empty string rather than failing.
    EXPECT_EQ(FindMessage(1), nullptr);
    EXPECT_EQ(FindMessage(32792 + 100000), nullptr);
    EXPECT_EQ(MessageText(14), L"");
}

// The spelling is compared letter for letter, slips included, so correcting a text in the table
// means changing it here too. For message 19 the line break belongs to the argument: without a
// file name the text ends after "successfully." with no empty line behind it.
TEST(StringTableTest, TextsStandAsPeopleKnowThem)
{
    struct Case {
        int id;
        std::vector<std::wstring> args;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {67, {}, L"Atleast one option has to be selected."},
        {32787, {}, L"No internet connection. Please check you network connection!"},
        {23, {}, L"Patterns do not match. Please draw the pattern again"},
        {100, {}, L"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {32800,
         {},
         L"An error occurred while communicating with the server. Please check your network and try resending the "
         L"authentication code again."},
        {57,
         {L"/home/me/Vault"},
         L"Tarnwick database was not found at /home/me/Vault. Do you want to proceed with creating a new database?"},
        // A missing argument leaves its place empty, an extra one is unused.
        {57, {}, L"Tarnwick database was not found at . Do you want to proceed with creating a new database?"},
        {67, {L"unused"}, L"Atleast one option has to be selected."},
        // The export's success names the file written on a line of its own.
        {19, {L"/home/me/keep.twx"}, L"Export completed successfully.\n/home/me/keep.twx"},
        {19, {}, L"Export completed successfully."},
        // A refusal for want of room names what did not fit, the room it
        // needs and the room free.
        {617,
         {L"/home/me/Vault", L"the import file", L"8,192", L"4,096"},
         L"The folder /home/me/Vault has not enough free space for the import file: it needs 8,192 bytes and has "
         L"4,096 bytes free. Nothing was imported."},
        {618,
         {L"photo.jpg", L"/home/me/Vault", L"Input/output error"},
         L"The attached file \"photo.jpg\" of the import file could not be written to /home/me/Vault (Input/output "
         L"error). Nothing was imported."},
        {86,
         {},
         L"This setting will delete your Tarnwick Vault data stored on this device if your account gets locked due "
         L"to 10 or more successive failed login attempts.\n\nPlease confirm to proceed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MessageText(c.id, c.args), c.expected);
    }
}

TEST(StringTableTest, TheBlockedAccountMessageEndsInTheSupportAddress)
{
    // A copy, not the pointer, so that the old values are still at hand after the settings have
    // been replaced.
    const auto original = *GetProgramSettings();
    ProgramSettings changed = original;
    changed.supportEmail = L"help@example.org";
    SetProgramSettings(changed);
    const std::wstring text = MessageText(kMsgAccountBlocked);
    // Put back as soon as the text is built and before any check, because later tests read the
    // same settings.
    SetProgramSettings(original);

    EXPECT_EQ(text, L"An incorrect password has been entered 10 times. As a security precaution, your account is "
                    L"blocked.\nTo verify your identity and unblock your account, send an email to help@example.org");
    EXPECT_EQ(FindMessage(kMsgAccountBlocked)->icon, UIIcon::Error);
}

TEST(StringTableTest, ThePasswordRefusalsShowTheErrorIcon)
{
    // The set-up and share dialogs both refuse with these two.
    for (int id : {238, 239}) {
        SCOPED_TRACE(id);
        // Stops here for an unknown id, because the next line reads through the pointer.
        ASSERT_NE(FindMessage(id), nullptr);
        EXPECT_EQ(FindMessage(id)->icon, UIIcon::Error);
    }
}

TEST(StringTableTest, TableMessagesAreAskedWithTheirOwnButtons)
{
    CScopedRecordingUI ui;
    // Answers are handed out in the order of the calls. The third message below has none queued,
    // and its result is not looked at.
    ui->answers = {UIAnswer::No, UIAnswer::Cancel};
    EXPECT_EQ(ShowTableMessage(13), UIAnswer::No);
    EXPECT_EQ(ShowTableMessage(26), UIAnswer::Cancel);
    ShowTableMessage(57, {L"/srv"});
    // The three records are indexed next, so a wrong count has to end the test.
    ASSERT_EQ(ui->messages.size(), 3u);
    EXPECT_EQ(ui->messages[0].buttons, UIButtons::YesNo);
    EXPECT_EQ(ui->messages[1].buttons, UIButtons::YesNoCancel);
    EXPECT_EQ(ui->messages[2].args, std::vector<std::wstring>{L"/srv"});
}

} // namespace
