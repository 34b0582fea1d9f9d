/*
 * Checks how CIniDocument turns INI text into sections and keys, hands values back as wide text or
 * integers, and writes them out again. No case touches the disk: text goes in through Parse or a
 * document starts empty, SetString and SetStruct change it, and Serialize gives the text back.
 * Several cases parse what Serialize gave, which holds the reader and the writer to the same
 * rules. The tests build their own documents and share nothing, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/IniDocument.h"

namespace {

// The default is a text that none of the parsed values holds, so a missing key can be told from a
// key that is present but empty.
std::wstring Get(const CIniDocument& document, std::string_view key, std::wstring_view defaultText = L"<default>")
{
    return document.GetString("Preferences", key, defaultText);
}

} // namespace

TEST(IniDocument, NamesMatchIgnoringCaseAndBlanks)
{
    // Case and blanks here differ from the lookups below on purpose: "[ Other ]" is asked for as
    // "OTHER" and "  KEY05 " as "key05".
    const auto document = CIniDocument::Parse("[preferences]\n"
                                              "  KEY05 = 3 \n"
                                              "Key02=0000000000000035\n"
                                              "[ Other ]\n"
                                              "key05=9\n");
    EXPECT_EQ(document.GetInt("Preferences", "key05", -1), 3);
    // The leading zeros survive because the value is kept as text; only GetInt makes a number of
    // it.
    EXPECT_EQ(Get(document, "key02"), L"0000000000000035");
    EXPECT_EQ(document.GetInt("OTHER", "KEY05", -1), 9);
    // No parsed value is -1, so this result can only be the default.
    EXPECT_EQ(document.GetInt("Missing", "key05", -1), -1);
    EXPECT_EQ(document.GetInt("Preferences", "key06", -1), -1);
    EXPECT_TRUE(document.HasSection("other"));
}

TEST(IniDocument, FirstSectionAndFirstKeyWin)
{
    // A and a are the same section name, which leaves three candidates for k: 1, 2 and 3.
    const auto document = CIniDocument::Parse("[A]\nk=1\nk=2\n[a]\nk=3\nj=4\n");
    EXPECT_EQ(document.GetInt("A", "k", 0), 1);
    // A key only in the second copy of the section is not found.
    EXPECT_EQ(document.GetInt("A", "j", 0), 0);
}

TEST(IniDocument, TextReadingRules)
{
    const auto document = CIniDocument::Parse("[Preferences]\n"
                                              "empty=\n"
                                              "bare\n"
                                              "double=\"  spaced  \"\n"
                                              "single='x'\n"
                                              "one=\"\n"
                                              "inner=a\"b\"\n"
                                              "mixed=\"abc'\n"
                                              "equals=a=b\n");
    EXPECT_EQ(Get(document, "missing"), L"<default>");
    EXPECT_EQ(Get(document, "empty"), L"");
    // A line without an equals sign still counts as a key, with an empty value, so the default is
    // not used.
    EXPECT_EQ(Get(document, "bare"), L"");
    // One matching pair of quotes around the whole value is taken off, and the blanks inside it
    // stay.
    EXPECT_EQ(Get(document, "double"), L"  spaced  ");
    EXPECT_EQ(Get(document, "single"), L"x");
    // A single quote character has no partner, so it is text and not an empty quoted value.
    EXPECT_EQ(Get(document, "one"), L"\"");
    // The value starts with a letter, so the quote at its end closes nothing and stays.
    EXPECT_EQ(Get(document, "inner"), L"a\"b\"");
    EXPECT_EQ(Get(document, "mixed"), L"\"abc'");
    // Only the first equals sign splits the line; later ones belong to the value.
    EXPECT_EQ(Get(document, "equals"), L"a=b");
}

TEST(IniDocument, TextsAreCutToTheReadLimit)
{
    const std::string longValue(5000, 'x');
    const auto document = CIniDocument::Parse("[Preferences]\nk=" + longValue + "\n");
    // Without a fourth argument at most 259 characters come back; the next line raises the limit
    // to 4095.
    EXPECT_EQ(document.GetString("Preferences", "k", L"").size(), 259u);
    EXPECT_EQ(document.GetString("Preferences", "k", L"", 4095).size(), 4095u);
    // The limit holds for the default text too: 300 characters are cut to 259.
    EXPECT_EQ(document.GetString("Preferences", "missing", std::wstring(300, L'd')).size(), 259u);
}

TEST(IniDocument, IntegerReadingRules)
{
    // Reading takes a sign and the digits after it, then stops: "12abc" gives 12, and "0x10" gives
    // 0 because the x ends the digits. Text without leading digits gives 0 and not the default.
    // Numbers outside the range of int stop at its ends, so 2147483648 becomes 2147483647.
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42},
        {"-3", -3},
        {"+7", 7},
        {"  12  ", 12},
        {"12abc", 12},
        {"abc", 0},
        {"-", 0},
        {"\"5\"", 5},
        {"0x10", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
        {"99999999999999999999999", INT_MAX},
    };
    for (const auto& c : cases) {
        const auto document = CIniDocument::Parse(std::string("[S]\nk=") + c.value + "\n");
        // No case expects -77, so a value that wrongly fell back to the default would show.
        EXPECT_EQ(document.GetInt("S", "k", -77), c.expected) << c.value;
    }
    // Missing and empty values give the default.
    const auto document = CIniDocument::Parse("[S]\nempty=\nblank=   \nquotes=\"\"\n");
    EXPECT_EQ(document.GetInt("S", "empty", -77), -77);
    EXPECT_EQ(document.GetInt("S", "blank", -77), -77);
    // Once its quotes are taken off this value is empty, so it counts as empty like the two above.
    EXPECT_EQ(document.GetInt("S", "quotes", -77), -77);
    EXPECT_EQ(document.GetInt("S", "missing", -77), -77);
    // The first number is exactly the smallest 64-bit value and fits; the second is one more than
    // the largest and is held at that.
    EXPECT_EQ(CIniDocument::ParseLeadingInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(CIniDocument::ParseLeadingInt64("9223372036854775808"), INT64_MAX);
}

TEST(IniDocument, WriteReplacesInPlaceAndKeepsEverythingElse)
{
    const std::string original = "; written by hand\n"
                                 "[Preferences]\n"
                                 "KEY05 = 3\n"
                                 "something odd\n"
                                 "key10=10\n"
                                 "\n"
                                 "[Other]\n"
                                 "key05=9\n";
    auto document = CIniDocument::Parse(original);
    // The same key stands in [Other] with the value 9, so a write that ignored the section would
    // show there. Only the changed line loses the blanks around its equals sign: "KEY05 = 3"
    // becomes "KEY05=4".
    ASSERT_TRUE(document.SetString("Preferences", "key05", L"4"));
    // The stored spelling of the name stays; the line keeps its place.
    EXPECT_EQ(document.Serialize(), "; written by hand\n"
                                    "[Preferences]\n"
                                    "KEY05=4\n"
                                    "something odd\n"
                                    "key10=10\n"
                                    "\n"
                                    "[Other]\n"
                                    "key05=9\n");
}

TEST(IniDocument, WriteAppendsToItsSectionAndCreatesSections)
{
    auto document = CIniDocument::Parse("[Preferences]\r\nkey05=3\r\n\r\n[Other]\r\nx=1\r\n");
    // The new key goes straight after key05, ahead of the blank line, so the gap before [Other] is
    // kept.
    ASSERT_TRUE(document.SetString("preferences", "Key02", L"000000000000FFFF"));
    // A new section goes to the end, with a blank line put before it.
    ASSERT_TRUE(document.SetString("New", "a", L"b"));
    // Line ends follow the file.
    EXPECT_EQ(document.Serialize(), "[Preferences]\r\nkey05=3\r\nKey02=000000000000FFFF\r\n\r\n"
                                    "[Other]\r\nx=1\r\n\r\n[New]\r\na=b\r\n");

    // With no text to follow, the line end is \n, and the first section gets no blank line above
    // it.
    CIniDocument empty;
    ASSERT_TRUE(empty.SetString("Preferences", "key06", L"1"));
    EXPECT_EQ(empty.Serialize(), "[Preferences]\nkey06=1\n");

    // The header has no line end of its own; without one added, the key would end up on the
    // header's line.
    auto headerOnly = CIniDocument::Parse("[Preferences]");
    ASSERT_TRUE(headerOnly.SetString("Preferences", "k", L"v"));
    EXPECT_EQ(headerOnly.Serialize(), "[Preferences]\nk=v\n");
}

TEST(IniDocument, ValuesRoundTripWhateverTheyHold)
{
    // Reading takes off one outer pair of quotes, so a value that has its own pair must be written
    // in a way that lets that pair survive.
    const std::wstring values[] = {
        L"",     L"plain",    L"  leading", L"trailing  ",       L"\"quoted\"", L"'single'",    L"\"",
        L"\"\"", L"a=b;c[d]", L"\t",        L"caf\u00E9 \u20AC", L"''x'",       L"\" inner \"",
    };
    for (const auto& value : values) {
        CIniDocument document;
        ASSERT_TRUE(document.SetString("S", "k", value));
        const auto reread = CIniDocument::Parse(document.Serialize());
        // The default differs from every value in the list, so the empty value passes only if its
        // key was really written.
        EXPECT_EQ(reread.GetString("S", "k", L"<missing>"), value);
    }
}

TEST(IniDocument, AValueCannotAddLines)
{
    CIniDocument document;
    // Put into the text as it is, this value would read back as a second key and a second section.
    ASSERT_TRUE(document.SetString("Preferences", "key57", L"reply\r\nkey20=/elsewhere\n[Evil]\nx=1"));
    const auto reread = CIniDocument::Parse(document.Serialize());
    EXPECT_EQ(reread.GetString("Preferences", "key20", L"<missing>"), L"<missing>");
    EXPECT_FALSE(reread.HasSection("Evil"));
    // Each line end character becomes one blank: \r\n leaves two after "reply", a lone \n leaves
    // one.
    EXPECT_EQ(reread.GetString("Preferences", "key57", L""), L"reply  key20=/elsewhere [Evil] x=1");
}

TEST(IniDocument, CarriageReturnsEndLines)
{
    // Neither the doubled \r after 1 nor the lone \r at the end of the text may become part of a
    // value.
    const auto document = CIniDocument::Parse("[S]\na=1\r\r\nb=2\r");
    EXPECT_EQ(document.GetString("S", "a", L""), L"1");
    EXPECT_EQ(document.GetString("S", "b", L""), L"2");
    const std::string written = document.Serialize();
    EXPECT_EQ(written, "[S]\na=1\nb=2\n");
    // Text that was written once comes out the same after another round of reading and writing.
    EXPECT_EQ(CIniDocument::Parse(written).Serialize(), written);
}

TEST(IniDocument, RefusesNamesThatCannotBeWritten)
{
    CIniDocument document;
    EXPECT_FALSE(document.SetString("", "k", L"v"));
    EXPECT_FALSE(document.SetString("S", "", L"v"));
    // Such names would not read back as they were given: "a=b" would split at its own equals sign,
    // and "[k" would begin like a section header.
    EXPECT_FALSE(document.SetString("S", "a=b", L"v"));
    EXPECT_FALSE(document.SetString("S", "a\nb", L"v"));
    EXPECT_FALSE(document.SetString("S]x", "k", L"v"));
    EXPECT_FALSE(document.SetString("S", "[k", L"v"));
    EXPECT_FALSE(document.SetString("S", " k", L"v"));
    // A refused write leaves nothing behind, not even the header of the valid section S.
    EXPECT_EQ(document.Serialize(), "");
}

TEST(IniDocument, AnsiFilesReadAndBecomeUtf8)
{
    // "café €" in Windows-1252.
    auto document = CIniDocument::Parse("[S]\nname=caf\xE9 \x80\nx=1\n");
    // The byte E9 followed by a blank is not valid UTF-8, so the bytes are read as Windows-1252,
    // where 80 is the euro sign.
    EXPECT_EQ(document.GetString("S", "name", L""), L"caf\u00E9 \u20AC");
    // Setting x alone still changes the bytes of the name line, because the whole document is
    // written as UTF-8.
    ASSERT_TRUE(document.SetString("S", "x", L"2"));
    EXPECT_EQ(document.Serialize(), "[S]\nname=caf\xC3\xA9 \xE2\x82\xAC\nx=2\n");

    // The byte order mark does not hide the header behind it, and it is written back.
    const auto utf8 = CIniDocument::Parse("\xEF\xBB\xBF[S]\nname=caf\xC3\xA9\n");
    EXPECT_EQ(utf8.GetString("S", "name", L""), L"caf\u00E9");
    EXPECT_EQ(utf8.Serialize().substr(0, 3), "\xEF\xBB\xBF");
}

TEST(IniDocument, Utf8Validation)
{
    // The text holds characters of one, two, three and four bytes.
    EXPECT_TRUE(IsValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x90"));
    // E9 announces two more bytes, and none follow.
    EXPECT_FALSE(IsValidUtf8("\xE9"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));         // cut short
}

TEST(IniDocument, StructureFormHasAChecksum)
{
    const std::uint8_t bytes[] = {0x01, 0x02, 0xFF};
    // 0x01 + 0x02 + 0xFF = 0x102, modulo 256 = 0x02.
    EXPECT_EQ(CIniDocument::EncodeStruct(bytes), "0102FF02");
    // An empty block still has its checksum byte, the sum of nothing.
    EXPECT_EQ(CIniDocument::EncodeStruct({}), "00");

    // Small hexadecimal digits are read as well, though EncodeStruct writes capitals.
    const auto decoded = CIniDocument::DecodeStruct("0102ff02", 3);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<std::uint8_t>({0x01, 0x02, 0xFF}));

    EXPECT_FALSE(CIniDocument::DecodeStruct("0102FF03", 3));  // wrong sum
    // Three bytes and their checksum need exactly 2 * (3 + 1) = 8 digits.
    EXPECT_FALSE(CIniDocument::DecodeStruct("0102FF0", 3));   // too short
    EXPECT_FALSE(CIniDocument::DecodeStruct("0102FF020", 3)); // too long
    // This text is valid for three bytes; it fails only because four were asked for.
    EXPECT_FALSE(CIniDocument::DecodeStruct("0102FF02", 4));  // other size
    EXPECT_FALSE(CIniDocument::DecodeStruct("01G2FF02", 3));  // not hexadecimal

    CIniDocument document;
    ASSERT_TRUE(document.SetStruct("S", "font", bytes));
    EXPECT_EQ(CIniDocument::Parse(document.Serialize()).GetStruct("S", "font", 3), decoded);
    EXPECT_FALSE(document.GetStruct("S", "missing", 3));
}
