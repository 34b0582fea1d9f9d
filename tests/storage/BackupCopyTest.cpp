#include "VaultFixture.h"

#include <sys/stat.h>

#include <fstream>

#include "storage/SQLiteDBWrapper.h"
#include "support/SqliteShell.h"

namespace fs = std::filesystem;

namespace {

class BackupTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        CDatabaseObj seed(VaultPath());
        Fill(seed);
        ASSERT_TRUE(seed.SaveAll());
    }

    fs::path BackupPath() const { return fs::path(VaultPath().string() + ".bak"); }
    std::string Shell(const fs::path& file, const std::string& sql) const { return RunSqliteShell(file, sql); }
    std::string Content(const fs::path& file) const
    {
        return Shell(file, "SELECT DUID, hex(VALUE1), VIEWCOUNT FROM RECORDSTABLE ORDER BY DUID;"
                           "SELECT count(*) FROM EXT_RECORDSTABLE; SELECT count(*) FROM CATEGORIESTABLE;");
    }
    // Nothing but the vault, its copy and the lock file: no temporary files left.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void SetViewCount(int count)
    {
        VaultTest::Shell("UPDATE RECORDSTABLE SET VIEWCOUNT=" + std::to_string(count) + ";");
    }
};

} // namespace

TEST_F(BackupTest, CopyIsTheVaultAndReplacesTheOlderOne)
{
    CDatabaseObj db(VaultPath());
    EXPECT_EQ(db.GetBackupCopyPath(), BackupPath());
    ASSERT_TRUE(db.MakeBackupCopy());
    EXPECT_EQ(Content(BackupPath()), Content(VaultPath()));
    EXPECT_EQ(Shell(BackupPath(), "PRAGMA integrity_check;"), "ok\n");
    struct stat info {};
    ASSERT_EQ(stat(BackupPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    SetViewCount(17);
    ASSERT_TRUE(db.MakeBackupCopy());
    EXPECT_EQ(Content(BackupPath()), Content(VaultPath()));
    EXPECT_NE(Content(BackupPath()).find("|17\n"), std::string::npos);
    EXPECT_EQ(Files(), (std::vector<std::string>{"TarnwickDatabase.tdb", "TarnwickDatabase.tdb.bak",
                                                 "TarnwickDatabase.tdb.lock"}));
}

// Another connection in the middle of a write: the copy holds what was committed.
TEST_F(BackupTest, CopyOfAVaultBeingWrittenIsConsistent)
{
    const std::string committed = Content(VaultPath());
    CSQLiteDBWrapper writer(VaultPath());
    ASSERT_EQ(writer.Exec("BEGIN; UPDATE RECORDSTABLE SET VIEWCOUNT=99; DELETE FROM EXT_RECORDSTABLE;"),
              CSQLiteDBWrapper::kOk);
    CDatabaseObj db(VaultPath());
    ASSERT_TRUE(db.MakeBackupCopy());
    ASSERT_EQ(writer.Exec("COMMIT;"), CSQLiteDBWrapper::kOk);
    EXPECT_EQ(Content(BackupPath()), committed);
}

TEST_F(BackupTest, RestorePutsTheCopyBack)
{
    CDatabaseObj db(VaultPath());
    ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    ASSERT_TRUE(db.MakeBackupCopy());
    const std::string saved = Content(VaultPath());
    SetViewCount(55);
    VaultTest::Shell("DELETE FROM CATEGORIESTABLE;");
    ASSERT_NE(Content(VaultPath()), saved);

    ASSERT_TRUE(db.RestoreBackupCopy());
    EXPECT_EQ(Content(VaultPath()), saved);
    EXPECT_EQ(Shell(VaultPath(), "PRAGMA integrity_check;"), "ok\n");
    EXPECT_TRUE(fs::exists(BackupPath())); // the copy stays
    EXPECT_EQ(Files(), (std::vector<std::string>{"TarnwickDatabase.tdb", "TarnwickDatabase.tdb.bak",
                                                 "TarnwickDatabase.tdb.lock"}));
    // The lists are the caller's to reload; until then they are not saved over the restored file.
    EXPECT_FALSE(db.SaveAll());
    ASSERT_EQ(db.LoadAndApplySort(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(db.GetCategoryList().GetCount(), 2);
    EXPECT_EQ(db.GetRecordList().FindByDUID(5)->GetViewCount(), 0);
}

TEST_F(BackupTest, MissingOrDamagedFilesChangeNothing)
{
    CDatabaseObj db(VaultPath());
    const std::string vault = FileBytes();

    // No copy yet.
    EXPECT_FALSE(db.RestoreBackupCopy());
    EXPECT_EQ(FileBytes(), vault);

    // A damaged copy is never put over the vault.
    std::ofstream(BackupPath(), std::ios::binary) << std::string(8192, 'x');
    EXPECT_FALSE(db.RestoreBackupCopy());
    EXPECT_EQ(FileBytes(), vault);

    // No vault: no copy, and no empty vault made by asking for one.
    CDatabaseObj elsewhere(folder / "gone" / "TarnwickDatabase.tdb");
    fs::remove(folder / "gone" / "TarnwickDatabase.tdb");
    EXPECT_FALSE(elsewhere.MakeBackupCopy());
    EXPECT_FALSE(fs::exists(folder / "gone" / "TarnwickDatabase.tdb"));
    EXPECT_FALSE(fs::exists(folder / "gone" / "TarnwickDatabase.tdb.bak"));

    // A vault that is not a database gives no copy; the older copy stays.
    ASSERT_TRUE(db.MakeBackupCopy());
    const std::string copy = Content(BackupPath());
    std::ofstream(VaultPath(), std::ios::binary | std::ios::trunc) << std::string(8192, 'y');
    EXPECT_FALSE(db.MakeBackupCopy());
    EXPECT_EQ(Content(BackupPath()), copy);
}

// A vault kept elsewhere behind a link stays behind its link.
TEST_F(BackupTest, LinkedVaultStaysLinked)
{
    const fs::path real = folder / "elsewhere" / "vault.tdb";
    fs::create_directories(real.parent_path());
    fs::rename(VaultPath(), real);
    fs::create_symlink(real, VaultPath());
    CDatabaseObj db(VaultPath());
    ASSERT_TRUE(db.MakeBackupCopy());
    const std::string saved = Content(VaultPath());
    SetViewCount(31);
    ASSERT_TRUE(db.RestoreBackupCopy());
    EXPECT_TRUE(fs::is_symlink(VaultPath()));
    EXPECT_EQ(Content(real), saved);
}

// Whoever keeps files keyed as the vault hears of each copy made or put back,
// once it is in place, and never of a failure.
TEST_F(BackupTest, EachCopyMadeOrPutBackIsToldAfterwards)
{
    using Step = CDatabaseObj::BackupCopyStep;
    std::vector<std::pair<fs::path, Step>> told;
    CDatabaseObj::SetBackupCopyListener([&](const fs::path& vault, Step step) {
        told.emplace_back(vault, step);
        EXPECT_EQ(Content(VaultPath()), Content(BackupPath()));
    });
    struct Uninstall {
        ~Uninstall() { CDatabaseObj::SetBackupCopyListener(nullptr); }
    } uninstall;
    CDatabaseObj db(VaultPath());
    EXPECT_FALSE(db.RestoreBackupCopy());
    ASSERT_TRUE(db.MakeBackupCopy());
    SetViewCount(17);
    ASSERT_TRUE(db.RestoreBackupCopy());
    std::ofstream(VaultPath(), std::ios::binary | std::ios::trunc) << std::string(8192, 'y');
    EXPECT_FALSE(db.MakeBackupCopy());
    const std::vector<std::pair<fs::path, Step>> expected{{VaultPath(), Step::Made}, {VaultPath(), Step::Restored}};
    EXPECT_EQ(told, expected);
}
