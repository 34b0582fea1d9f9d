/*
 * Runs the application's folder layout, its temporary folder, the deletion of local data and the
 * shell file operations against real folders on disk. Most tests build their own manager over a
 * Documents folder inside the test's folder, while the last one uses the shared instance, which
 * works from HOME. The settings for the database and backup folders are read on request, so
 * changing one moves the paths that the same manager returns next. Operations that can fail report
 * through their return value, and some also through the recorded failures that the tests count.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformTestSupport.h"
#include "platform/PrefsTestSupport.h"
#include "items/AttachmentCipher.h"
#include "platform/PathNames.h"
#include "platform/ShellFileOps.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "support/Unremovable.h"

namespace fs = std::filesystem;

namespace {

// Every test here deletes folders: it runs only inside the test process's
// own temporary HOME.
class AppPrefMgrTest : public PrefsTestBase {
protected:
    // HOME is checked before anything else: a fatal assertion here makes gtest skip the test body,
    // so nothing gets deleted in a real home folder. The null check has to come before the string
    // is built. m_documents lies under m_folder and is therefore made after the base class has
    // run.
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        ASSERT_NE(std::string(home).find("/tw-test-"), std::string::npos) << "not the test's own HOME";
        PrefsTestBase::SetUp();
        m_documents = m_folder / "Documents";
        fs::create_directory(m_documents);
    }

    // Uses lstat, so a link gives its own mode and not that of its target. A path that cannot be
    // examined gives 0, which matches none of the expected modes. The mask keeps the set-id and
    // sticky bits, so 0700 also means that none of these is set.
    static unsigned Mode(const fs::path& path)
    {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
    }

    static void Touch(const fs::path& path, std::string_view content = "x") { WriteFile(path, content); }

    fs::path m_documents;
};

} // namespace

TEST_F(AppPrefMgrTest, FirstStartLayout)
{
    CAppPrefMgr manager(m_documents);
    const fs::path app = m_documents / "Fernhollow" / "Tarnwick.8";
    EXPECT_EQ(manager.GetAppDataFolder(), app);
    for (const char* name : {"Preferences", "Backup", "SmartTypes", "SearchHistory"}) {
        EXPECT_TRUE(fs::is_directory(app / name)) << name;
        EXPECT_EQ(Mode(app / name), 0700u) << name;
    }
    EXPECT_EQ(Mode(app), 0700u);
    EXPECT_EQ(manager.GetPreferencesFilePath(), app / "Preferences" / "Preferences.ini");
    // Building the manager makes folders but no file. The file appears with the first setting
    // written, as the end of this test shows.
    EXPECT_FALSE(fs::exists(manager.GetPreferencesFilePath()));
    EXPECT_EQ(manager.m_signInStatus, 0);
    EXPECT_EQ(manager.m_reportedSyncMethod, 0);

    // The database folder is the application data folder; "Files" and
    // "Icons" appear when asked for.
    EXPECT_FALSE(manager.HasCustomDatabaseFolder());
    EXPECT_FALSE(manager.HasCustomBackupFolder());
    EXPECT_EQ(manager.GetDataFolder(), app);
    // Has to come before GetFilesFolder is called, since that call creates the folder.
    EXPECT_FALSE(fs::exists(app / "Files"));
    EXPECT_EQ(manager.GetFilesFolder(), app / "Files");
    EXPECT_EQ(manager.GetIconsFolder(), app / "Icons");
    EXPECT_TRUE(fs::is_directory(app / "Files"));
    EXPECT_TRUE(fs::is_directory(app / "Icons"));

    // The previous generation's folder is named, never made.
    EXPECT_EQ(manager.GetDocumentsDataFolder(), m_documents / "Fernhollow" / "Tarnwick");
    EXPECT_FALSE(fs::exists(m_documents / "Fernhollow" / "Tarnwick"));

    // The accessor is one per manager, over the preferences file.
    EXPECT_EQ(manager.GetPrefs(), manager.GetPrefs());
    manager.GetPrefs()->SetSortField(2);
    EXPECT_TRUE(fs::exists(manager.GetPreferencesFilePath()));
}

TEST_F(AppPrefMgrTest, ChosenDatabaseFolder)
{
    CAppPrefMgr manager(m_documents);
    const fs::path data = m_folder / "Data";
    fs::create_directory(data);
    // A chosen folder may be stored with or without a trailing slash, and both must lead to the
    // same paths.
    for (const std::wstring& setting : {PathToWide(data), PathToWide(data) + L"/"}) {
        manager.GetPrefs()->SetDatabaseFolderSetting(setting);
        EXPECT_TRUE(manager.HasCustomDatabaseFolder());
        EXPECT_EQ(manager.GetFilesFolder(), data / "Files");
        EXPECT_EQ(manager.GetIconsFolder(), data / "Icons");
    }
    EXPECT_TRUE(fs::is_directory(data / "Files"));

    // A chosen folder that does not exist is not created.
    manager.GetPrefs()->SetDatabaseFolderSetting(PathToWide(m_folder / "Elsewhere"));
    // The path comes back as chosen although nothing is there, so a caller cannot take the
    // folder's existence for granted.
    EXPECT_EQ(manager.GetDataFolder(), m_folder / "Elsewhere");
    EXPECT_FALSE(fs::exists(m_folder / "Elsewhere"));

    // An empty setting means no choice, and the application folder is used again.
    manager.GetPrefs()->SetDatabaseFolderSetting(L"");
    EXPECT_EQ(manager.GetDataFolder(), manager.GetAppDataFolder());
    manager.GetPrefs()->SetBackupFolderSetting(L"/media/backup");
    EXPECT_TRUE(manager.HasCustomBackupFolder());
}

TEST_F(AppPrefMgrTest, WithoutDocumentsNothingLandsInTheCurrentFolder)
{
    const fs::path previous = fs::current_path();
    // With no base path, a name joined to it would be relative and end up in the current folder.
    // Making the current folder m_folder lets the end of the test see any such stray file.
    fs::current_path(m_folder);
    {
        // The block ends the manager's life before the folder is examined, so anything written on
        // destruction would be noticed too.
        CAppPrefMgr manager{fs::path()};
        EXPECT_TRUE(manager.GetAppDataFolder().empty());
        EXPECT_TRUE(manager.GetPreferencesFilePath().empty());
        EXPECT_TRUE(manager.GetFilesFolder().empty());
        EXPECT_TRUE(manager.GetDocumentsDataFolder().empty());
        manager.GetPrefs()->SetSortField(3);
        // The 3 has nowhere to go and is not held in memory either, so the getter gives the
        // default 0.
        EXPECT_EQ(manager.GetPrefs()->GetSortField(), 0);
        // The result lists what could not be removed, so an empty list means that nothing was left
        // behind.
        EXPECT_TRUE(manager.DeleteLocalData().empty());
    }
    // The current folder belongs to the whole process, so later tests need it back.
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(m_folder / "Documents"));
    for (const auto& entry : fs::directory_iterator(m_folder))
        EXPECT_EQ(entry.path().filename(), "Documents");
    EXPECT_FALSE(Failures().empty());
}

TEST_F(AppPrefMgrTest, TemporaryFolderIsPrivate)
{
    CAppPrefMgr manager(m_documents);
    // Needs XDG_RUNTIME_DIR to be set, because a path cannot be built from a null pointer.
    const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(manager.GetTempFolder(), runtime / "Tarnwick.8");
    EXPECT_EQ(Mode(runtime / "Tarnwick.8"), 0700u);

    // Without a usable runtime folder: the temporary folder, with the user id.
    const fs::path tmp = m_folder / "tmp";
    fs::create_directory(tmp);
    const CScopedEnv tmpdir("TMPDIR", tmp.string());
    // The temporary folder can be shared between users, so the name carries the user id: for user
    // 1000 it is "Tarnwick.8-1000".
    const fs::path expected = tmp / ("Tarnwick.8-" + std::to_string(::geteuid()));
    {
        const CScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(manager.GetTempFolder(), expected);
        EXPECT_EQ(Mode(expected), 0700u);
    }
    {
        const fs::path open = m_folder / "open-run";
        fs::create_directory(open);
        // A runtime folder that everybody may write to does not count as usable. The manager must
        // fall back to the temporary folder and leave nothing in the open one.
        fs::permissions(open, fs::perms::all);
        const CScopedEnv openRuntime("XDG_RUNTIME_DIR", open.string());
        EXPECT_EQ(manager.GetTempFolder(), expected);
        EXPECT_FALSE(fs::exists(open / "Tarnwick.8"));
    }

    const CScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    // Ours but open to others: closed again.
    fs::permissions(expected, fs::perms::all);
    EXPECT_EQ(manager.GetTempFolder(), expected);
    EXPECT_EQ(Mode(expected), 0700u);

    // A link put in its place is refused, and where it points stays untouched.
    fs::remove_all(expected);
    const fs::path elsewhere = m_folder / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::all);
    fs::create_directory_symlink(elsewhere, expected);
    EXPECT_TRUE(manager.GetTempFolder().empty());
    // Still 0777: a mode change that followed the link would have made this 0700.
    EXPECT_EQ(Mode(elsewhere), 0777u);
    fs::remove(expected);

    // A folder of another user is refused (needs the right to give it away).
    fs::create_directory(expected);
    // An ordinary user may not give a folder away, so there the chown fails and this part is
    // passed over without failing the test.
    if (::chown(expected.c_str(), 65534, 65534) == 0) {
        EXPECT_TRUE(manager.GetTempFolder().empty());
        // The count covers the whole test. The link and the foreign folder are the two cases that
        // came back empty.
        EXPECT_EQ(Failures().size(), 2u);
    }
}

TEST_F(AppPrefMgrTest, DeleteLocalDataWithTheDefaultFolder)
{
    CAppPrefMgr manager(m_documents);
    const fs::path app = manager.GetAppDataFolder();
    manager.GetPrefs()->SetAccountEmail(L"me@example.com");
    Touch(app / "TarnwickDatabase.tdb");
    Touch(manager.GetFilesFolder() / "1a.tfa");
    Touch(manager.GetIconsFolder() / "icon.png");
    Touch(manager.GetBackupFolder() / "Backup-2024-01-01.twx.zip");
    // Nested folders make sure that the deletion goes down the whole tree.
    fs::create_directories(app / "Deep" / "er");
    Touch(app / "Deep" / "er" / "file");
    // A link inside the tree leads out of it; what it leads to must stay.
    const fs::path outside = m_folder / "Outside";
    fs::create_directory(outside);
    Touch(outside / "keep");
    fs::create_directory_symlink(outside, app / "LinkOut");
    // A neighbour in the parent folder must survive, and so must the parent. When the application
    // folder is the parent's only content, the parent goes as well, as the next test expects.
    Touch(m_documents / "Fernhollow" / "Sibling.txt");
    // The temporary folder lies outside the application folder, so the deletion has to deal with
    // it separately.
    const fs::path temp = manager.GetTempFolder();
    Touch(temp / "opened.pdf");
    // The logs of this Documents folder, which are not this process's own.
    Touch(m_documents / "TarnwickVault.log");
    Touch(m_documents / "TarnwickVault.previous.log");
    Touch(m_documents / "Notes.txt");

    EXPECT_TRUE(manager.DeleteLocalData().empty());
    EXPECT_FALSE(fs::exists(app));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(m_documents / "TarnwickVault.log"));
    EXPECT_FALSE(fs::exists(m_documents / "TarnwickVault.previous.log"));
    EXPECT_TRUE(fs::exists(m_documents / "Notes.txt"));
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::exists(m_documents / "Fernhollow" / "Sibling.txt"));
    // The next start is a first start.
    EXPECT_EQ(manager.GetPrefs()->GetAccountEmail(), L"");
    EXPECT_TRUE(Failures().empty());
}

TEST_F(AppPrefMgrTest, DeleteLocalDataWithAChosenFolder)
{
    CAppPrefMgr manager(m_documents);
    // In a folder chosen by the user only known names may be deleted, while the application folder
    // goes as a whole. The path is taken now for the check after the deletion.
    const fs::path app = manager.GetAppDataFolder();
    const fs::path data = m_folder / "Data";
    fs::create_directory(data);
    // Has to come before the files are laid out, because GetFilesFolder and GetIconsFolder below
    // must already point into the chosen folder.
    manager.GetPrefs()->SetDatabaseFolderSetting(PathToWide(data));
    Touch(data / "TarnwickDatabase.tdb");
    Touch(data / "TarnwickDatabase.tdb.bak");
    Touch(data / "TarnwickDatabase.tdb.file-restore-pending");
    Touch(data / "TarnwickDatabase.tdb.retired");
    Touch(data / "TarnwickDatabase.tdb.bak-files" / "1a.tfa");
    Touch(manager.GetFilesFolder() / "1a.tfa");
    Touch(manager.GetIconsFolder() / "icon.png");
    fs::create_directories(data / "PhoneRecords");
    Touch(data / "PhoneRecords" / "android-1.ids");
    Touch(data / "Notes.txt");
    fs::create_directory(data / "Photos");
    Touch(data / "Photos" / "a.jpg");
    // Our backups go from key21's "Backup" folder; what else is there stays.
    const fs::path customBackup = m_folder / "MyBackups";
    fs::create_directories(customBackup / "Backup");
    Touch(customBackup / "Backup" / "Backup-2024-01-01.twx.zip");
    Touch(customBackup / "Backup" / "Backup-2024-01-02.twx.zip");
    // Of the four archives two must go. This one stays because its name has no date, and the next
    // because it lies beside the "Backup" folder and not in it.
    Touch(customBackup / "Backup" / "Backup-copy.twx.zip");
    Touch(customBackup / "Backup-2024-01-03.twx.zip");
    manager.GetPrefs()->SetBackupFolderSetting(PathToWide(customBackup));

    EXPECT_TRUE(manager.DeleteLocalData().empty());
    for (const char* gone : {"TarnwickDatabase.tdb", "TarnwickDatabase.tdb.bak", "TarnwickDatabase.tdb.file-restore-pending",
                             "TarnwickDatabase.tdb.retired", "TarnwickDatabase.tdb.bak-files", "Files", "Icons",
                             "PhoneRecords"})
        EXPECT_FALSE(fs::exists(data / gone)) << gone;
    EXPECT_TRUE(fs::exists(data / "Notes.txt"));
    EXPECT_TRUE(fs::exists(data / "Photos" / "a.jpg"));
    EXPECT_FALSE(fs::exists(customBackup / "Backup" / "Backup-2024-01-01.twx.zip"));
    EXPECT_FALSE(fs::exists(customBackup / "Backup" / "Backup-2024-01-02.twx.zip"));
    EXPECT_TRUE(fs::exists(customBackup / "Backup" / "Backup-copy.twx.zip"));
    EXPECT_TRUE(fs::exists(customBackup / "Backup-2024-01-03.twx.zip"));
    // The preferences went too, so the next start is a first start.
    EXPECT_FALSE(fs::exists(app));
    // Nothing else was in the parent folder here, so it is removed too.
    EXPECT_FALSE(fs::exists(m_documents / "Fernhollow"));
}

TEST_F(AppPrefMgrTest, DeleteLocalDataReportsWhatRemains)
{
    CAppPrefMgr manager(m_documents);
    const fs::path data = m_folder / "Locked";
    fs::create_directories(data / "Files");
    Touch(data / "Files" / "1a.tfa");
    manager.GetPrefs()->SetDatabaseFolderSetting(PathToWide(data));
    // Declared outside the block so that the result outlives the lock.
    std::vector<fs::path> remaining;
    {
        // Held just around the deletion, so that the folder can be removed again once the block
        // ends.
        const CScopedUnremovable locked(data / "Files");
        // Where the lock cannot be set up, the deletion would succeed and the checks below would
        // mean nothing, so the test is skipped.
        if (!locked.IsReady())
            GTEST_SKIP() << "no folder here can be kept from removal";
        remaining = manager.DeleteLocalData();
    }
    // The folder that stayed is reported once, without the file inside it and without the chosen
    // folder above it.
    EXPECT_EQ(remaining, std::vector<fs::path>{data / "Files"});
    EXPECT_TRUE(fs::exists(data / "Files" / "1a.tfa"));
    // The failure stops nothing else.
    EXPECT_FALSE(fs::exists(manager.GetAppDataFolder()));
}

TEST_F(AppPrefMgrTest, ShellDeleteRefusesDangerousTargets)
{
    const fs::path home = std::getenv("HOME");
    Touch(home / "marker");
    // Several of these are HOME in another spelling: "x/.." leads back to it once the path is
    // normalised. A plain comparison of texts would let them through, and the whole folder would
    // be gone.
    for (const fs::path& target : {fs::path(), fs::path("relative/folder"), fs::path("/"), fs::path("/."), home,
                                   fs::path(home.string() + "/"), home / ".", home / "x" / ".."}) {
        EXPECT_FALSE(ShellFileOperation(target)) << target;
    }
    EXPECT_TRUE(fs::exists(home / "marker"));
    // A missing target counts as a failure, not as something already done.
    EXPECT_FALSE(ShellFileOperation(m_folder / "missing"));

    // A link as the target: the link goes, where it points stays.
    const fs::path real = m_folder / "real";
    fs::create_directory(real);
    Touch(real / "keep");
    fs::create_directory_symlink(real, m_folder / "link");
    EXPECT_TRUE(ShellFileOperation(m_folder / "link"));
    // symlink_status looks at the link itself. A plain exists would follow it and also give false
    // for a link left behind without a target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_folder / "link")));
    EXPECT_TRUE(fs::exists(real / "keep"));

    Touch(m_folder / "single");
    EXPECT_TRUE(ShellFileOperation(m_folder / "single"));
    EXPECT_FALSE(fs::exists(m_folder / "single"));
}

TEST_F(AppPrefMgrTest, ShellMoveIntoANewOrExistingFolder)
{
    const fs::path source = m_folder / "Files";
    fs::create_directories(source / "sub");
    Touch(source / "a.tfa", "new");
    Touch(source / "sub" / "b.tfa");
    const fs::path destination = m_folder / "NewPlace";
    // The destination is created when missing, and the source keeps its own name below it: "Files"
    // ends up as "NewPlace/Files".
    EXPECT_TRUE(ShellMoveFiles(source, destination));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(ReadFile(destination / "Files" / "a.tfa"), "new");
    EXPECT_TRUE(fs::exists(destination / "Files" / "sub" / "b.tfa"));

    // Moving again onto what is there merges the folders and replaces files.
    fs::create_directories(source);
    Touch(source / "a.tfa", "newer");
    Touch(source / "c.tfa");
    EXPECT_TRUE(ShellMoveFiles(source, destination));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(ReadFile(destination / "Files" / "a.tfa"), "newer");
    EXPECT_TRUE(fs::exists(destination / "Files" / "c.tfa"));
    // The second source had no "sub", so this file comes from the first move. Replacing the whole
    // folder instead of merging would have lost it.
    EXPECT_TRUE(fs::exists(destination / "Files" / "sub" / "b.tfa"));

    EXPECT_FALSE(ShellMoveFiles(m_folder / "missing", destination));
    // A folder cannot be moved to a place inside itself.
    EXPECT_FALSE(ShellMoveFiles(destination, destination / "Files"));
}

TEST_F(AppPrefMgrTest, DatabaseAndAttachmentsFollowTheDatabaseFolder)
{
    // With no provider installed, the database path is worked out from the shared manager.
    SetCurrentDatabasePathProvider(nullptr);
    const auto manager = CAppPrefMgr::GetInstance();
    const fs::path home = std::getenv("HOME");
    EXPECT_EQ(manager->GetAppDataFolder(), home / "Documents" / "Fernhollow" / "Tarnwick.8");
    EXPECT_EQ(GetCurrentDatabasePath(), manager->GetAppDataFolder() / "TarnwickDatabase.tdb");

    const fs::path data = m_folder / "Data";
    EXPECT_EQ(GetAttachmentFolder(), manager->GetAppDataFolder() / "Files");
    manager->GetPrefs()->SetDatabaseFolderSetting(PathToWide(data));
    // The database path follows the setting before the folder exists. The attachment folder is
    // asked for after it has been created.
    EXPECT_EQ(GetCurrentDatabasePath(), data / "TarnwickDatabase.tdb");
    fs::create_directory(data);
    EXPECT_EQ(GetAttachmentFolder(), data / "Files");
    // The manager is shared by the process, so the setting is emptied again and does not carry
    // over to later tests.
    manager->GetPrefs()->SetDatabaseFolderSetting(L"");
    EXPECT_EQ(GetCurrentDatabasePath(), manager->GetAppDataFolder() / "TarnwickDatabase.tdb");
}
