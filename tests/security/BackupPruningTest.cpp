/*
 * Checks which file names count as local backups, which backup the pruning deletes and where the
 * backup folder lies. The pruning tests fill scratch folders with files whose ages are set by hand
 * and do not follow their names, so a choice by name would fail. Comparing the whole set of names
 * also shows that nothing else was removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "security/BackupPruning.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Backups dated 2024-01-01 on, each written a day after the one before, in
// an order of names that is not their age order.
void MakeBackups(const fs::path& folder, int count)
{
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (int i = 0; i < count; ++i) {
        char name[64];
        // Months roll over after 28 days, so each name holds a real date: i = 4 gives 2024-01-05
        // and i = 28 gives 2024-02-01.
        std::snprintf(name, sizeof name, "Backup-2024-%02d-%02d.twx.zip", 1 + i / 28, 1 + i % 28);
        const fs::path file = folder / name;
        std::ofstream(file) << i;
        // The first by name is the newest; the oldest is the fifth.
        const int age = i == 4 ? 1000 : (i == 0 ? -1 : i);
        // A larger age is an older file: i = 2 lies 402 days back, i = 4 lies 1400 and i = 0, with
        // age -1, lies 399.
        fs::last_write_time(file, base - std::chrono::hours(24 * age));
    }
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(BackupPruningTest, OnlyLocalBackupNamesCount)
{
    for (const char* name : {"Backup-2024-01-31.twx.zip", "Backup-1999-12-01.twx.zip"})
        EXPECT_TRUE(IsLocalBackupName(name)) << name;
    for (const char* name :
         {"backup-2024-01-31.twx.zip", "Backup-2024-1-31.twx.zip", "Backup-2024-01-31.twx",
          "Backup-2024-01-31.twx.zip.tmp", "Backup-2024-01-3a.twx.zip", "notes.txt", "Backup-2024_01_31.twx.zip", ""})
        EXPECT_FALSE(IsLocalBackupName(name)) << name;
}

TEST(BackupPruningTest, TheOldestBackupGoesOneAtATimeAndOtherFilesStay)
{
    for (const int count : {31, 35}) {
        CScratchFolder folder;
        MakeBackups(folder.Path(), count);
        // A foreign file and a folder older than every backup.
        std::ofstream(folder / "notes.txt") << "mine";
        // The folder bears a valid backup name and is older than the backups, so a choice by name
        // and age alone would pick it.
        fs::create_directory(folder / "Backup-2000-01-01.twx.zip");
        for (const auto* name : {"notes.txt", "Backup-2000-01-01.twx.zip"})
            fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 5000));
        const auto before = Names(folder.Path());

        // One call removes one file however far the count is above 30: 31 leaves 30, but 35 leaves
        // 34.
        EXPECT_EQ(PruneOldBackups(folder.Path(), 30), 1) << count;
        auto expected = before;
        expected.erase("Backup-2024-01-05.twx.zip");
        EXPECT_EQ(Names(folder.Path()), expected) << count;
    }
    CScratchFolder folder;
    MakeBackups(folder.Path(), 30);
    EXPECT_EQ(PruneOldBackups(folder.Path(), 30), 0);
    // A maximum below 1 keeps the backup just made.
    CScratchFolder single;
    MakeBackups(single.Path(), 1);
    EXPECT_EQ(PruneOldBackups(single.Path(), 0), 0);
    EXPECT_EQ(PruneOldBackups(folder / "missing", 30), 0);
}

TEST(BackupPruningTest, ACustomBackupFolderKeepsItsBackupsInItsBackupFolder)
{
    const auto prefMgr = CAppPrefMgr::GetInstance();
    EXPECT_EQ(LocalBackupFolder(), prefMgr->GetBackupFolder());
    prefMgr->GetPrefs()->SetBackupFolderSetting(L"/media/usb/Vault");
    EXPECT_EQ(LocalBackupFolder(), fs::path("/media/usb/Vault/Backup"));
    // The preferences are shared by the whole process, so the custom folder must not stay set for
    // later tests.
    prefMgr->GetPrefs()->SetBackupFolderSetting(L"");
}

} // namespace
