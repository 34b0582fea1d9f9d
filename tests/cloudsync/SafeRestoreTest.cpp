#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/LockingProcess.h"
#include "cloudsync/SafeRestore.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

fs::path Named(const fs::path& path, const std::string& suffix)
{
    return fs::path(path.native() + suffix);
}

void Write(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << path.filename().string();
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

// A fetch killed by a crash leaves its files with no lock held: the sweep
// takes them, and a staging folder nobody holds (another vault's crash, or
// one an earlier version left in the temporary folder).
// A running fetch's files stay while another process holds its number, and
// so does all that is not a fetch's, the restore's marker first of all.
TEST(SafeRestoreTest, SweepTakesOnlyWhatNobodyHolds)
{
    CScratchFolder scratch;
    const fs::path vault = scratch / "vault" / "V.tdb";
    const fs::path temp = scratch / "temp";
    const fs::path data = scratch / "data";
    const SideFileFolders folders{data / "Files", data / "Icons", temp};
    const auto staging = [&data](int number) { return data / ("restore-files-" + std::to_string(number)); };
    fs::create_directories(temp / "restore-files-4");
    for (const char* kept : {"", ".restore-pending", ".bak", ".restoring-x", ".restoring-3.bak", ".restoring-01"})
        Write(Named(vault, kept));
    Write(vault.parent_path() / "Other.tdb.restoring-1");
    Write(data / "restore-files-1x");

    for (const char* left : {".restoring-1", ".restoring-1-journal", ".restoring-1.lock", ".restoring-1.retired",
                             ".restoring-2", ".restoring-2.retired"})
        Write(Named(vault, left));
    Write(staging(1) / "5.tfa");
    Write(staging(2) / "5.tfa");
    fs::create_directories(staging(7));
    CLockingProcess crashed({Named(vault, ".restoring-1.claim"), staging(1)});
    ASSERT_TRUE(crashed.Held());
    crashed.Kill();
    CLockingProcess running({Named(vault, ".restoring-2.claim"), staging(2)});
    ASSERT_TRUE(running.Held());

    EXPECT_TRUE(SweepRestoreLeftovers(vault, folders));
    EXPECT_EQ(Names(vault.parent_path()),
              (std::set<std::string>{"V.tdb", "V.tdb.restore-pending", "V.tdb.bak", "V.tdb.restoring-x",
                                     "V.tdb.restoring-3.bak", "V.tdb.restoring-01", "Other.tdb.restoring-1",
                                     "V.tdb.restoring-2", "V.tdb.restoring-2.claim", "V.tdb.restoring-2.retired"}));
    EXPECT_EQ(Names(data), (std::set<std::string>{"restore-files-1x", "restore-files-2"}));
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(fs::exists(staging(2) / "5.tfa"));

    // Once its process is gone, the running fetch's files go too.
    running.Kill();
    EXPECT_TRUE(SweepRestoreLeftovers(vault, folders));
    EXPECT_FALSE(fs::exists(Named(vault, ".restoring-2")));
    EXPECT_FALSE(fs::exists(Named(vault, ".restoring-2.claim")));
    EXPECT_FALSE(fs::exists(Named(vault, ".restoring-2.retired")));
    EXPECT_FALSE(fs::exists(staging(2)));
    EXPECT_TRUE(fs::exists(Named(vault, ".restore-pending")));
}
