/*
 * Checks the unpacking of zip archives into a new folder: good ones come out byte for byte, bad
 * ones are refused with a reason and a failure kind. Most archives are built at run time by the
 * zip tool or Python's zipfile, and one by the project's own writer, so bash, zip, unzip and
 * Python must be present. SafeUnzip needs a destination that doesn't exist yet, while CheckSafeZip
 * reports the entry names and the room needed. Tests work in scratch folders and often check what
 * is left there. One test replaces the free-space query and has to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/SafeUnzip.h"
#include "platform/ZipArchive.h"
#include "support/FileText.h"

namespace fs = std::filesystem;

namespace {

// The command is put in single quotes for bash, so it must hold none itself. Its output is thrown
// away and only the status comes back, zero for success.
int RunShell(const std::string& command)
{
    return std::system(("bash -c '" + command + "' >/dev/null 2>&1").c_str());
}

// Runs a Python script with `p` set to the archive path and zipfile imported.
void MakeWithPython(const fs::path& scratch, const fs::path& zip, const std::string& body)
{
    // The script stays in the scratch folder, so a test that counts the folder's contents has to
    // include it.
    const fs::path script = scratch / "make.py";
    WriteTextFile(script, "import os, sys, zipfile\np = sys.argv[1]\n" + body + "\n");
    ASSERT_EQ(0, RunShell(Python3() + " " + script.native() + " " + zip.native())) << body;
}

// lstat looks at a link itself rather than its target. If it fails, the zeroed struct yields 0
// after the failure is recorded.
mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(0, lstat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
}

// Lists one level, in the iterator's unspecified order, so callers check the count, emptiness or a
// single name.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    return names;
}

} // namespace

// Archives made by the zip tool and by Python unpack byte for byte into a
// folder only the user can enter.
TEST(SafeUnzip, UnpacksArchivesOfOtherToolsPrivately)
{
    CScratchFolder scratch("safe-unzip-good");
    const fs::path source = scratch / "source";
    WriteTextFile(source / "top.txt", "top level\n");
    // 131 is odd, so the bytes run through all 256 values before repeating. Zero and newline are
    // among them, which would expose text-mode or zero-terminated handling.
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 131) % 256);
    WriteTextFile(source / "sub" / "deeper" / "data.bin", binary);
    WriteTextFile(source / "sub" / "empty.txt", "");
    // Running inside the source folder makes the entry names relative, and the archive goes one
    // level up so that it doesn't include itself.
    ASSERT_EQ(0, RunShell("cd " + source.native() + " && zip -qrX ../tool.zip ."));

    const fs::path out = scratch / "out";
    std::string error;
    ASSERT_TRUE(SafeUnzip(scratch / "tool.zip", out, SafeUnzipLimits{}, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ("top level\n", ReadTextFile(out / "top.txt"));
    EXPECT_EQ(binary, ReadTextFile(out / "sub" / "deeper" / "data.bin"));
    EXPECT_EQ("", ReadTextFile(out / "sub" / "empty.txt"));
    EXPECT_EQ(0700u, ModeOf(out));
    EXPECT_EQ(0700u, ModeOf(out / "sub" / "deeper"));
    EXPECT_EQ(0u, ModeOf(out / "top.txt") & 077);
    // Nothing else beside the result: the private staging folder became it.
    EXPECT_EQ(3u, Names(scratch.Path()).size());

    // The doubled backslashes leave the escapes to Python, so the script stays plain ASCII while
    // the entry name holds two accented letters, read back below as their UTF-8 bytes.
    MakeWithPython(scratch.Path(), scratch / "py.zip",
                   "z = zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED)\n"
                   "z.writestr('\\u00e9t\\u00e9/1234', b'x' * 5000)\n"
                   "z.writestr('definition.json', '{}')\n"
                   "z.writestr('blanks.txt', b'-' * (8 << 20))\n"
                   "z.close()");
    // 8 MiB of one character pack a thousand to one, as a note of repeated
    // text does: within the sizes, it unpacks.
    ASSERT_TRUE(SafeUnzip(scratch / "py.zip", scratch / "py", SafeUnzipLimits{}, error)) << error;
    EXPECT_EQ(std::string(5000, 'x'), ReadTextFile(scratch / "py" / "\xc3\xa9t\xc3\xa9" / "1234"));
    EXPECT_EQ(std::string(8 << 20, '-'), ReadTextFile(scratch / "py" / "blanks.txt"));
    EXPECT_EQ("{}", ReadTextFile(scratch / "py" / "definition.json"));
}

// Every hostile or damaged archive is refused with a reason, and nothing of
// it is left: neither the destination nor a staging folder.
TEST(SafeUnzip, RefusesHostileArchivesAndLeavesNothing)
{
    struct Case {
        const char* label;
        const char* python; // writes the archive at p; empty: `shell` does
        const char* shell;  // run in the scratch folder; $Z is the archive
        SafeUnzipLimits limits;
        // Text that must occur in the error. The expected failure kind is looked up from it as
        // well.
        const char* reason;
    };
    // Each of these bounds is exceeded by a case below: 4 entries against 3, one entry of 1,001
    // bytes against 1,000, and two of 800 bytes, 1,600 together, against 1,500.
    SafeUnzipLimits few;
    few.maxEntries = 3;
    SafeUnzipLimits small;
    small.maxEntrySize = 1000;
    SafeUnzipLimits smallTotal;
    smallTotal.maxTotalSize = 1500;
    const auto one = [](const char* name) {
        return std::string("z = zipfile.ZipFile(p, 'w')\nz.writestr(") + name + ", 'x')\nz.close()";
    };
    // The cases keep only pointers into these texts, so the strings are named and declared first
    // to outlive the array.
    const std::string parent = one("'../x'");
    const std::string deepParent = one("'a/../../x'");
    const std::string absolute = one("'/tmp/x'");
    const std::string drive = one("'C:x'");
    // Four backslashes here are two in the script and one in the entry name, a\..\x.
    const std::string backslash = one("'a\\\\..\\\\x'");
    const std::string dot = one("'./x'");
    // The Unix mode sits in the upper 16 bits of external_attr, hence the shift: 0o120777 is a
    // symbolic link and 0o010644 a named pipe. The bomb has its unpacked size rewritten in both
    // headers, 22 bytes into the local one and 24 into the central one, so the two agree on 1,000.
    // The truncated archive loses 30 bytes, more than the 22 of its end record, so no end record
    // remains. The last case puts the good entry first, and that entry must not survive the
    // refusal of the second.
    const Case cases[] = {
        {"parent", parent.c_str(), "", {}, "outside"},
        {"deep parent", deepParent.c_str(), "", {}, "outside"},
        {"absolute", absolute.c_str(), "", {}, "outside"},
        {"drive", drive.c_str(), "", {}, "outside"},
        {"backslash", backslash.c_str(), "", {}, "outside"},
        {"dot", dot.c_str(), "", {}, "outside"},
        {"duplicate",
         "z = zipfile.ZipFile(p, 'w')\nz.writestr('a', '1')\nz.writestr('a', '2')\nz.close()",
         "",
         {},
         "twice"},
        {"case duplicate",
         "z = zipfile.ZipFile(p, 'w')\nz.writestr('Dir/A', '1')\nz.writestr('dir/a', '2')\nz.close()",
         "",
         {},
         "twice"},
        {"python link",
         "z = zipfile.ZipFile(p, 'w')\ni = zipfile.ZipInfo('link')\ni.create_system = 3\n"
         "i.external_attr = 0o120777 << 16\nz.writestr(i, '/etc/passwd')\nz.close()",
         "",
         {},
         "link"},
        {"tool link", "", "ln -s /etc/passwd link && zip -qy $Z link", {}, "link"},
        {"fifo",
         "z = zipfile.ZipFile(p, 'w')\ni = zipfile.ZipInfo('pipe')\ni.create_system = 3\n"
         "i.external_attr = 0o010644 << 16\nz.writestr(i, '')\nz.close()",
         "",
         {},
         "neither"},
        {"file then folder of that name",
         "z = zipfile.ZipFile(p, 'w')\nz.writestr('a', '1')\nz.writestr('a/b', '2')\nz.close()",
         "",
         {},
         "cannot be made"},
        {"too many entries", "z = zipfile.ZipFile(p, 'w')\nfor i in range(4): z.writestr(str(i), 'x')\nz.close()", "",
         few, "more than 3 entries"},
        {"entry too large", "z = zipfile.ZipFile(p, 'w')\nz.writestr('big', 'x' * 1001)\nz.close()", "", small,
         "larger than 1000"},
        {"total too large",
         "z = zipfile.ZipFile(p, 'w')\nz.writestr('1', 'x' * 800)\nz.writestr('2', 'y' * 800)\nz.close()", "",
         smallTotal, "more than 1500 bytes"},
        // 64 MiB of zeros that say they are 1,000 bytes: never more than
        // that is unpacked, against a bound of 1,000.
        {"bomb that hides its size",
         "z = zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED)\nz.writestr('zeros', bytes(64 << 20))\nz.close()\n"
         "d = bytearray(open(p, 'rb').read())\nimport struct\n"
         "for sig, at in ((b'PK\\3\\4', 22), (b'PK\\1\\2', 24)):\n"
         "    k = d.index(sig) + at\n"
         "    d[k:k + 4] = struct.pack('<I', 1000)\n"
         "open(p, 'wb').write(d)",
         "",
         small,
         "damaged"},
        {"bad crc",
         "z = zipfile.ZipFile(p, 'w')\nz.writestr('f', 'hello world')\nz.close()\n"
         "d = bytearray(open(p, 'rb').read())\nd[d.index(b'hello')] ^= 1\nopen(p, 'wb').write(d)",
         "",
         {},
         "damaged"},
        {"bad deflate stream",
         "z = zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED)\nz.writestr('f', b'abc' * 4000)\n"
         "z.close()\nd = bytearray(open(p, 'rb').read())\nfor k in range(40, 60): d[k] = 0xff\n"
         "open(p, 'wb').write(d)",
         "",
         {},
         "damaged"},
        {"enciphered", "", "echo secret > f && zip -q -P pw $Z f", {}, "enciphered"},
        {"not an archive", "open(p, 'w').write('<html>error</html>')", "", {}, "not a zip"},
        {"truncated",
         "z = zipfile.ZipFile(p, 'w')\nz.writestr('a', 'x' * 100)\nz.close()\n"
         "d = open(p, 'rb').read()\nopen(p, 'wb').write(d[:len(d) - 30])",
         "",
         {},
         "not a zip"},
        {"name longer than a file system takes",
         "z = zipfile.ZipFile(p, 'w')\nz.writestr('good', 'x')\nz.writestr('d/' + 'n' * 256, 'y')\nz.close()",
         "",
         {},
         "longer than this system takes"},
        {"second entry bad after a good one",
         "z = zipfile.ZipFile(p, 'w')\nz.writestr('good', 'x')\nz.writestr('../bad', 'y')\nz.close()",
         "",
         {},
         "outside"},
    };
    // Every python-made archive in one run: starting python costs more than
    // writing them all.
    CScratchFolder made("safe-unzip-made");
    std::string script;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Cases made by the shell are skipped but the index is kept, so 7.zip belongs to cases[7]
        // in the loop below.
        if (*cases[i].python == '\0')
            continue;
        const std::string name = "make" + std::to_string(i);
        std::string body = "    ";
        // Each body becomes a function with the parameter p, so four spaces follow every newline.
        // The names a body sets stay local to it.
        for (const char c : std::string(cases[i].python))
            body += c == '\n' ? std::string("\n    ") : std::string(1, c);
        script += "def " + name + "(p):\n" + body + "\n" + name + "(os.path.join(sys.argv[1], '" + std::to_string(i) +
                  ".zip'))\n";
    }
    // The folder stands where the archive's path would.
    MakeWithPython(made.Path(), made.Path(), script);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.label);
        CScratchFolder scratch("safe-unzip-bad");
        const fs::path zip = scratch / "in.zip";
        if (*test.python != '\0') {
            fs::copy_file(made / (std::to_string(i) + ".zip"), zip);
        } else {
            std::string command = test.shell;
            // $Z is replaced here as text, before bash sees it. A shell case without it would make
            // find return npos and replace throw.
            command.replace(command.find("$Z"), 2, zip.native());
            ASSERT_EQ(0, RunShell("cd " + scratch.Path().native() + " && " + command));
        }
        // The destination gets a parent of its own, because the scratch folder also holds the
        // archive and the files the shell made. Whatever turns up in here came from SafeUnzip.
        const fs::path outParent = scratch / "unpacked";
        fs::create_directories(outParent);
        std::string error;
        UnzipFailure failure = UnzipFailure::None;
        EXPECT_FALSE(SafeUnzip(zip, outParent / "out", test.limits, error, nullptr, &failure));
        EXPECT_NE(std::string::npos, error.find(test.reason)) << error;
        // The kind a person is told, by the reason.
        const std::pair<const char*, UnzipFailure> kinds[] = {
            {"outside", UnzipFailure::UnsafeEntry},
            {"twice", UnzipFailure::UnsafeEntry},
            {"link", UnzipFailure::UnsafeEntry},
            {"neither", UnzipFailure::UnsafeEntry},
            {"cannot be made", UnzipFailure::UnsafeEntry},
            {"longer", UnzipFailure::UnsafeEntry},
            {"entries", UnzipFailure::TooLarge},
            {"larger", UnzipFailure::TooLarge},
            {"bytes", UnzipFailure::TooLarge},
            {"damaged", UnzipFailure::Damaged},
            {"enciphered", UnzipFailure::Damaged},
            {"not a zip", UnzipFailure::NotZip},
        };
        // The first match wins: "more than 3 entries" is TooLarge through "entries". A new reason
        // that holds two of these texts takes the kind listed earlier.
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& entry) {
            return std::string(test.reason).find(entry.first) != std::string::npos;
        });
        ASSERT_NE(kind, std::end(kinds));
        EXPECT_EQ(failure, kind->second);
        EXPECT_TRUE(Names(outParent).empty());
        // An entry '../x' taken from out would land in the parent checked above; this looks one
        // level higher still.
        EXPECT_FALSE(fs::exists(scratch / "x"));
    }
}

// The room every entry declares is checked against the folder's free space
// before the first byte is written: a bomb that tells its size honestly
// (8 MiB of zeros in a few kilobytes) is refused against 4 MiB free.
TEST(SafeUnzip, RefusesAnArchiveBeyondTheFreeSpaceBeforeWritingAnything)
{
    CScratchFolder scratch("safe-unzip-room");
    const fs::path zip = scratch / "bomb.zip";
    MakeWithPython(scratch.Path(), zip,
                   "z = zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED)\n"
                   "z.writestr('Files/zeros', bytes(8 << 20))\nz.writestr('data', b'records')\nz.close()");
    // The query below refers to this variable, so setting it later changes the answer without
    // installing a new query.
    std::optional<std::uint64_t> free = 4 << 20;
    std::vector<std::string> seen; // what the folder held when its room was asked
    SetFreeSpaceQuery([&](const fs::path& folder) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            seen.push_back(entry.path().filename().native());
        return free;
    });
    std::string error;
    UnzipFailure failure = UnzipFailure::None;
    UnzipRoom room;
    EXPECT_FALSE(SafeUnzip(zip, scratch / "out", {}, error, nullptr, &failure, &room));
    EXPECT_EQ(failure, UnzipFailure::NoRoom);
    // 8,388,608 zeros and the 7 bytes of "records" make 8,388,615 declared, against 4,194,304
    // free.
    EXPECT_EQ(room.declared, (8u << 20) + 7);
    EXPECT_EQ(room.free, std::optional<std::uint64_t>(4 << 20));
    EXPECT_NE(error.find("4194304 bytes free"), std::string::npos) << error;
    // This has to stand before the CheckSafeZip calls. Those are given the scratch folder, which
    // already holds the archive and its script, and the query would record them if asked about it.
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(fs::exists(scratch / "out"));
    EXPECT_EQ(Names(scratch.Path()).size(), 2u); // the archive and its script
    std::vector<std::string> names;
    EXPECT_FALSE(CheckSafeZip(zip, scratch.Path(), {}, error, names, failure, room));
    EXPECT_EQ(failure, UnzipFailure::NoRoom);

    // With room, or none known: the entries taken, the top-level ones first.
    free = 64 << 20;
    ASSERT_TRUE(CheckSafeZip(zip, scratch.Path(), {}, error, names, failure, room)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"Files/zeros", "data"}));
    ASSERT_TRUE(SafeUnzip(zip, scratch / "data only", {}, error, nullptr, nullptr, nullptr,
                          [](const std::string& name) { return name == "data"; }))
        << error;
    EXPECT_EQ(Names(scratch / "data only"), std::vector<std::string>{"data"});
    free = std::nullopt;
    ASSERT_TRUE(SafeUnzip(zip, scratch / "all", {}, error)) << error;
    EXPECT_EQ(fs::file_size(scratch / "all" / "Files" / "zeros"), 8u << 20);
    // The installed query refers to locals of this test, so it has to go before they do. The next
    // line expects a value again, where that query would have given none.
    SetFreeSpaceQuery(nullptr);
    EXPECT_TRUE(FreeSpaceOf(scratch.Path()).has_value());
}

// More entries than the old end record can count (65,535) read whole, from
// Python's writer and from ours: a backup of a large vault holds one for
// every attached file.
TEST(SafeUnzip, ReadsArchivesOfMoreThan65535Entries)
{
    CScratchFolder scratch("safe-unzip-many");
    constexpr int kEntries = 70000;
    const fs::path python = scratch / "python.zip";
    MakeWithPython(scratch.Path(), python,
                   "z = zipfile.ZipFile(p, 'w')\nfor i in range(" + std::to_string(kEntries) +
                       "):\n    z.writestr('d%05d/' % i, b'')\nz.close()");
    const fs::path ours = scratch / "ours.zip";
    {
        CZipArchiveWriter writer(ours);
        ASSERT_EQ(writer.Open(), kZipOk);
        char name[16];
        for (int i = 0; i < kEntries; ++i) {
            std::snprintf(name, sizeof name, "d%05d/", i);
            ASSERT_EQ(writer.AddFolder(name), kZipOk);
        }
        ASSERT_EQ(writer.Commit(), kZipOk);
    }
    // The script exits with the truth of "count is not 70000". False is status 0, so the check
    // passes only when Python sees every entry.
    const std::string count = Python3() +
                              " -c \"import sys, zipfile; sys.exit(len(zipfile.ZipFile(sys.argv[1]).infolist()) != " +
                              std::to_string(kEntries) + ")\" ";
    EXPECT_EQ(std::system((count + ours.native()).c_str()), 0);
    EXPECT_EQ(RunShell("unzip -tq " + ours.native()), 0);
    SafeUnzipLimits limits;
    // Equal to the count, not above it: the bound itself is allowed.
    limits.maxEntries = kEntries;
    for (const fs::path& zip : {python, ours}) {
        SCOPED_TRACE(zip.filename().native());
        std::string error;
        std::vector<std::string> names;
        UnzipFailure failure = UnzipFailure::None;
        UnzipRoom room;
        EXPECT_TRUE(CheckSafeZip(zip, scratch.Path(), limits, error, names, failure, room)) << error;
        // 4096 for a block, 7 for the name and 16 more make 4,119 per folder, or 288,330,000 for
        // the whole archive.
        EXPECT_EQ(room.needed, std::uint64_t(kEntries) * (4096 + 7 + 16)) << "a block and a name each";
    }
}

TEST(SafeUnzip, RefusesAnExistingDestinationAndLeavesItAlone)
{
    CScratchFolder scratch("safe-unzip-existing");
    ASSERT_EQ(0, RunShell("cd " + scratch.Path().native() + " && echo new > f && zip -q in.zip f"));
    // The folder and its file have to exist before the call, and the different text shows whether
    // f was overwritten.
    WriteTextFile(scratch / "out" / "f", "old");
    std::string error;
    EXPECT_FALSE(SafeUnzip(scratch / "in.zip", scratch / "out", SafeUnzipLimits{}, error));
    EXPECT_NE(std::string::npos, error.find("exists"));
    EXPECT_EQ("old", ReadTextFile(scratch / "out" / "f"));
    // This destination is free, so the refusal comes from the missing archive, and the same error
    // string now has to carry the new reason.
    EXPECT_FALSE(SafeUnzip(scratch / "missing.zip", scratch / "other", SafeUnzipLimits{}, error));
    EXPECT_NE(std::string::npos, error.find("cannot be read"));
}
