#pragma once

#include <span>

// Command ids of the main window: the application menu, the keys and the
// record toolbar. They are a set apart from the message numbers of the string
// table.
namespace cmd {
inline constexpr int kImport = 332;
inline constexpr int kExport = 331;
inline constexpr int kImportTwx = 32824;
inline constexpr int kImportCsv = 32808;
inline constexpr int kExportTwx = 32805;
inline constexpr int kExportCsv = 32806;
inline constexpr int kDeDupe = 32783;
inline constexpr int kReceivedRecords = 32795;
inline constexpr int kBackup = 32811;
inline constexpr int kRestore = 32817;
inline constexpr int kPrint = 57607;
inline constexpr int kPrintPreview = 57609;
inline constexpr int kPrintMultiplePerPage = 368;
inline constexpr int kPrintOnePerPage = 367;
inline constexpr int kShowAllPasswords = 339;
inline constexpr int kCheckForUpdate = 337;
inline constexpr int kUserGuide = 57670;
inline constexpr int kContactSupport = 57630;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
inline constexpr int kNewItem = 364;
inline constexpr int kNewItemKey = 32796;
inline constexpr int kSyncNow = 32797;
inline constexpr int kLockNow = 32821;
inline constexpr int kDelete = 32798;
inline constexpr int kFind = 32801;
inline constexpr int kSelectAll = 32807;
inline constexpr int kNextPane = 57680;
inline constexpr int kPreviousPane = 57681;
} // namespace cmd

// Window ids stay below 0x7fff, where the high commands are not: those from
// 0x7fff on are carried 0x7000 lower, which leaves every one distinct, since
// the low commands are all below 0x1000.
constexpr int WindowIdOfCommand(int command)
{
    return command >= 0x7fff ? command - 0x7000 : command;
}
constexpr int CommandOfWindowId(int id)
{
    return id >= 0x1000 ? id + 0x7000 : id;
}

// The navigation modes; what the commands act on follows them.
enum class NavMode { Records = 0, Dashboard = 1, Backups = 2, Settings = 3, Categories = 4, Types = 5 };

// The keys of the main window. Plain Delete is not among them: it is seen
// before the focused control only to learn where it goes, so that a text field
// keeps it. Ctrl+C, X, V and Z are not either: text fields do their own editing
// and the editors take the commands from there.
struct FrameKey {
    enum Modifier : int { None = 0, Ctrl = 1, Shift = 2 };
    int modifiers;
    int key; // an upper-case letter, or one of the named keys below
    int command;
    static constexpr int kF5 = 0x10005;
    static constexpr int kF6 = 0x10006;
};

std::span<const FrameKey> FrameKeys();
