/*
 * Checks the field and line routines that text exports are written and read with, on plain strings
 * in memory. A reader takes a text and a start offset and returns the offset where the next read
 * begins. A wrong offset would shift the fields after it, so the tests check offsets as closely as
 * values. The writers append to a caller's string, and their output is read back to show that both
 * halves agree. The last test covers the key bytes derived from an export password.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <string>
#include <vector>

#include "exchange/TextExport.h"
#include "exchange/TextFields.h"
#include "items/Sha256.h"

namespace {

// Feeds the returned position into the next ReadCsvField call until AtLineEnd, so "a,b\r\nc" gives
// two fields and leaves the c alone. The loop ends only if ReadCsvField moves forward whenever
// AtLineEnd is false.
std::vector<std::string> ReadFieldsOfLine(std::string_view text)
{
    std::vector<std::string> fields;
    std::size_t pos = 0;
    while (!AtLineEnd(text, pos)) {
        std::string field;
        pos = ReadCsvField(text, pos, field);
        fields.push_back(field);
    }
    return fields;
}

TEST(TextFieldsTest, CsvFieldsReadAsWritten)
{
    struct Case {
        std::string text;
        std::vector<std::string> fields;
    };
    // A vertical tab stands for a line break inside an unquoted value and reads as CR LF. A real
    // line break ends the record unless it lies between quotes.
    const Case cases[] = {
        {"a,b", {"a", "b"}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"a,,b", {"a", "", "b"}},
        {"a,b\r\nc", {"a", "b"}},
        {"x\vy,z", {"x\r\ny", "z"}},
        // A line break at the start of a value survives.
        {"\vnote", {"\r\nnote"}},
        // Leading spaces are lost: the format cannot tell them from padding.
        {"  lead", {"lead"}},
        // Characters after a closing quote join the field.
        {"\"ab\"cd,e", {"abcd", "e"}},
        // Text ending inside or right after quotes.
        {"\"open", {"open"}},
        {"\"\"\"\"", {"\""}},
        {"\"\"", {""}},
        {"\"quoted, over\r\nlines\",z", {"quoted, over\r\nlines", "z"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadFieldsOfLine(c.text), c.fields) << c.text;

    // An empty field between commas ends after the second comma.
    std::string field;
    EXPECT_EQ(ReadCsvField(",b", 0, field), 1u);
    EXPECT_EQ(field, "");
}

TEST(TextFieldsTest, QuotingReadsBackTheSameTextWithLineBreaksAsCrLf)
{
    struct Case {
        std::string value;
        std::string written;
        std::string readBack;
    };
    // CR LF, a lone CR and a lone LF are all written as one vertical tab and read back as CR LF,
    // which is why the value read back has its own column. A comma or a quote brings quotes around
    // the value.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"a,b", "\"a,b\"", "a,b"},
        {"5\" disk", "\"5\"\" disk\"", "5\" disk"},
        {"l1\r\nl2", "l1\vl2", "l1\r\nl2"},
        {"l1\nl2\rl3", "l1\vl2\vl3", "l1\r\nl2\r\nl3"},
        {"\n\nx", "\v\vx", "\r\n\r\nx"},
        {"ends in quote\"", "\"ends in quote\"\"\"", "ends in quote\""},
        {"", "", ""},
        {"Zürich, café", "\"Zürich, café\"", "Zürich, café"},
    };
    for (const auto& c : cases) {
        std::string out;
        QuoteCsvField(c.value, out);
        EXPECT_EQ(out, c.written) << c.value;
        // The extra field shows that the value ends where the reader expects: an unbalanced quote
        // would swallow ",next".
        out += ",next";
        EXPECT_EQ(ReadFieldsOfLine(out), (std::vector<std::string>{c.readBack, "next"})) << c.value;
    }
}

TEST(TextFieldsTest, NextLineTakesEveryLineEndPairAsOneAndSkipsBlankLines)
{
    const std::string separators[] = {"\r",   "\n",     "\r\n",   "\n\r",     "\n\n",
                                      "\r\r", "\r\r\n", "\n\r\n", "\r\n\r\n", "\r\n\r\n\r\n"};
    for (const auto& separator : separators) {
        const std::string text = "first" + separator + "second" + separator;
        std::string line;
        std::size_t pos = ReadNextLine(text, 0, line, 100);
        EXPECT_EQ(line, "first");
        pos = ReadNextLine(text, pos, line, 100);
        EXPECT_EQ(line, "second") << "separator of " << separator.size();
        pos = ReadNextLine(text, pos, line, 100);
        EXPECT_EQ(line, "");
        EXPECT_EQ(pos, text.size());
    }

    std::string line;
    const std::string text = "0123456789\r\nnext";
    // The limit of 4 cuts the stored text, not the reading: the position still passes ten digits
    // and CR LF, 10 + 2 = 12.
    const std::size_t pos = ReadNextLine(text, 0, line, 4);
    EXPECT_EQ(line, "0123");
    EXPECT_EQ(pos, 12u);
}

TEST(TextFieldsTest, NumberFlagAndCharacterFields)
{
    struct Case {
        std::string text;
        int number;
        bool flag;
        char character;
    };
    // The first letter decides the flag, and just a capital T sets it. A number too large for int
    // stops at 2147483647.
    const Case cases[] = {
        {"42,", 42, false, '4'}, {" -7x,", -7, false, '-'},
        {"T,", 0, true, 'T'},    {"F", 0, false, 'F'},
        {",", 0, false, '\0'},   {"65535,", 65535, false, '6'},
        {"+3", 3, false, '+'},   {"99999999999,", 2147483647, false, '9'},
        {"True,", 0, true, 'T'}, {"t,", 0, false, 't'},
    };
    for (const auto& c : cases) {
        // The number and the character start from values no case expects, so an empty field must
        // really write 0 and '\0'.
        int number = -1;
        bool flag = false;
        char character = 'x';
        const std::size_t afterNumber = ReadIntField(c.text, 0, number);
        EXPECT_EQ(ReadFlagField(c.text, 0, flag), afterNumber);
        EXPECT_EQ(ReadCharField(c.text, 0, character), afterNumber);
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(flag, c.flag) << c.text;
        EXPECT_EQ(character, c.character) << c.text;
    }
}

TEST(TextFieldsTest, HexadecimalBytes)
{
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes;
        std::size_t end;
    };
    // Lowercase letters are not digits here. The character that ends the run is passed too: "\r\n
    // FF,00" ends at 7, after four skipped characters, two digits and the comma. The odd last
    // digit of "ABC" is dropped.
    const Case cases[] = {
        {"0A1B", {0x0A, 0x1B}, 4},
        {"0a1b", {}, 2},
        {"a0", {}, 1},
        {"ABC", {0xAB}, 3},
        {"\r\n  FF,00", {0xFF}, 7},
        {"", {}, 0},
        {"00FF7E80 rest", {0x00, 0xFF, 0x7E, 0x80}, 9},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(HexDecodeBytes(c.text, 0, bytes), c.end) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }

    std::vector<std::uint8_t> bytes;
    HexDecodeBytes("0102030405", 0, bytes, 2);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2}));

    const std::uint8_t all[] = {0x00, 0x09, 0x7F, 0xA5, 0xFF};
    std::string hex;
    HexEncodeBytes(hex, all, sizeof all, true);
    EXPECT_EQ(hex, "00097FA5FF,");
    // The vector still holds {1, 2} here, so equality with the five new values shows that decoding
    // replaces old content.
    HexDecodeBytes(hex, 0, bytes);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(all, all + sizeof all));
}

TEST(TextFieldsTest, TextBufferAndPrefix)
{
    EXPECT_TRUE(IsTextBuffer("tab\tlf\nvt\vff\fcr\r\x1d high \xc3\xa9"));
    EXPECT_TRUE(IsTextBuffer(""));
    for (const char c : {'\0', '\x01', '\x08', '\x0e', '\x1c', '\x1e', '\x1f'})
        EXPECT_FALSE(IsTextBuffer(std::string("ab") + c)) << int(c);

    EXPECT_TRUE(StartsWith("Tarnwick", 8, "Tarn"));
    // Three characters cannot hold a prefix of four. In the next call the string ends before its
    // stated length of 10, which must not match either.
    EXPECT_FALSE(StartsWith("Tarnwick", 3, "Tarn"));
    EXPECT_FALSE(StartsWith("Tar", 10, "Tarn"));
    EXPECT_FALSE(StartsWith("tarnwick", 8, "Tarn"));

    std::string out;
    AppendFlag(out, true, true);
    AppendDecimal(out, static_cast<std::uint16_t>(-1), true);
    AppendDecimal(out, 0, false);
    AppendChar(out, ';');
    AppendText(out, "end");
    EXPECT_EQ(out, "T,65535,0;end");
}

TEST(TextFieldsTest, SkippingRoutines)
{
    // The x is at 5, line break characters at 6 to 8, a space at 9 and y at 10.
    const std::string text = " \t\r\n x\r\n\n y";
    EXPECT_EQ(SkipSpaces(text, 0, true), 2u);
    EXPECT_EQ(SkipSpaces(text, 0, false), 5u);
    EXPECT_EQ(SkipLineBreaks(text, 2), 4u);
    EXPECT_EQ(SkipToNextLine(text, 5), 9u);
    EXPECT_EQ(SkipToNextLine(text, 10), text.size());
}

// New exports are keyed with an ASCII password's bytes or the digest of a
// longer text's whole UTF-8; older ones with the UTF-8 cut to the UTF-16
// length, which the import still tries.
TEST(TextFieldsTest, ExportKeysNewAndOlder)
{
    const auto digest = [](std::string_view utf8) {
        std::string key;
        const std::string hex = Sha256HexDigest(utf8);
        for (std::size_t i = 0; i < hex.size(); i += 2)
            key.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return key;
    };
    // Both keys agree for ASCII, where one byte matches one UTF-16 unit.
    const std::vector<std::tuple<std::wstring, std::string, std::string>> cases = {
        {L"plain ascii", "plain ascii", "plain ascii"},
        {L"\u00E9", digest("\xC3\xA9"), "\xC3"},                    // one unit: the first of two bytes
        {L"a\U0001D11E", digest("a\xF0\x9D\x84\x9E"), "a\xF0\x9D"}, // three units: "a" and two of four bytes
        {L"\u5BC6\u7801", digest("\xE5\xAF\x86\xE7\xA0\x81"), "\xE5\xAF"},
        {L"", "", ""},
    };
    for (const auto& [password, key, legacy] : cases) {
        EXPECT_EQ(TextExportKeyBytes(password), key);
        EXPECT_EQ(LegacyTextExportKeyBytes(password), legacy);
    }
}

} // namespace
