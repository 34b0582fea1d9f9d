#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The application menu of the top bar, without windows: its entries, their
// order and sub-menus, and the state of the entries that change.
struct AppMenuEntry {
    int command;
    std::wstring_view text;
    std::wstring_view help;        // shown while the entry is highlighted
    std::wstring_view accelerator; // the key hint shown beside the text
    std::wstring_view subTitle;    // the label heading the sub-menu
    std::span<const AppMenuEntry> subItems;
    bool separatorBefore = false;
    int helpMessage = 0; // a message of the string table as the help text
};

// The help text of an entry.
std::wstring AppMenuHelp(const AppMenuEntry& entry);

// Top to bottom; "Exit" is last, after a separator.
std::span<const AppMenuEntry> AppMenuEntries();

// The positions Backup and Restore stand at.
inline constexpr std::size_t kBackupMenuPosition = 4;
inline constexpr std::size_t kRestoreMenuPosition = 5;

// Where Backup and Restore go back into a menu that lost them: each missing
// one at its position (or at the end when the menu is shorter), Backup first.
struct MenuInsertion {
    std::size_t position;
    const AppMenuEntry* entry;
};
std::vector<MenuInsertion> BackupRestoreInsertions(std::span<const int> commandsInMenu);

// Print works on the records view only.
bool IsPrintEnabled(int navMode);
// The text of the Show All Passwords entry while passwords are shown or not.
std::wstring_view ShowAllPasswordsText(bool shown);
