/*
 * Checks the rules for joining and splitting paths, the conversion between wide text and file
 * system paths, and the lookup of the running program's own file. Joining and splitting look only
 * at the characters, so the paths in the tables need not exist. Where a function changes its
 * argument in place, it is held to the same table as the one that returns a value.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/PathNames.h"

TEST(PathNames, CombineKeepsEverySeparatorItIsGiven)
{
    // A separator is added only when both sides have text and neither brings one. When both bring
    // one, both stay: "/data/" and "/file.tdb" give "/data//file.tdb".
    const struct {
        std::wstring folder, name, expected;
    } cases[] = {
        {L"/data", L"file.tdb", L"/data/file.tdb"},
        {L"/data/", L"file.tdb", L"/data/file.tdb"},
        {L"/data", L"/file.tdb", L"/data/file.tdb"},
        {L"/data/", L"/file.tdb", L"/data//file.tdb"},
        {L"", L"file.tdb", L"file.tdb"},
        {L"/data", L"", L"/data"},
        {L"", L"", L""},
        {L"/", L"etc", L"/etc"},
        {L"a", L"b/c", L"a/b/c"},
        // Backslashes and colons are ordinary characters here.
        {L"C:\\data", L"f", L"C:\\data/f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.folder.c_str() << "\" + \"" << c.name.c_str() << '"');
        EXPECT_EQ(CombinePath(c.folder, c.name), c.expected);
        std::wstring path = c.folder;
        AppendPathComponent(path, c.name);
        EXPECT_EQ(path, c.expected);
    }
}

TEST(PathNames, SplitFileNameAndFolderParts)
{
    // The split is at the last slash, which goes to neither part, so "a//b" gives "b" and "a/".
    // The folder of "/file" is therefore empty, just as it is for a bare file name.
    const struct {
        std::wstring path, name, folder;
    } cases[] = {
        {L"/data/file.txt", L"file.txt", L"/data"},
        {L"file.txt", L"file.txt", L""},
        {L"/data/", L"", L"/data"},
        {L"/file", L"file", L""},
        {L"/", L"", L""},
        {L"", L"", L""},
        {L"a//b", L"b", L"a/"},
        {L"/home/u/My Docs/report.final.pdf", L"report.final.pdf", L"/home/u/My Docs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.path.c_str() << '"');
        EXPECT_EQ(GetFileNamePart(c.path), c.name);
        EXPECT_EQ(GetFolderPart(c.path), c.folder);
        std::wstring path = c.path;
        // Filled beforehand so that a folder part that is empty must still overwrite it.
        std::wstring folder = L"previous";
        SplitPath(path, folder);
        EXPECT_EQ(path, c.name);
        EXPECT_EQ(folder, c.folder);
    }
}

TEST(PathNames, ExtensionDotIsTheLastDotOfTheLastPart)
{
    // A dot counts only after the last slash, so "/dir.d/file" has no extension, and never as the
    // first character of the text.
    const struct {
        std::wstring path, extension, removed;
        bool hadExtension;
    } cases[] = {
        {L"archive.tar.gz", L"gz", L"archive.tar", true},
        {L"/dir.d/file", L"", L"/dir.d/file", false},
        {L".profile", L"", L".profile", false},
        {L"name.", L"", L"name", true},
        {L"", L"", L"", true},
        {L"/home/u/.config", L"config", L"/home/u/", true}, // only the text's first character is spared
        {L"/data/photo.PNG", L"PNG", L"/data/photo", true},
        {L"noext", L"", L"noext", false},
        {L"a.b/", L"", L"a.b/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.path.c_str() << '"');
        EXPECT_EQ(GetFileExtension(c.path), c.extension);
        std::wstring path = c.path;
        // True does not promise an extension with text in it: "name." loses its dot and gives
        // true, though its extension is empty.
        EXPECT_EQ(RemoveExtension(path), c.hadExtension);
        EXPECT_EQ(path, c.removed);
    }
}

TEST(PathNames, WideAndFileSystemPathsConvertWithoutThrowing)
{
    const std::wstring text = L"/tmp/caf\u00E9/\U0001F510.txt";
    const auto path = WideToPath(text);
    EXPECT_EQ(path.native(), "/tmp/caf\xC3\xA9/\xF0\x9F\x94\x90.txt");
    // The way back works for valid UTF-8 only: the byte FF below becomes U+FFFD, from which the
    // file name cannot be recovered.
    EXPECT_EQ(PathToWide(path), text);
    // A file name that is not UTF-8 still gives a text.
    EXPECT_EQ(PathToWide(std::filesystem::path("/tmp/a\xFF")), L"/tmp/a\uFFFD");
}

TEST(PathNames, ProgramPathIsThisTestProgram)
{
    const auto program = GetProgramFilePath();
    ASSERT_TRUE(program.is_absolute());
    char buffer[4096] = {};
    // readlink does not end its text with a zero; the cleared buffer and the byte held back do
    // that.
    ASSERT_GT(readlink("/proc/self/exe", buffer, sizeof buffer - 1), 0);
    EXPECT_EQ(program, std::filesystem::path(buffer));
    EXPECT_EQ(std::filesystem::canonical(program), std::filesystem::canonical("/proc/self/exe"));

    std::filesystem::path folder;
    GetProgramFolder(folder);
    EXPECT_EQ(folder, program.parent_path());
    EXPECT_NE(folder.native().back(), '/');
}
