/*
 * Checks the folder and file operations on real trees on disk. The tests build their input in a
 * CScratchFolder, call an operation, then look at the returned code and, where files could change,
 * at what is left on disk. Listing turns a tree into a set of strings, so one comparison covers
 * names, kinds and link targets; MakeTree builds the tree that the delete, copy and move tests
 * share. The tree operations return 0 or an error code, while CreateDirectoryIfMissing answers
 * with a bool and leaves the reason in errno.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "PlatformTestSupport.h"
#include "platform/FileOps.h"
#include "platform/FolderTree.h"

namespace fs = std::filesystem;

namespace {

// Every entry under the folder as "relative path" plus "/" for folders and
// "@target" for links.
std::set<std::string> Listing(const fs::path& root)
{
    // A set sorts the names, so the order in which the file system hands out entries cannot change
    // a comparison.
    std::set<std::string> entries;
    // The iterator does not enter linked folders by default, so a link counts as one entry and
    // nothing behind it is listed.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().lexically_relative(root).native();
        // The link test has to come first: is_directory follows links, so a link to a folder would
        // otherwise be listed as a folder.
        if (it->is_symlink())
            name += "@" + fs::read_symlink(it->path()).native();
        else if (it->is_directory())
            name += "/";
        entries.insert(name);
    }
    return entries;
}

// A small tree with a nested folder, an empty folder and a link to a file
// outside the tree.
void MakeTree(const fs::path& root, const fs::path& outside)
{
    // Nothing creates root or its subfolders beforehand, so these calls rely on WriteTextFile to
    // make missing parent folders.
    WriteTextFile(root / "a.tfa", "A");
    WriteTextFile(root / "b.txt", "B");
    WriteTextFile(root / "sub" / "c.tfa", "C");
    WriteTextFile(root / "sub" / "deeper" / "d.tfa", "D");
    // No file would bring this folder into being, so it is made by itself.
    fs::create_directories(root / "empty");
    WriteTextFile(outside, "keep me");
    // Needs the sub folder, which exists once sub/c.tfa has been written.
    fs::create_symlink(outside, root / "sub" / "link");
}

} // namespace

TEST(FolderTree, DeleteEmptiesTheTreeAndKeepsFoldersAndLinkTargets)
{
    CScratchFolder scratch("delete");
    const auto tree = scratch / "tree";
    const auto outsideFolder = scratch / "outside";
    MakeTree(tree, outsideFolder / "target.txt");
    // A second kind of link: a delete that walked through it would reach target.txt by way of the
    // folder.
    fs::create_directory_symlink(outsideFolder, tree / "folder-link");

    EXPECT_EQ(DeleteFolderTree(tree), 0);
    // Both links are gone along with the four files; only the three real folders remain.
    EXPECT_EQ(Listing(tree), (std::set<std::string>{"empty/", "sub/", "sub/deeper/"}));
    // Neither the linked file nor the contents of the linked folder went.
    EXPECT_EQ(ReadTextFile(outsideFolder / "target.txt"), "keep me");

    // A trailing separator changes nothing; an empty tree is fine.
    EXPECT_EQ(DeleteFolderTree(tree.native() + "/"), 0);
}

TEST(FolderTree, RefusesDangerousTargets)
{
    CScratchFolder scratch("refuse");
    // HOME must be set, since a path cannot be built from a null pointer.
    const fs::path home = std::getenv("HOME");
    WriteTextFile(home / "precious.txt", "x");
    WriteTextFile(scratch / "real" / "f", "F");
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    // This link leads to the home folder, so two refusals apply to it. The table expects EINVAL,
    // not ELOOP, which means the home check has to see through the link and win.
    fs::create_directory_symlink(home, scratch / "home-link");

    // Each code is expected both from a delete of the path and from a copy with the path as its
    // source. The forms of home with a trailing slash or a ".." must be recognised as home, and
    // "link/" must still count as a link although the slash makes the system follow it.
    const struct {
        fs::path path;
        int expected;
    } cases[] = {
        {"", kEmptyPathArgument},
        {"relative/folder", EINVAL},
        {"/", EINVAL},
        {"//", EINVAL},
        {home, EINVAL},
        {home.native() + "/", EINVAL},
        {home / "Documents" / "..", EINVAL},
        {scratch / "link", ELOOP},
        {scratch / "link/", ELOOP},
        {scratch / "home-link", EINVAL},
        {scratch / "missing", ENOENT},
        {scratch / "real" / "f", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DeleteFolderTree(c.path), c.expected);
        EXPECT_EQ(CopyFolderTree(c.path, scratch / "copy"), c.expected);
    }
    // The codes alone would not show a delete that removed something before it failed, so the
    // files are checked too.
    EXPECT_TRUE(fs::exists(home / "precious.txt"));
    EXPECT_TRUE(fs::exists(scratch / "real" / "f"));

    // Destinations are checked the same way, and may not lie inside the source.
    EXPECT_EQ(CopyFolderTree(scratch / "real", home), EINVAL);
    EXPECT_EQ(CopyFolderTree(scratch / "real", "/"), EINVAL);
    EXPECT_EQ(CopyFolderTree(scratch / "real", ""), kEmptyPathArgument);
    // A copy into its own source would meet its own output while walking the tree.
    EXPECT_EQ(CopyFolderTree(scratch / "real", scratch / "real" / "inner"), EINVAL);
    EXPECT_EQ(MoveFolderTree(scratch / "real", scratch / "real"), EINVAL);
    // The refusal has to come before the destination folder is made.
    EXPECT_FALSE(fs::exists(scratch / "real" / "inner"));
    // The link points into the source.
    EXPECT_EQ(CopyFolderTree(scratch / "real", scratch / "link"), EINVAL);
    fs::create_directory(scratch / "other");
    fs::create_directory_symlink(scratch / "other", scratch / "other-link");
    // Unlike the link above, this one points outside the source, so only its being a link is left
    // to object to: ELOOP instead of EINVAL.
    EXPECT_EQ(CopyFolderTree(scratch / "real", scratch / "other-link"), ELOOP);
    EXPECT_TRUE(fs::is_empty(scratch / "other"));
}

TEST(FolderTree, CopyReplacesSameNamesAndKeepsTheRest)
{
    CScratchFolder scratch("copy");
    const auto source = scratch / "source";
    const auto destination = scratch / "destination";
    MakeTree(source, scratch / "outside.txt");
    // A mode and a time that a newly written file would not have by chance, so the checks below
    // show they were carried over.
    chmod((source / "b.txt").c_str(), 0640);
    // The first entry is the access time and the second the modification time; only the second is
    // checked.
    const struct timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
    utimes((source / "b.txt").c_str(), times);
    // The old text is longer than the new "A", so an overwrite without truncation would leave a
    // visible tail.
    WriteTextFile(destination / "a.tfa", "older and longer");
    WriteTextFile(destination / "own.txt", "mine");
    // A link where a file arrives is replaced, never written through.
    WriteTextFile(scratch / "victim.txt", "untouched");
    fs::create_symlink(scratch / "victim.txt", destination / "b.txt");

    ASSERT_EQ(CopyFolderTree(source, destination), 0);

    // The result is the union of both trees: a.tfa and b.txt exist on each side and count once,
    // and own.txt is the one name the source lacks.
    auto expected = Listing(source);
    expected.insert("own.txt");
    EXPECT_EQ(Listing(destination), expected);
    EXPECT_EQ(ReadTextFile(destination / "a.tfa"), "A");
    EXPECT_EQ(ReadTextFile(destination / "sub" / "deeper" / "d.tfa"), "D");
    EXPECT_EQ(ReadTextFile(destination / "own.txt"), "mine");
    EXPECT_EQ(ReadTextFile(scratch / "victim.txt"), "untouched");
    EXPECT_EQ(fs::read_symlink(destination / "sub" / "link"), scratch / "outside.txt");
    struct stat info;
    // lstat looks at the entry itself. With stat, a link left in place would pass as the regular
    // file it points to.
    ASSERT_EQ(lstat((destination / "b.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
    // The source is untouched and no temporary file is left behind.
    EXPECT_EQ(ReadTextFile(source / "a.tfa"), "A");
    // The names are relative paths, so a leftover in a subfolder is found as well.
    for (const auto& name : Listing(destination))
        EXPECT_EQ(name.find(".tw"), std::string::npos) << name;
}

TEST(FolderTree, CopyStopsAtTheFirstFailureAndReportsIt)
{
    CScratchFolder scratch("copy-fail");
    const auto source = scratch / "source";
    const auto destination = scratch / "destination";
    WriteTextFile(source / "sub" / "blocked" / "x", "X");
    // A file where the copy needs a folder, two levels down.
    WriteTextFile(destination / "sub" / "blocked", "in the way");

    // A file gives way to a file of the same name, but not to a folder: the copy reports ENOTDIR.
    EXPECT_EQ(CopyFolderTree(source, destination), ENOTDIR);
    EXPECT_EQ(ReadTextFile(destination / "sub" / "blocked"), "in the way");
}

TEST(FolderTree, MoveLeavesExistingNamesAndCopiesSubfolders)
{
    CScratchFolder scratch("move");
    const auto source = scratch / "source";
    const auto destination = scratch / "destination";
    MakeTree(source, scratch / "outside.txt");
    WriteTextFile(destination / "a.tfa", "already there");

    // Of the four top-level entries only b.txt leaves the source. a.tfa is held back by the
    // existing name, and sub and empty are copied, so sub/link ends up on both sides.
    ASSERT_EQ(MoveFolderTree(source, destination), 0);

    // a.tfa stayed; the other files and the link moved; subfolders were copied.
    EXPECT_EQ(Listing(source),
              (std::set<std::string>{"a.tfa", "empty/", "sub/", "sub/c.tfa", "sub/deeper/", "sub/deeper/d.tfa",
                                     "sub/link@" + (scratch / "outside.txt").native()}));
    EXPECT_EQ(ReadTextFile(source / "a.tfa"), "A");
    EXPECT_EQ(ReadTextFile(destination / "a.tfa"), "already there");
    EXPECT_EQ(ReadTextFile(destination / "b.txt"), "B");
    EXPECT_EQ(ReadTextFile(destination / "sub" / "deeper" / "d.tfa"), "D");
    EXPECT_TRUE(fs::is_symlink(destination / "sub" / "link"));
    EXPECT_EQ(ReadTextFile(scratch / "outside.txt"), "keep me");
}

TEST(FolderTree, MissingDestinationIsCreated)
{
    CScratchFolder scratch("create-destination");
    WriteTextFile(scratch / "source" / "f", "F");
    ASSERT_EQ(MoveFolderTree(scratch / "source", scratch / "new"), 0);
    EXPECT_EQ(ReadTextFile(scratch / "new" / "f"), "F");
    EXPECT_FALSE(fs::exists(scratch / "source" / "f"));
    // Only the destination may be missing; a missing source is an error.
    EXPECT_EQ(MoveFolderTree(scratch / "missing", scratch / "new2"), ENOENT);
}

TEST(Folders, CreateDirectoryIfMissingOnlyReportsItsOwnCreation)
{
    CScratchFolder scratch("create-one");
    const auto folder = scratch / "folder";
    // True means that this very call made the folder.
    EXPECT_TRUE(CreateDirectoryIfMissing(folder, false));
    WriteTextFile(folder / "file", "x");
    WriteTextFile(folder / "sub" / "nested", "y");

    // False covers both an existing folder and a failure, so the caller has to tell them apart by
    // errno, read before another call can change it.
    EXPECT_FALSE(CreateDirectoryIfMissing(folder, false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(fs::exists(folder / "file"));

    // Emptying keeps the subfolders but no file.
    EXPECT_FALSE(CreateDirectoryIfMissing(folder, true));
    EXPECT_EQ(Listing(folder), (std::set<std::string>{"sub/"}));

    // Only the last folder is made; a missing parent is an error here, whereas CreateDirectoryPath
    // makes the whole chain.
    EXPECT_FALSE(CreateDirectoryIfMissing(scratch / "no" / "parent", false));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(CreateDirectoryIfMissing("", false));
}

TEST(Folders, CreateDirectoryPathMakesTheWholeChain)
{
    CScratchFolder scratch("create-chain");
    EXPECT_EQ(CreateDirectoryPath(scratch / "a" / "b" / "c"), 0);
    EXPECT_TRUE(fs::is_directory(scratch / "a" / "b" / "c"));
    // The chain exists by now, so this also shows that folders already present are no error.
    EXPECT_EQ(CreateDirectoryPath(scratch.Path().native() + "/a/b/c/"), 0);
    EXPECT_EQ(CreateDirectoryPath(scratch.Path().native() + "//x//y"), 0);
    EXPECT_TRUE(fs::is_directory(scratch / "x" / "y"));

    // b cannot be made where a file stands, and c is not tried.
    WriteTextFile(scratch / "p" / "b", "file");
    EXPECT_EQ(CreateDirectoryPath(scratch / "p" / "b" / "c" / "d"), ENOTDIR);
    EXPECT_EQ(CreateDirectoryPath(""), ENOENT);
}

TEST(Files, ReadFileToBufferReadsWholeFilesAsText)
{
    CScratchFolder scratch("read");
    WriteTextFile(scratch / "text.txt", "line 1\nline 2\n");
    // The explicit length keeps the zero byte and the C after it; without it the string would end
    // at "AB".
    WriteTextFile(scratch / "zero.bin", std::string("AB\0C", 4));
    WriteTextFile(scratch / "empty", "");
    const std::string big(300000, 'q');
    WriteTextFile(scratch / "big", big);

    std::string text = "unchanged";
    // Quotes around the path are taken off before the file is opened.
    EXPECT_EQ(ReadFileToBuffer("\"" + (scratch / "text.txt").native() + "\"", text), 0);
    EXPECT_EQ(text, "line 1\nline 2\n");
    EXPECT_EQ(ReadFileToBuffer(scratch / "zero.bin", text), 0);
    // The text ends at the first zero byte: four bytes in the file, two in the result.
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(ReadFileToBuffer(scratch / "empty", text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(ReadFileToBuffer(scratch / "big", text), 0);
    EXPECT_EQ(text, big);

    // From here on each call fails, and the last check shows that none of them touched the buffer.
    text = "unchanged";
    EXPECT_EQ(ReadFileToBuffer(scratch / "missing", text), -1);
    EXPECT_EQ(ReadFileToBuffer(scratch.Path(), text), -1);
    EXPECT_EQ(ReadFileToBuffer("\"\"", text), -1);
    // Opening a FIFO for reading normally waits for a writer. There is none, so the function must
    // turn it down without such a wait or the test would hang.
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadFileToBuffer(scratch / "fifo", text), -1);
    EXPECT_EQ(text, "unchanged");
}

TEST(Files, SizesAreSixtyFourBit)
{
    CScratchFolder scratch("size");
    WriteTextFile(scratch / "small", "12345");
    EXPECT_EQ(GetFileSizeOf(scratch / "small"), 5u);
    // 5 << 30 is 5368709120, above the 32-bit limit of 4294967296; a size cut to 32 bits would
    // read 1073741824.
    const std::uint64_t big = 5ull << 30;
    WriteTextFile(scratch / "sparse", "");
    // truncate extends the file without writing data, so on file systems with sparse files it
    // takes hardly any space.
    ASSERT_EQ(truncate((scratch / "sparse").c_str(), static_cast<off_t>(big)), 0);
    EXPECT_EQ(GetFileSizeOf(scratch / "sparse"), big);
    // A missing file and a folder both give 0, so a caller cannot tell them from an empty file by
    // the size.
    EXPECT_EQ(GetFileSizeOf(scratch / "missing"), 0u);
    EXPECT_EQ(GetFileSizeOf(scratch.Path()), 0u);
}

TEST(Files, WriteFileAtomicallyReplacesWholeWithTheGivenMode)
{
    // The flush choice must not change anything visible, so both values go through the same
    // checks.
    for (const FileFlush flush : {FileFlush::ToDisk, FileFlush::Unflushed}) {
        SCOPED_TRACE(flush == FileFlush::ToDisk ? "to disk" : "unflushed");
        CScratchFolder scratch("atomic");
        const auto path = scratch / "store";
        WriteTextFile(path, "old content that is longer");
        ASSERT_EQ(WriteFileAtomically(path, "new", 0600, flush), 0);
        EXPECT_EQ(ReadTextFile(path), "new");
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // The listing holds only the store, so the temporary file used for the replacement is
        // gone.
        EXPECT_EQ(Listing(scratch.Path()), (std::set<std::string>{"store"}));

        // A folder that is missing fails and leaves nothing.
        EXPECT_EQ(WriteFileAtomically(scratch / "missing" / "f", "x", 0600, flush), ENOENT);
    }
}

TEST(Files, ExistenceAndNetworkErrors)
{
    CScratchFolder scratch("exists");
    WriteTextFile(scratch / "f", "");
    fs::create_symlink(scratch / "nowhere", scratch / "dangling");
    EXPECT_TRUE(FileExists(scratch / "f"));
    EXPECT_TRUE(FileExists(scratch.Path()));
    // The link itself counts, even though its target is missing; fs::exists would say false here.
    EXPECT_TRUE(FileExists(scratch / "dangling"));
    EXPECT_FALSE(FileExists(scratch / "missing"));
    EXPECT_FALSE(FileExists(""));

    for (const int error : {ENOENT, EACCES, EEXIST, 0})
        EXPECT_FALSE(IsNetworkPathError(error)) << error;
    for (const int error : {EHOSTDOWN, EHOSTUNREACH, ESTALE, ENETDOWN, ENETUNREACH})
        EXPECT_TRUE(IsNetworkPathError(error)) << error;
}
