/*
 * Tests the reader for the old archive format, from single strings and counts up to tagged
 * objects, and the functions that work on an item's image. Input comes either from CArchiveWriter,
 * which can write a value in a chosen form, or from hex strings written by hand, which also hold
 * broken data. CLegacyArchive keeps state between calls: a read moves it forward, the first error
 * ends further reading, and an object can be referred to only after BindObject. The image tests
 * need no archive and work on plain bytes.
 */
#include <gtest/gtest.h>

#include "storage/LegacyArchive.h"
#include "storage/LegacyArchiveWriter.h"
#include "storage/LegacyImage.h"
#include "support/Hex.h"

// Inside the namespace, so that its item classes do not meet the current ones.
namespace TWKDB7 {
using legacytest::CArchiveWriter;

namespace {

// The position in this list is the classId the archive reports: 0 for CRecord, 1 for CTypeItem. A
// name not listed here is an unknown class.
const std::vector<std::string> kClasses = {"CRecord", "CTypeItem"};

// Reads one string and checks that return value and error agree: success goes with None alone. The
// text is returned either way, so callers that expect an error ignore it.
std::wstring ReadOneString(const std::vector<std::uint8_t>& bytes, ArchiveError expected = ArchiveError::None)
{
    CLegacyArchive archive(bytes, kClasses);
    std::wstring text;
    const bool ok = archive.ReadString(text);
    EXPECT_EQ(ok, expected == ArchiveError::None);
    EXPECT_EQ(archive.Error(), expected);
    return text;
}

} // namespace

TEST(LegacyArchive, StringsInEveryLengthForm)
{
    using Form = CArchiveWriter::LengthForm;
    // For abc the length is written as 03, as FF 03 00 or as FF FF FF 03 00 00 00. The reader must
    // accept the long forms for short texts too.
    for (const Form form : {Form::Shortest, Form::Word, Form::DWord}) {
        SCOPED_TRACE(int(form));
        CArchiveWriter narrow;
        narrow.String("abc", form);
        EXPECT_EQ(ReadOneString(narrow.data), L"abc");
        CArchiveWriter wide;
        wide.WideString(u"h\u00E9!", form);
        EXPECT_EQ(ReadOneString(wide.data), L"h\u00E9!");
    }
    CArchiveWriter longer;
    // 70000 does not fit in 16 bits, so the shortest form that can hold it is the 32-bit one.
    longer.String(std::string(70000, 'x'));
    EXPECT_EQ(ReadOneString(longer.data), std::wstring(70000, L'x'));

    // Hand-made bytes, so the writer is not only checked against itself.
    const struct {
        // Numbers are stored low byte first. FFFEFF0268006900 is the wide mark FF FE FF, the
        // length 2, then the units 0068 and 0069.
        const char* hex;
        // The pair D83D DD10 must become the single character 1F510: 3D shifted left by ten bits,
        // plus 110, plus 10000, all in hex. That needs a wchar_t wider than 16 bits.
        std::wstring text;
    } cases[] = {
        {"00", L""},
        {"03616263", L"abc"},
        {"FF0300616263", L"abc"},
        {"FFFFFF03000000616263", L"abc"},
        {"FFFEFF0268006900", L"hi"},
        {"FFFEFFFF020068006900", L"hi"},
        {"0280E9", L"\u20AC\u00E9"},                             // Windows-1252
        {"FFFEFF023DD810DD", std::wstring(1, wchar_t(0x1F510))}, // surrogate pair
        {"FFFEFF0100D8", L"\uFFFD"},                             // lone surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(ReadOneString(FromHex(c.hex)), c.text);
    }
}

TEST(LegacyArchive, LengthsAndCountsBeyondTheDataFailWithoutAllocating)
{
    const struct {
        const char* hex;
        // Truncated means the length itself is cut off; BadLength means it was read but cannot be
        // met. 05616263 asks for five bytes and has three.
        ArchiveError error;
    } strings[] = {
        {"", ArchiveError::Truncated},
        {"05616263", ArchiveError::BadLength},
        {"FF", ArchiveError::Truncated},
        {"FFFFFFFFFFFF7F", ArchiveError::BadLength}, // 2 GB promised, nothing there
        {"FFFFFFFFFFFFFF", ArchiveError::BadLength}, // the 64-bit escape
        {"FFFEFF0341", ArchiveError::BadLength},     // 3 wide characters, 1 byte
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.hex);
        ReadOneString(FromHex(c.hex), c.error);
    }

    // The escape FFFF is followed by the count 4294967295, with two bytes left. At 2 bytes an item
    // that cannot fit, so the count is refused before a caller could reserve room for it.
    const auto huge = FromHex("FFFFFFFFFFFF0000");
    CLegacyArchive counts(huge, kClasses);
    std::uint32_t count = 0;
    EXPECT_FALSE(counts.ReadCount(count, 2));
    EXPECT_EQ(counts.Error(), ArchiveError::BadLength);

    // The escape and the count 2 take six bytes and four remain, exactly enough for two items of 2
    // bytes, so the limit is inclusive.
    const auto two = FromHex("FFFF020000000000AAAA");
    CLegacyArchive fits(two, kClasses);
    EXPECT_TRUE(fits.ReadCount(count, 2));
    EXPECT_EQ(count, 2u);
    std::uint8_t byte = 0;
    EXPECT_TRUE(fits.ReadU8(byte));

    // The first failure sticks, with where it happened.
    const auto short2 = FromHex("0102");
    // One byte is read, then four are asked for with one left. The next ReadU8 fails although its
    // byte is there, and the offset stays at 1, where the failed read began.
    CLegacyArchive sticky(short2, kClasses);
    std::uint32_t word = 0;
    EXPECT_TRUE(sticky.ReadU8(byte));
    EXPECT_FALSE(sticky.ReadU32(word));
    EXPECT_FALSE(sticky.ReadU8(byte));
    EXPECT_EQ(sticky.Error(), ArchiveError::Truncated);
    EXPECT_EQ(sticky.FailureOffset(), 1u);
}

TEST(LegacyArchive, ObjectEntriesNumberClassesAndObjectsTogether)
{
    CArchiveWriter w;
    // Classes and objects draw from one counter that starts at 1. Each tag that opens a new object
    // needs a NextObjectIndex after it, or the writer's numbers fall behind the reader's.
    const std::uint32_t recordClass = w.NewClassTag("CRecord", 7); // 1
    const std::uint32_t first = w.NextObjectIndex();               // 2
    w.ClassTag(recordClass);
    const std::uint32_t second = w.NextObjectIndex(); // 3
    w.ObjectTag(first);
    w.NullTag();
    const std::uint32_t typeClass = w.NewClassTag("CTypeItem", 9); // 4
    const std::uint32_t third = w.NextObjectIndex();               // 5
    // From here the 32-bit tag form is used, which the reader must accept for small numbers too.
    w.ClassTag(recordClass, true);
    const std::uint32_t fourth = w.NextObjectIndex(); // 6
    w.ObjectTag(second, true);
    ASSERT_EQ(typeClass, 4u);

    CLegacyArchive archive(w.data, kClasses);
    CLegacyArchive::ObjectEntry e;
    auto next = [&] {
        EXPECT_TRUE(archive.ReadObjectEntry(e));
        return e;
    };
    next();
    EXPECT_EQ(e.kind, CLegacyArchive::EntryKind::NewObject);
    EXPECT_EQ(e.classId, 0u);
    EXPECT_EQ(e.schema, 7);
    EXPECT_EQ(e.index, first);
    // Ties the index to a number chosen by the caller. A later reference gives back that number
    // and not the index, so index 2 comes back as 100.
    archive.BindObject(e.index, 100);
    next();
    EXPECT_EQ(e.kind, CLegacyArchive::EntryKind::NewObject);
    // A short class tag carries no schema; the 7 is remembered from the first entry of the class.
    EXPECT_EQ(e.schema, 7);
    EXPECT_EQ(e.index, second);
    archive.BindObject(e.index, 101);
    next();
    EXPECT_EQ(e.kind, CLegacyArchive::EntryKind::Existing);
    EXPECT_EQ(e.object, 100u);
    next();
    EXPECT_EQ(e.kind, CLegacyArchive::EntryKind::Null);
    next();
    EXPECT_EQ(e.classId, 1u);
    EXPECT_EQ(e.schema, 9);
    EXPECT_EQ(e.index, third);
    archive.BindObject(e.index, 102);
    next();
    EXPECT_EQ(e.classId, 0u);
    EXPECT_EQ(e.index, fourth);
    archive.BindObject(e.index, 103);
    next();
    EXPECT_EQ(e.kind, CLegacyArchive::EntryKind::Existing);
    EXPECT_EQ(e.object, 101u);
    // Nothing left over shows that the entries together took exactly the bytes written for them.
    EXPECT_EQ(archive.Remaining(), 0u);
}

TEST(LegacyArchive, BadTagsAndClassNamesFail)
{
    // Each archive starts with one class (index 1) and its object (index 2).
    const struct {
        const char* name;
        // Tags are 16 bits, low byte first, and the top bit marks a class. So 0100 refers to
        // object 1, which is the class, and 0280 to class 2, which is the object. FF7F announces a
        // 32-bit number, here 16.
        std::string tail; // hex after the first object
        // The name of 64 bytes is there in full, so its length is what fails, while the short name
        // promises seven bytes and has two.
        ArchiveError error;
    } cases[] = {
        {"reference to a class", "0100", ArchiveError::BadIndex},
        {"reference past the end", "0300", ArchiveError::BadIndex},
        {"big reference past the end", "FF7F10000000", ArchiveError::BadIndex},
        {"class tag naming an object", "0280", ArchiveError::BadIndex},
        {"class tag zero", "0080", ArchiveError::BadIndex},
        {"class tag past the end", "0580", ArchiveError::BadIndex},
        {"unknown class",
         "FFFF0100"
         "0500"
         "434E6F7465",
         ArchiveError::UnknownClass},
        {"class name of 64",
         "FFFF0100"
         "4000" +
             std::string(128, '4'),
         ArchiveError::BadClassName},
        {"class name cut short",
         "FFFF0100"
         "0700"
         "4352",
         ArchiveError::BadLength},
        {"tag cut short", "FF", ArchiveError::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CArchiveWriter w;
        w.NewClassTag("CRecord", 9);
        const std::vector<std::uint8_t> tail = FromHex(c.tail);
        w.Raw(tail);
        CLegacyArchive archive(w.data, kClasses);
        CLegacyArchive::ObjectEntry e;
        ASSERT_TRUE(archive.ReadObjectEntry(e));
        // With the first object bound, an unbound index cannot be the cause, so the error comes
        // from the tail.
        archive.BindObject(e.index, 0);
        EXPECT_FALSE(archive.ReadObjectEntry(e));
        EXPECT_EQ(archive.Error(), c.error);
    }

    // An object cannot be named before its index is bound.
    CArchiveWriter w;
    w.NewClassTag("CRecord", 9);
    w.ObjectTag(2);
    CLegacyArchive archive(w.data, kClasses);
    CLegacyArchive::ObjectEntry e;
    ASSERT_TRUE(archive.ReadObjectEntry(e));
    EXPECT_FALSE(archive.ReadObjectEntry(e));
    EXPECT_EQ(archive.Error(), ArchiveError::BadIndex);
}

TEST(LegacyImage, CheckWordIsTheCcittCrc)
{
    const std::string text = "123456789";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // Published check values of CRC-16/XMODEM and CRC-16/CCITT-FALSE, and
    // Python's binascii.crc_hqx(b"123456789", 1259).
    EXPECT_EQ(Crc16Ccitt(bytes, 0), 0x31C3);
    EXPECT_EQ(Crc16Ccitt(bytes, 0xFFFF), 0x29B1);
    EXPECT_EQ(Crc16Ccitt(bytes, 1259), 0x0BBA);

    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        const auto image = SeededBytes(seed, seed * 7);
        // The writer works out the word bit by bit without calling the function under test, so the
        // two can check each other.
        EXPECT_EQ(ComputeImageCheckWord(image), legacytest::ReferenceCheckWord(image)) << seed;
    }
}

TEST(LegacyImage, EncipheredLengthCountsIn16Bits)
{
    const struct {
        // The result is length minus start, cut to 16 bits, then rounded down to a multiple of 8.
        // 65536 + 42 leaves 65556, which becomes 20 and then 16; 65536 + 22 leaves 65536, which
        // becomes 0.
        std::size_t length;
        std::size_t start;
        std::size_t enciphered;
    } cases[] = {
        {0, 22, 0},   {22, 22, 0},         {29, 22, 0},          {30, 22, 8},
        {45, 22, 16}, {65536 + 22, 22, 0}, {65536 + 42, 22, 16}, {65535 + 22, 22, 65528},
        {6, 6, 0},    {14, 6, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncipheredLength(c.length, c.start), c.enciphered) << c.length;
}

TEST(LegacyImage, TextsReadAsTheOldLibraryDid)
{
    const struct {
        // An LF gains a CR only if none stands before it, and a lone CR stays as it is.
        std::string stored;
        std::string notes;
    } lineEnds[] = {
        {"a\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}, {"a\rb", "a\rb"}, {"a\r\nb", "a\r\nb"}, {"", ""},
    };
    for (const auto& c : lineEnds)
        EXPECT_EQ(NotesFromImage(c.stored), c.notes);

    const struct {
        // Blanks are skipped before the sign but not after it, so "- 5" gives 0. Digits count up
        // to the first other character, and a value out of range stops at the nearest 32-bit
        // limit.
        std::string text;
        std::int32_t value;
    } numbers[] = {
        {"42", 42},
        {"  \t7", 7},
        {"-13", -13},
        {"+8x9", 8},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(ParseLegacyNumber(c.text), c.value) << c.text;

    // Reads past the end see zeros; a text without its zero byte ends with the image.
    const std::vector<std::uint8_t> image = {'a', 'b', 0, 'c', 'd'};
    CImageCursor cursor(image);
    EXPECT_EQ(cursor.ReadText(), "ab");
    EXPECT_EQ(cursor.ReadText(), "cd");
    EXPECT_EQ(cursor.ReadText(), "");
    // The byte at 4 is d, hex 64, and the missing low byte counts as zero.
    EXPECT_EQ(cursor.BigEndian16At(4), 0x6400);
    EXPECT_EQ(cursor.BigEndian16At(100), 0);
}

} // namespace TWKDB7
