#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "PlatformTestSupport.h"
#include "platform/FileOps.h"
#include "support/MemoryScratchFolder.h"

namespace fs = std::filesystem;

// A move puts the file in place whole, on one file system or across two (a
// temporary folder in memory), and removes the source; one that cannot
// finish says why and leaves the target as it was and the source where it
// is.
TEST(FileMoveTest, TheTargetIsWholeOrAsItWas)
{
    CScratchFolder disk("file-move");
    if (!CMemoryScratchFolder::IsApartFrom(disk.Path()))
        GTEST_SKIP() << "/dev/shm is not a writable file system of its own";
    const CMemoryScratchFolder memory("tw-move");
    ASSERT_FALSE(memory.Path().empty());
    const fs::path shm = memory.Path();

    struct Case {
        const char* what;
        fs::path source;
        fs::path target;
        char sourceKind; // 'f' a file, 'p' a FIFO, 0 nothing
        int result;
    };
    const Case cases[] = {
        {"one file system", disk / "staged", disk / "Files" / "5.tfa", 'f', 0},
        {"across file systems", shm / "staged", disk / "Files" / "5.tfa", 'f', 0},
        {"a FIFO across file systems", shm / "staged", disk / "Files" / "5.tfa", 'p', EINVAL},
        {"into a folder that is not there", shm / "staged", disk / "Gone" / "5.tfa", 'f', ENOENT},
        {"from a file that is not there", shm / "missing", disk / "Files" / "5.tfa", 0, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteTextFile(disk / "Files" / "5.tfa", "old");
        if (c.sourceKind == 'f')
            WriteTextFile(c.source, "fetched");
        if (c.sourceKind == 'p') {
            ASSERT_EQ(mkfifo(c.source.c_str(), 0600), 0);
        }
        EXPECT_EQ(MoveFileReplacing(c.source, c.target, 0600), c.result);
        if (c.result == 0) {
            EXPECT_EQ(ReadTextFile(c.target), "fetched");
            // A copy gets the mode asked for.
            if (c.source.parent_path() == shm) {
                EXPECT_EQ(fs::status(c.target).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write);
            }
            EXPECT_FALSE(fs::exists(c.source));
        } else {
            EXPECT_EQ(ReadTextFile(disk / "Files" / "5.tfa"), "old");
            EXPECT_EQ(fs::exists(c.source), c.sourceKind != 0);
        }
        // No temporary file stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(disk / "Files"), fs::directory_iterator()), 1);
        std::error_code ignored;
        fs::remove(c.source, ignored);
    }
}
