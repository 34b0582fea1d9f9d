/*
 * Runs CSQLiteDBWrapper against a working engine, a library that cannot be found and a library
 * without the engine's functions, and checks what each call returns. Each test gets an empty
 * folder. The library name is static, so it is set back after each test. What the wrapper reports
 * is compared with what the sqlite3 shell, the log and the file system show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/FileLog.h"
#include "storage/SQLiteDBWrapper.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;

namespace {

class SQLiteDBWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two test runs at the same time out of each other's folder. Within
        // one process the tests share the name, so leftovers are removed first.
        folder = fs::temp_directory_path() / ("tw-sqlite-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        CSQLiteDBWrapper::SetLibraryName("");
        fs::remove_all(folder);
    }

    // Gives an empty string when the log does not exist yet, so two calls can be compared even
    // before anything was logged.
    static std::string ReadLog()
    {
        std::ifstream in(CFileLog::GetPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the sqlite3 shell on a file: an engine we did not wrap.
    static std::string Shell(const fs::path& file, const std::string& sql)
    {
        // The path stands in single quotes and the SQL in double quotes, so the SQL may hold
        // single quotes but no double quotes, dollar signs or backticks.
        const std::string command = "sqlite3 '" + file.string() + "' \"" + sql + "\"";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof(buffer), pipe))
                out += buffer;
            pclose(pipe);
        }
        return out;
    }

    // Steps once and returns the first column as text. A failed call and a NULL value both give an
    // empty string. The text is copied before Finalize, which ends the life of the engine's
    // buffer.
    static std::string PragmaValue(CSQLiteDBWrapper& db, const char* pragma)
    {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (db.Prepare(pragma, -1, &statement) == CSQLiteDBWrapper::kOk &&
            db.Step(statement) == CSQLiteDBWrapper::kRow) {
            const auto* text = db.ColumnText(statement, 0);
            value = text ? reinterpret_cast<const char*>(text) : "";
        }
        db.Finalize(statement);
        return value;
    }

    fs::path folder;
};

} // namespace

TEST_F(SQLiteDBWrapperTest, OpensDurablyAndRoundTripsValues)
{
    const fs::path file = folder / "new.tdb";
    {
        CSQLiteDBWrapper db(file);
        ASSERT_TRUE(db.HasConnection());
        EXPECT_TRUE(fs::exists(file)); // created, since the flags allow it
        EXPECT_EQ(PragmaValue(db, "PRAGMA journal_mode;"), "delete");
        EXPECT_EQ(PragmaValue(db, "PRAGMA synchronous;"), "2"); // FULL
        EXPECT_EQ(PragmaValue(db, "PRAGMA busy_timeout;"), "10000");
        // Set, not left to the engine's build: old ciphertext never stays in free pages.
        EXPECT_EQ(PragmaValue(db, "PRAGMA secure_delete;"), "1");

        ASSERT_EQ(db.Exec("CREATE TABLE T (A TEXT, B BLOB, C INTEGER, D INTEGER);"), CSQLiteDBWrapper::kOk);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(db.Prepare("INSERT INTO T VALUES(?, ?, ?, ?);", -1, &insert), CSQLiteDBWrapper::kOk);
        // The leading zero byte shows that the length counts and not a terminator.
        const unsigned char blob[] = {0, 1, 2, 0xFF};
        // Parameters are numbered from 1, the columns read below from 0.
        db.BindText(insert, 1, "it's", 4, CSQLiteDBWrapper::kTransient);
        db.BindBlob(insert, 2, blob, 4, CSQLiteDBWrapper::kTransient);
        db.BindInt(insert, 3, -7);
        // 2^32 - 1 does not fit a signed 32-bit integer, so a narrowing on the way in or out would
        // show.
        db.BindInt64(insert, 4, 4294967295LL);
        EXPECT_EQ(db.Step(insert), CSQLiteDBWrapper::kDone);
        EXPECT_EQ(db.Finalize(insert), CSQLiteDBWrapper::kOk);

        sqlite3_stmt* select = nullptr;
        ASSERT_EQ(db.Prepare("SELECT * FROM T;", -1, &select), CSQLiteDBWrapper::kOk);
        ASSERT_EQ(db.Step(select), CSQLiteDBWrapper::kRow);
        EXPECT_STREQ(reinterpret_cast<const char*>(db.ColumnText(select, 0)), "it's");
        EXPECT_EQ(db.ColumnText16(select, 0), u"it's");
        ASSERT_EQ(db.ColumnBytes(select, 1), 4);
        EXPECT_EQ(std::memcmp(db.ColumnBlob(select, 1), blob, 4), 0);
        EXPECT_EQ(db.ColumnInt(select, 2), -7);
        EXPECT_EQ(db.ColumnInt64(select, 3), 4294967295LL);
        EXPECT_EQ(db.Step(select), CSQLiteDBWrapper::kDone);
        db.Finalize(select);

        // %Q adds the outer quotes and doubles the inner one: a'b becomes 'a''b'. The engine
        // allocates the text, so it goes back through Free.
        char* formatted = db.FormatSQL("SELECT %Q;", "a'b");
        ASSERT_NE(formatted, nullptr);
        EXPECT_STREQ(formatted, "SELECT 'a''b';");
        db.Free(formatted);
    }
    // The file is a plain SQLite database for the engine's own shell.
    EXPECT_EQ(Shell(file, "SELECT A, hex(B), C, D FROM T;"), "it's|000102FF|-7|4294967295\n");
}

TEST_F(SQLiteDBWrapperTest, MissingLibraryTellsTheUserAndFailsEveryCall)
{
    // Must be in place before the wrapper is made, since the constructor already tries to load the
    // library.
    CScopedRecordingUI ui;
    CSQLiteDBWrapper::SetLibraryName("libtw-no-such-engine.so");
    CSQLiteDBWrapper db(folder / "x.tdb");
    EXPECT_FALSE(db.HasConnection());
    ASSERT_FALSE(ui->messages.empty());
    EXPECT_EQ(ui->messages[0].args, (std::vector<std::wstring>{L"Failed to load sqlite3 library",
                                                                L"Error in loading library"}));
    const std::size_t shown = ui->messages.size();
    EXPECT_EQ(db.FormatSQL("SELECT 1;"), nullptr); // tries again, tells again
    EXPECT_GT(ui->messages.size(), shown);
    EXPECT_EQ(db.Exec("SELECT 1;"), -1);
    EXPECT_EQ(db.Step(nullptr), -1);
    EXPECT_EQ(db.Finalize(nullptr), 0);
    EXPECT_EQ(db.ColumnText16(nullptr, 0), u"");
    EXPECT_EQ(db.LoadSQLiteLibrary(), -1);
    EXPECT_FALSE(fs::exists(folder / "x.tdb"));
}

TEST_F(SQLiteDBWrapperTest, LibraryWithoutTheFunctionsGivesFailureValues)
{
    CScopedRecordingUI ui;
    CSQLiteDBWrapper::SetLibraryName("libz.so.1"); // loads, but holds no engine
    CSQLiteDBWrapper db(folder / "x.tdb");
    EXPECT_FALSE(db.HasConnection());
    // The library itself loaded, so the user is told nothing; HasConnection is what gives the
    // failure away.
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(db.Open(), -1);
    // With no function to call, Prepare returns before it would store a statement through the null
    // pointer.
    EXPECT_EQ(db.Prepare("SELECT 1;", -1, nullptr), -1);
    EXPECT_EQ(db.BindInt(nullptr, 1, 1), 0);
    EXPECT_EQ(db.ColumnBlob(nullptr, 0), nullptr);
    EXPECT_EQ(db.ColumnDouble(nullptr, 0), 0.0);
    EXPECT_EQ(db.ExtendedErrcode(), 0);
}

TEST_F(SQLiteDBWrapperTest, ShortPathsNeverReachTheEngine)
{
    const std::string before = ReadLog();
    // "x" would be a valid relative path and leave a file in the working directory. The unchanged
    // log shows that no open was tried, as a refused open is logged.
    for (const char* path : {"", "x"}) {
        CSQLiteDBWrapper db(path);
        EXPECT_FALSE(db.HasConnection());
        EXPECT_EQ(db.Open(), -1);
    }
    EXPECT_FALSE(fs::exists("x"));
    EXPECT_EQ(ReadLog(), before);
}

TEST_F(SQLiteDBWrapperTest, RefusedFileIsLoggedWithItsCodes)
{
    // The engine cannot open a folder as a database, whatever rights the user running the test
    // has.
    const fs::path notAFile = folder / "a-folder";
    fs::create_directories(notAFile);
    CSQLiteDBWrapper db(notAFile);
    const std::string log = ReadLog();
    EXPECT_NE(log.find(notAFile.string()), std::string::npos);
    EXPECT_NE(log.find(" - 14 : 14"), std::string::npos) << log; // cannot open
}

// Under the usual umask the engine would make the file and its journal
// readable by every local user.
TEST_F(SQLiteDBWrapperTest, ANewVaultAndItsJournalAreTheUsersAlone)
{
    // The mask belongs to the whole process. Under 022 a file created with mode 0644 keeps it, so
    // 0600 below can only come from a deliberate choice.
    const mode_t previous = ::umask(022);
    const fs::path path = folder / "vault.db";
    {
        CSQLiteDBWrapper db(path);
        // PERSIST leaves the journal file in place after the commit. The usual "delete" mode would
        // remove it, and there would be no permissions to check.
        ASSERT_EQ(db.Exec("PRAGMA journal_mode = PERSIST; CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr,
                          nullptr, nullptr),
                  CSQLiteDBWrapper::kOk);
    }
    ::umask(previous);
    for (const fs::path& file : {path, fs::path(path.string() + "-journal")}) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << file;
    }
}
