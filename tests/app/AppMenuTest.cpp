/*
 * Holds the application menu to fixed commands, texts and places, and checks how commands map to
 * window ids. The expected values are mostly plain numbers and texts, so a change to the tables
 * shows here even where the code using them still agrees with itself. No window is made: the tests
 * read the tables and call the functions over them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "app/AppMenu.h"
#include "controls/MainCommands.h"

namespace {

// Takes one level only; the entries of a submenu need a call of their own.
std::vector<int> Commands(std::span<const AppMenuEntry> entries)
{
    std::vector<int> commands;
    for (const AppMenuEntry& entry : entries)
        commands.push_back(entry.command);
    return commands;
}

TEST(AppMenuTest, EntriesInTheirOrderWithExitLastAfterASeparator)
{
    const auto entries = AppMenuEntries();
    EXPECT_EQ(Commands(entries),
              (std::vector<int>{332, 331, 32783, 32795, 32811, 32817, 57607, 339, 337, 57670, 57630, 57664, 57665}));
    std::vector<std::wstring_view> texts;
    for (const AppMenuEntry& entry : entries)
        texts.push_back(entry.text);
    EXPECT_EQ(texts,
              (std::vector<std::wstring_view>{L"Import", L"Export", L"DeDupe Items", L"Received Records", L"Backup",
                                              L"Restore", L"Print", L"Show All Passwords", L"Check For Update",
                                              L"&User Guide", L"&Contact Support", L"&About", L"Exit"}));
    // Written as i + 1 so that the last entry is left out and an empty menu does not wrap the
    // unsigned size.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        EXPECT_FALSE(entries[i].separatorBefore) << i;
    EXPECT_TRUE(entries.back().separatorBefore);
    // The positions are indexes into the full menu: Backup is the fifth entry, at 4, and Restore
    // follows at 5.
    EXPECT_EQ(entries[kBackupMenuPosition].command, cmd::kBackup);
    EXPECT_EQ(entries[kRestoreMenuPosition].command, cmd::kRestore);
}

TEST(AppMenuTest, SubMenusHelpTextsAndKeyHints)
{
    struct Case {
        int command;
        std::wstring_view subTitle;
        std::vector<int> subCommands;
        std::vector<std::wstring_view> subTexts;
    };
    const auto entries = AppMenuEntries();
    // Gives a copy of the entry. The end of the list is not checked for, so it may be asked only
    // for commands that are in the top level of the menu.
    const auto find = [&](int command) {
        return *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.command == command; });
    };
    for (const Case& c : {Case{332, L"Import as", {32824, 32808}, {L"TWX / STWX", L"CSV"}},
                          Case{331, L"Export as", {32805, 32806}, {L"TWX / STWX", L"CSV"}},
                          Case{57607, L"Print format", {368, 367}, {L"Multiple per Page", L"One per Page"}}}) {
        const AppMenuEntry& entry = find(c.command);
        EXPECT_EQ(entry.subTitle, c.subTitle);
        EXPECT_EQ(Commands(entry.subItems), c.subCommands);
        std::vector<std::wstring_view> texts;
        for (const AppMenuEntry& item : entry.subItems)
            texts.push_back(item.text);
        EXPECT_EQ(texts, c.subTexts);
    }
    for (const AppMenuEntry& item : find(57607).subItems)
        EXPECT_EQ(AppMenuHelp(item), L"Prints records in table format");
    EXPECT_EQ(AppMenuHelp(find(32783)), L"Delete duplicate records");
    EXPECT_EQ(AppMenuHelp(find(32795)), L"View record(s) that have been shared with you.");
    EXPECT_EQ(find(57607).accelerator, L"Ctrl+P");
    EXPECT_EQ(find(339).accelerator, L"Ctrl+H");
}

TEST(AppMenuTest, BackupAndRestoreGoBackToTheirPlaces)
{
    struct Case {
        std::vector<int> menu;
        std::vector<std::pair<std::size_t, int>> expected;
    };
    const std::vector<int> full = Commands(AppMenuEntries());
    std::vector<int> without = full;
    std::erase(without, cmd::kBackup);
    std::erase(without, cmd::kRestore);
    std::vector<int> withoutRestore = full;
    std::erase(withoutRestore, cmd::kRestore);
    // A position counts the entries already put back. With both missing, Backup goes to 4 and
    // Restore to 5, just after it. A menu of two entries is too short for those places, so they go
    // to its end, at 2 and then 3.
    for (const Case& c :
         {Case{full, {}}, Case{without, {{4, cmd::kBackup}, {5, cmd::kRestore}}},
          Case{withoutRestore, {{5, cmd::kRestore}}}, Case{{332, 331}, {{2, cmd::kBackup}, {3, cmd::kRestore}}}}) {
        std::vector<std::pair<std::size_t, int>> got;
        std::vector<int> menu = c.menu;
        // The insertions are applied in the order given; the other way round, Restore's position
        // would be off by one.
        for (const MenuInsertion& insertion : BackupRestoreInsertions(c.menu)) {
            got.emplace_back(insertion.position, insertion.entry->command);
            menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(insertion.position), insertion.entry->command);
        }
        EXPECT_EQ(got, c.expected);
        // A menu cut down to two entries cannot become the full one again, so only the longer ones
        // are compared with it.
        if (c.menu.size() > kRestoreMenuPosition) {
            EXPECT_EQ(menu, full);
        }
    }
}

TEST(AppMenuTest, PrintOnlyInTheRecordsModeAndTheShowAllPasswordsText)
{
    for (int mode = 0; mode <= 5; ++mode)
        EXPECT_EQ(IsPrintEnabled(mode), mode == 0) << mode;
    EXPECT_EQ(ShowAllPasswordsText(false), L"Show All Passwords");
    EXPECT_EQ(ShowAllPasswordsText(true), L"Hide All Passwords");
}

TEST(MainCommandsTest, WindowIdsAreDistinctAndLeadBackToTheirCommands)
{
    std::vector<int> commands;
    // A lambda cannot call itself by name, so it is handed to itself as the first argument to go
    // down into the submenus.
    const auto collect = [&](auto&& self, std::span<const AppMenuEntry> entries) -> void {
        for (const AppMenuEntry& entry : entries) {
            commands.push_back(entry.command);
            self(self, entry.subItems);
        }
    };
    collect(collect, AppMenuEntries());
    for (const FrameKey& key : FrameKeys())
        commands.push_back(key.command);
    commands.insert(commands.end(), {cmd::kNewItem, cmd::kPrintPreview, cmd::kDelete});
    std::set<int> ids;
    // A command can be both in the menu and on a key. The set drops the repeats, which would
    // otherwise give the same id twice and look like a clash.
    for (const int command : std::set<int>(commands.begin(), commands.end())) {
        const int id = WindowIdOfCommand(command);
        EXPECT_GE(id, 0);
        // Many commands are above this limit, 57607 for one, so an id cannot simply be the
        // command's number.
        EXPECT_LT(id, 0x7fff) << command;
        EXPECT_EQ(CommandOfWindowId(id), command);
        // The insert reports false when another command already has this id.
        EXPECT_TRUE(ids.insert(id).second) << command;
    }
}

TEST(MainCommandsTest, TextEditingKeysAreLeftToTheFields)
{
    for (const FrameKey& key : FrameKeys()) {
        EXPECT_NE(key.command, cmd::kDelete);
        if (key.modifiers == FrameKey::Ctrl) {
            // Copy, cut, paste and undo must not be frame keys with Ctrl alone, while a key such
            // as Ctrl+P passes, as P is not among the four letters.
            EXPECT_EQ(std::wstring_view(L"CXVZ").find(static_cast<wchar_t>(key.key)), std::wstring_view::npos)
                << key.key;
        }
    }
}

} // namespace
