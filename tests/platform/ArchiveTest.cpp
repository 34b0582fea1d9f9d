/*
 * Checks how backup and export archives are packed and how single entries are replaced or removed,
 * reading the results with Python's zipfile and the unzip tool so that the code under test does
 * not judge its own output. Each fixture test builds a staging folder or an archive in a scratch
 * folder, calls the utility, then compares entry order, compression method and content. The
 * failure tests take a snapshot of the archive bytes, and some also of the folder listing, and
 * require both to be unchanged afterwards. The last two tests cover entry names and backup names
 * without touching any archive.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/TextConversion.h"
#include "platform/ZipArchive.h"
#include "utility/AppUtility.h"
#include "support/FileSizeLimit.h"
#include "support/FileText.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command and returns its output, with error messages mixed in so that a failing tool
// shows up in the comparison. If the pipe cannot be opened, the result is empty and status is left
// untouched.
std::string RunTool(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    // Appends by byte count and not as a C string, so output holding zero bytes, such as an
    // unpacked random file, arrives complete.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    // Waits for the command to finish. The value is a wait status and not a plain exit code, but
    // zero still means a normal exit with code 0.
    const int result = ::pclose(pipe);
    if (status != nullptr)
        *status = result;
    return output;
}

// Debian's interpreter (scripts/setup installs it) starts fastest.
// The archive as Python's zipfile reads it: "name method" per entry in the
// central directory's order (method 0 stored, 8 deflated).
std::vector<std::string> Entries(const fs::path& zip)
{
    // The script is passed to the shell inside double quotes, so its own strings must use single
    // quotes. Its last line is a marker: testzip returns the name of the first damaged entry, or
    // None when all checksums match.
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "for i in z.infolist(): print(i.filename, i.compress_type)\n"
                               "print('bad' if z.testzip() else 'intact')\n";
    std::vector<std::string> lines;
    std::string rest = RunTool(Python3() + " -c \"" + script + "\" '" + zip.native() + "'");
    // Cuts the output at each newline. For example, "Files/ 0", "data.stwx 8" and "intact" become
    // three lines, and the marker is then removed, leaving two entries.
    for (std::size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
        lines.push_back(rest.substr(0, end));
    // A script that fails prints its traceback in place of the marker, so those lines stay in the
    // result and the comparison shows them.
    if (!lines.empty() && lines.back() == "intact")
        lines.pop_back();
    else
        lines.push_back("<not intact: " + rest + ">");
    return lines;
}

// Returns the unpacked bytes with nothing added. Both names are put in single quotes for the
// shell, so neither may contain one.
std::string EntryContent(const fs::path& zip, const std::string& name)
{
    return RunTool("unzip -p '" + zip.native() + "' '" + name + "'");
}

bool UnzipTestPasses(const fs::path& zip)
{
    // Starts at -1 because RunTool does not set the status when it cannot start the command; the
    // check then fails instead of passing.
    int status = -1;
    RunTool("unzip -tqq '" + zip.native() + "'", &status);
    return status == 0;
}

// Lists only the top level, by name. Comparing the set before and after a failed call reveals a
// temporary file left behind.
std::set<std::string> FolderNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// The fixed seed gives the same bytes on each run. Random bytes barely compress, so an archive of
// them stays about as large as its input, which the size-limit tests depend on.
std::string RandomBytes(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

class ArchiveTest : public ::testing::Test {
protected:
    // Named after the running test, so tests do not see one another's files.
    CScratchFolder m_scratch{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const CAppUtility& m_utility = CAppUtility::GetInstance();
};

} // namespace

TEST_F(ArchiveTest, BackupWithoutAttachmentsHasTheFolderEntryThenTheExport)
{
    // The staging folder and the export file inside it share one name. The archive goes beside the
    // folder, under that name plus ".zip".
    const fs::path staging = m_scratch / "Backup-2024-01-31.twx";
    WriteTextFile(staging / "Backup-2024-01-31.twx", "text export");

    ASSERT_TRUE(m_utility.CreateBackupZip(staging));
    const fs::path zip = m_scratch / "Backup-2024-01-31.twx.zip";
    // The staging folder has no Files folder, yet the archive must still start with a stored
    // "Files/" entry.
    EXPECT_EQ(Entries(zip), (std::vector<std::string>{"Files/ 0", "Backup-2024-01-31.twx 8"}));
    EXPECT_TRUE(UnzipTestPasses(zip));
    EXPECT_EQ(EntryContent(zip, "Backup-2024-01-31.twx"), "text export");
}

TEST_F(ArchiveTest, BackupPacksEveryRegularFileOfFilesAndPutsTheExportLast)
{
    // The mix covers what gets packed: names without the usual extension and non-ASCII names are
    // included, while the sub-folder and the symbolic link are left out.
    const fs::path staging = m_scratch / "Backup-2024-02-29.twx";
    const std::string big = RandomBytes(300 * 1024);
    WriteTextFile(staging / "Backup-2024-02-29.twx", "export");
    WriteTextFile(staging / "Files" / "0000beef.tfa", big);
    WriteTextFile(staging / "Files" / "0000002a.tfa", "attachment");
    WriteTextFile(staging / "Files" / "notes.txt", "not an attachment name");
    WriteTextFile(staging / "Files" / "caf\xC3\xA9.tfa", "non-ASCII name");
    WriteTextFile(staging / "Files" / "nested" / "skipped.tfa", "in a sub-folder");
    fs::create_symlink(staging / "Files" / "notes.txt", staging / "Files" / "link.tfa");

    const fs::path zip = m_scratch / "chosen.zip";
    ASSERT_TRUE(m_utility.CreateBackupZip(staging, zip));
    // The order is by name and not by creation: 0000beef.tfa was written first but comes after
    // 0000002a.tfa. The export closes the list.
    EXPECT_EQ(Entries(zip),
              (std::vector<std::string>{"Files/ 0", "Files/0000002a.tfa 8", "Files/0000beef.tfa 8",
                                        "Files/caf\xC3\xA9.tfa 8", "Files/notes.txt 8", "Backup-2024-02-29.twx 8"}));
    EXPECT_TRUE(UnzipTestPasses(zip));
    EXPECT_EQ(EntryContent(zip, "Files/0000beef.tfa"), big);
    // With an explicit target, no second archive may appear under the default name.
    EXPECT_FALSE(fs::exists(m_scratch / "Backup-2024-02-29.twx.zip"));
}

TEST_F(ArchiveTest, ExportHasBothFolderEntriesThenFilesThenIconsThenData)
{
    const fs::path staging = m_scratch / "records.stwx";
    WriteTextFile(staging / "data.stwx", "{}");
    WriteTextFile(staging / "Files" / "00000001.tfa", "one");
    WriteTextFile(staging / "Icons" / "custom.png", "png");
    WriteTextFile(staging / "Icons" / "other.bin", "any name");

    ASSERT_TRUE(m_utility.CreateExportZip(staging));
    const fs::path zip = m_scratch / "records.stwx.zip";
    // Both folder entries come first, then the content of Files, then that of Icons, and the data
    // file last. Icons takes any file name, as other.bin shows.
    EXPECT_EQ(Entries(zip), (std::vector<std::string>{"Files/ 0", "Icons/ 0", "Files/00000001.tfa 8",
                                                      "Icons/custom.png 8", "Icons/other.bin 8", "data.stwx 8"}));
    EXPECT_TRUE(UnzipTestPasses(zip));
}

TEST_F(ArchiveTest, AFailedPackLeavesThePreviousArchiveAndNoTemporaryFile)
{
    const fs::path staging = m_scratch / "Backup-2024-03-01.twx";
    WriteTextFile(staging / "Backup-2024-03-01.twx", "first");
    ASSERT_TRUE(m_utility.CreateBackupZip(staging));
    const fs::path zip = m_scratch / "Backup-2024-03-01.twx.zip";
    const std::string good = ReadTextFile(zip);
    // Taken after the first successful pack, so the finished archive is part of the expected
    // listing.
    const auto namesBefore = FolderNames(m_scratch.Path());

    // The export file is missing: an archive without it is no backup.
    fs::remove(staging / "Backup-2024-03-01.twx");
    EXPECT_FALSE(m_utility.CreateBackupZip(staging));
    EXPECT_EQ(ReadTextFile(zip), good);

    // The disk refuses the new archive half-way.
    WriteTextFile(staging / "Backup-2024-03-01.twx", "second");
    WriteTextFile(staging / "Files" / "00000001.tfa", RandomBytes(256 * 1024));
    {
        // Starts only after the 256 KiB attachment is written, as that file would itself exceed
        // the 64 KiB limit. Being random, the attachment cannot be deflated below the limit, so
        // the pack must fail part-way.
        CScopedFileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(m_utility.CreateBackupZip(staging));
    }
    EXPECT_EQ(ReadTextFile(zip), good);
    EXPECT_EQ(FolderNames(m_scratch.Path()), namesBefore);

    // Once it can be written, it replaces the old one whole.
    ASSERT_TRUE(m_utility.CreateBackupZip(staging));
    EXPECT_EQ(EntryContent(zip, "Backup-2024-03-01.twx"), "second");
    EXPECT_EQ(FolderNames(m_scratch.Path()), namesBefore);
}

TEST_F(ArchiveTest, AddFileToZipReplacesIgnoringCaseAndRemovesWithoutSource)
{
    // The archive is built by Python so that it holds a mixed-case entry, "Files/Note.TXT", for
    // the call to match.
    const fs::path zip = m_scratch / "a.zip";
    WriteTextFile(m_scratch / "old.txt", "old");
    WriteTextFile(m_scratch / "new.txt", "new");
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                               "z.writestr('Files/', '', zipfile.ZIP_STORED)\n"
                               "z.writestr('Files/Note.TXT', 'old')\n"
                               "z.writestr('keep.txt', 'keep' * 1000)\n"
                               "z.close()\n";
    RunTool(Python3() + " -c \"" + script + "\" '" + zip.native() + "'");
    // Confirms that the starting archive was really built; without this a failed script would look
    // like a failed replacement.
    ASSERT_EQ(Entries(zip).size(), 3u);

    // The backslash becomes a slash and the match ignores case, so Note.TXT is replaced. The new
    // entry takes the caller's spelling and moves to the end, behind keep.txt.
    EXPECT_EQ(m_utility.AddFileToZip(zip, L"Files\\note.txt", m_scratch / "new.txt"), 0);
    EXPECT_EQ(Entries(zip), (std::vector<std::string>{"Files/ 0", "keep.txt 8", "Files/note.txt 8"}));
    EXPECT_EQ(EntryContent(zip, "Files/note.txt"), "new");
    std::string kept;
    for (int i = 0; i < 1000; ++i)
        kept += "keep";
    // The untouched entry must come through the rewrite intact, all 4000 bytes of it.
    EXPECT_EQ(EntryContent(zip, "keep.txt"), kept);
    EXPECT_TRUE(UnzipTestPasses(zip));

    // Without a source file the call removes the entry, again ignoring case.
    EXPECT_EQ(m_utility.AddFileToZip(zip, L"KEEP.txt"), 0);
    EXPECT_EQ(Entries(zip), (std::vector<std::string>{"Files/ 0", "Files/note.txt 8"}));
    EXPECT_TRUE(UnzipTestPasses(zip));
}

TEST_F(ArchiveTest, AddFileToZipFailuresLeaveTheArchiveAsItWas)
{
    const fs::path staging = m_scratch / "Backup-2024-04-01.twx";
    WriteTextFile(staging / "Backup-2024-04-01.twx", "export");
    WriteTextFile(staging / "Files" / "00000001.tfa", "one");
    ASSERT_TRUE(m_utility.CreateBackupZip(staging));
    const fs::path zip = m_scratch / "Backup-2024-04-01.twx.zip";
    const fs::path source = staging / "Files" / "00000001.tfa";
    WriteTextFile(m_scratch / "not-a-zip.zip", "plain text");
    // The exact bytes serve as the reference, so even a rewrite with equal content but different
    // bytes would be noticed.
    const std::string good = ReadTextFile(zip);

    struct Case {
        const char* what;
        fs::path zip;
        std::wstring name;
        fs::path source;
        int code;
    };
    // Each row spoils one argument of an otherwise valid call, so its code can be traced to that
    // argument: 512 for an unusable source, -102 for a refused name, 2048 for a file that is not
    // an archive.
    const std::vector<Case> cases = {
        {"missing source", zip, L"Files/x.tfa", m_scratch / "missing.tfa", 512},
        {"source is a folder", zip, L"Files/x.tfa", staging / "Files", 512},
        {"parent component", zip, L"Files/../../x", source, -102},
        {"absolute name", zip, L"/etc/x", source, -102},
        {"drive name", zip, L"C:\\x", source, -102},
        {"empty name", zip, L"", source, -102},
        {"empty component", zip, L"Files//x", source, -102},
        {"not an archive", m_scratch / "not-a-zip.zip", L"x", source, 2048},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_utility.AddFileToZip(c.zip, c.name, c.source), c.code) << c.what;
        // The good archive is compared after each row, including the one aimed at another file.
        EXPECT_EQ(ReadTextFile(zip), good) << c.what;
    }
    EXPECT_EQ(ReadTextFile(m_scratch / "not-a-zip.zip"), "plain text");

    // A path that does not exist gives 512 and creates nothing.
    EXPECT_EQ(m_utility.AddFileToZip(m_scratch / "none.zip", L"x", source), 512);
    EXPECT_FALSE(fs::exists(m_scratch / "none.zip"));

    // A write that the disk refuses.
    WriteTextFile(m_scratch / "big.bin", RandomBytes(256 * 1024));
    // Taken after big.bin is written, or that file would itself count as a difference.
    const auto namesBefore = FolderNames(m_scratch.Path());
    {
        CScopedFileSizeLimit limit(64 * 1024);
        EXPECT_EQ(m_utility.AddFileToZip(zip, L"big.bin", m_scratch / "big.bin"),
                  -1); // ZIP_ERRNO from the refused write
    }
    EXPECT_EQ(ReadTextFile(zip), good);
    EXPECT_EQ(FolderNames(m_scratch.Path()), namesBefore);
}

TEST_F(ArchiveTest, AnArchiveWithEntriesThatEscapeIsNotRewritten)
{
    const fs::path zip = m_scratch / "hostile.zip";
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "z.writestr('fine.txt', 'x')\n"
                               "z.writestr('../escape.txt', 'x')\n"
                               "z.close()\n";
    RunTool(Python3() + " -c \"" + script + "\" '" + zip.native() + "'");
    const std::string before = ReadTextFile(zip);
    WriteTextFile(m_scratch / "new.txt", "new");

    // The new name and source are both valid, so the refusal comes from the "../escape.txt" entry
    // already inside. The code is the same as for a file that is not an archive.
    EXPECT_EQ(m_utility.AddFileToZip(zip, L"new.txt", m_scratch / "new.txt"), 2048);
    EXPECT_EQ(ReadTextFile(zip), before);
}

TEST(ZipEntryNames, StoredFormUsesSlashesAndStaysInsideTheFolder)
{
    struct Case {
        std::wstring name;
        const char* stored; // nullptr: refused
    };
    // A trailing slash is accepted because folder entries are named that way. The last row gives
    // its length explicitly, since a plain literal would end at the zero character and become just
    // "a".
    const std::vector<Case> cases = {
        {L"Files\\00000001.tfa", "Files/00000001.tfa"},
        {L"Files/", "Files/"},
        {L"data.stwx", "data.stwx"},
        {L"Icons\\caf\u00e9.png", "Icons/caf\xC3\xA9.png"},
        {L"..\\x", nullptr},
        {L"a/./b", nullptr},
        {L"\\\\server\\share", nullptr},
        {L"D:x", nullptr},
        {std::wstring(L"a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        // A marker value shows that a refused name leaves the output string untouched.
        std::string stored = "unchanged";
        const bool made = MakeZipEntryName(c.name, stored);
        EXPECT_EQ(made, c.stored != nullptr) << WideToUtf8(c.name);
        EXPECT_EQ(stored, c.stored != nullptr ? c.stored : "unchanged");
    }
}

TEST(LocalBackupName, IsNamedByTheDay)
{
    LocalDateTime day;
    day.year = 2024;
    day.month = 1;
    day.day = 5;
    // Month and day are padded to two digits, so 1 and 5 become "01-05" and the names sort by
    // date.
    EXPECT_EQ(CAppUtility::GetInstance().GetLocalBackupFileName(day), L"Backup-2024-01-05.twx.zip");
}
