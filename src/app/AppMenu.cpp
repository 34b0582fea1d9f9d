/*
 * Describes the application menu as constant tables and works out changes to it without touching a
 * window. The main table's entries point at the sub-menu arrays above it, and all of them live as
 * long as the program, so the spans and entry pointers handed out stay valid. The caller builds
 * the real menu from these and applies the returned insertions itself, in the order given.
 */
#include "app/AppMenu.h"

#include <algorithm>
#include <array>

#include "controls/MainCommands.h"
#include "controls/StringTable.h"

namespace {

constexpr std::array kImportItems{
    AppMenuEntry{cmd::kImportTwx, L"TWX / STWX", {}, {}, {}, {}},
    AppMenuEntry{cmd::kImportCsv, L"CSV", {}, {}, {}, {}},
};
constexpr std::array kExportItems{
    AppMenuEntry{cmd::kExportTwx, L"TWX / STWX", {}, {}, {}, {}},
    AppMenuEntry{cmd::kExportCsv, L"CSV", {}, {}, {}, {}},
};
constexpr std::wstring_view kPrintHelp = L"Prints records in table format";
constexpr std::array kPrintItems{
    AppMenuEntry{cmd::kPrintMultiplePerPage, L"Multiple per Page", kPrintHelp, {}, {}, {}},
    AppMenuEntry{cmd::kPrintOnePerPage, L"One per Page", kPrintHelp, {}, {}, {}},
};

constexpr int kMsgReceivedRecordsHelp = 253;

// Backup and Restore stand at indexes 4 and 5 here, matching kBackupMenuPosition and
// kRestoreMenuPosition; moving entries above them means changing those constants too.
constexpr std::array kEntries{
    AppMenuEntry{cmd::kImport, L"Import", {}, {}, L"Import as", kImportItems},
    AppMenuEntry{cmd::kExport, L"Export", {}, {}, L"Export as", kExportItems},
    AppMenuEntry{cmd::kDeDupe, L"DeDupe Items", L"Delete duplicate records", {}, {}, {}},
    AppMenuEntry{cmd::kReceivedRecords, L"Received Records", {}, {}, {}, {}, false, kMsgReceivedRecordsHelp},
    AppMenuEntry{cmd::kBackup, L"Backup", {}, {}, {}, {}},
    AppMenuEntry{cmd::kRestore, L"Restore", {}, {}, {}, {}},
    AppMenuEntry{cmd::kPrint, L"Print", {}, L"Ctrl+P", L"Print format", kPrintItems},
    AppMenuEntry{cmd::kShowAllPasswords, L"Show All Passwords", {}, L"Ctrl+H", {}, {}},
    AppMenuEntry{cmd::kCheckForUpdate, L"Check For Update", {}, {}, {}, {}},
    AppMenuEntry{cmd::kUserGuide, L"&User Guide", {}, {}, {}, {}},
    AppMenuEntry{cmd::kContactSupport, L"&Contact Support", {}, {}, {}, {}},
    AppMenuEntry{cmd::kAbout, L"&About", {}, {}, {}, {}},
    AppMenuEntry{cmd::kExit, L"Exit", {}, {}, {}, {}, true},
};

const AppMenuEntry& EntryOf(int command)
{
    // The command must be in the main table: the result of the search is dereferenced unchecked,
    // and sub-menu commands are not searched.
    return *std::find_if(kEntries.begin(), kEntries.end(), [&](const auto& e) { return e.command == command; });
}

} // namespace

std::span<const AppMenuEntry> AppMenuEntries()
{
    return kEntries;
}

std::wstring AppMenuHelp(const AppMenuEntry& entry)
{
    // A non-zero message number wins over the fixed help text.
    return entry.helpMessage != 0 ? MessageText(entry.helpMessage) : std::wstring(entry.help);
}

std::vector<MenuInsertion> BackupRestoreInsertions(std::span<const int> commandsInMenu)
{
    std::vector<int> menu(commandsInMenu.begin(), commandsInMenu.end());
    std::vector<MenuInsertion> insertions;
    // Each insertion is also made in the local copy, so Restore's position already counts a Backup
    // put back before it. With three commands and both missing, Backup goes to 3 and Restore to
    // min(5, 4) = 4.
    for (const auto& [command, position] :
         {std::pair{cmd::kBackup, kBackupMenuPosition}, std::pair{cmd::kRestore, kRestoreMenuPosition}}) {
        if (std::find(menu.begin(), menu.end(), command) != menu.end())
            continue;
        const std::size_t at = std::min(position, menu.size());
        menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(at), command);
        insertions.push_back({at, &EntryOf(command)});
    }
    return insertions;
}

bool IsPrintEnabled(int navMode)
{
    return navMode == static_cast<int>(NavMode::Records);
}

std::wstring_view ShowAllPasswordsText(bool shown)
{
    return shown ? L"Hide All Passwords" : L"Show All Passwords";
}
