/*
 * Runs vault writes while a second process holds SQLite's write lock on the same file.
 * OtherWriter's constructor returns once the child has reported the lock, so each write starts
 * against a locked vault and succeeds only by waiting. Its destructor lets the child finish before
 * the next round.
 */
#include "VaultFixture.h"

#include <cstdio>
#include <functional>

#include "items/CategoryItem.h"
#include "support/FileText.h"

namespace {

// Another program (Python's sqlite3 module) that holds a write transaction on
// the vault for half a second.
class OtherWriter {
public:
    explicit OtherWriter(const std::filesystem::path& vault)
    {
        // BEGIN IMMEDIATE takes the write lock at once, not at the first write. Without the flush,
        // "held" would sit in Python's pipe buffer until exit, after the COMMIT.
        const std::string command = Python3() + " -c \"import sqlite3, sys, time\n"
                                    "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                    "c.execute('BEGIN IMMEDIATE')\n"
                                    "c.execute('CREATE TABLE IF NOT EXISTS OTHER (X)')\n"
                                    "print('held', flush=True)\n"
                                    "time.sleep(0.5)\n"
                                    "c.execute('COMMIT')\n"
                                    "print('done', flush=True)\" '" +
                                    vault.string() + "'";
        m_pipe = popen(command.c_str(), "r");
        char line[16] = {};
        // Blocks until the child prints a line or ends; a failed start leaves m_held false.
        m_held = m_pipe != nullptr && std::fgets(line, sizeof line, m_pipe) != nullptr && std::string(line) == "held\n";
    }
    ~OtherWriter()
    {
        // pclose waits for the child to exit.
        if (m_pipe != nullptr)
            pclose(m_pipe);
    }
    bool Held() const { return m_held; }

private:
    FILE* m_pipe = nullptr;
    bool m_held = false;
};

} // namespace

// Every write transaction takes the write lock when it begins, so it waits
// out another program's transaction instead of failing when it upgrades.
TEST_F(VaultTest, WritesWaitForAnotherProgramsTransaction)
{
    CDatabaseObj db(VaultPath());
    Fill(db);
    ASSERT_TRUE(db.SaveAll());
    ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);

    const struct {
        const char* name;
        std::function<bool()> write;
    } writes[] = {
        {"whole save", [&] { return db.SaveAll(); }},
        {"one row",
         [&] {
             auto* category = db.GetCategoryList().FindByUID(MakeUidFromNumber(51));
             return category->SetName(L"Renamed") && db.WriteCategory(category);
         }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        OtherWriter other(VaultPath());
        ASSERT_TRUE(other.Held());
        EXPECT_TRUE(write.write());
    }
    // Zero rows, not a missing table: the other program's commit outlived both writes.
    EXPECT_EQ(Shell("SELECT count(*) FROM OTHER;"), "0\n");
    CDatabaseObj reread(VaultPath());
    ASSERT_EQ(reread.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(reread.GetCategoryList().FindByUID(MakeUidFromNumber(51))->GetName().GetText(), L"Renamed");
}
