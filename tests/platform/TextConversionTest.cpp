/*
 * Pins the conversions between wide text, UTF-8 and the ANSI code page to exact bytes, for valid
 * and for broken input. The ANSI functions take their code page from the program settings unless a
 * call names one. Those settings are shared by the process, so the tests rely on Windows-1252
 * being in force, and the last test puts back what it changed.
 */
#include <gtest/gtest.h>

#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"
#include "utility/AppUtility.h"

TEST(Utf8, RoundTripsEveryPlane)
{
    const std::wstring texts[] = {
        L"",
        L"plain ASCII",
        L"caf\u00E9 \u00FC\u00DF",
        L"\u65E5\u672C\u8A9E \u20AC",
        std::wstring(L"emoji ") + wchar_t(0x1F510) + L" and " + wchar_t(0x10FFFF),
    };
    auto& utility = CAppUtility::GetInstance();
    for (const auto& text : texts)
        EXPECT_EQ(utility.Utf8ToWide(utility.WideToUtf8(text)), text);

    EXPECT_EQ(utility.WideToUtf8(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(utility.WideToUtf8(L"\u20AC"), "\xE2\x82\xAC");
    // One wchar_t holds the whole code point, which relies on the 32-bit wchar_t of Linux.
    EXPECT_EQ(utility.WideToUtf8(std::wstring(1, wchar_t(0x1F510))), "\xF0\x9F\x94\x90");
}

TEST(Utf8, InvalidInputBecomesReplacementCharacters)
{
    // The number of replacements matters. A cut-off start that could still have become valid gives
    // one, so E2 82 gives one. In ED A0 80 the A0 may not follow ED, so each of the three bytes
    // gives its own.
    const std::wstring R(1, L'\uFFFD');
    const struct {
        const char* bytes;
        std::wstring expected;
    } cases[] = {
        {"\x80", R},                            // lone continuation byte
        {"a\xFF" "b", L"a" + R + L"b"},          // byte never valid
        {"\xC3", R},                            // truncated at the end
        {"\xC3(", R + L"("},                    // truncated before ASCII
        {"\xC0\xAF", R + R},                    // overlong form
        {"\xE0\x80\xAF", R + R + R},            // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},            // encoded surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},    // beyond U+10FFFF
        {"\xE2\x82", R},                        // maximal subpart is one replacement
        {"\xF0\x9F\x94" "x", R + L"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Utf8ToWide(c.bytes), c.expected);
    }
    // A lone surrogate in a wide text is not encodable either.
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(AnsiCodePage, Windows1252IsTheDefault)
{
    EXPECT_EQ(GetProgramSettings()->ansiCodePage, AnsiCodePage::Windows1252);
    const struct {
        std::wstring wide;
        std::string ansi;
    } cases[] = {
        {L"abc", "abc"},
        {L"caf\u00E9", "caf\xE9"},
        {L"\u20AC\u2122\u0152\u0178", "\x80\x99\x8C\x9F"},
        {L"\u00A0\u00FF", "\xA0\xFF"},
        {L"\u0101\u65E5", "??"}, // no mapping
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToAnsi(c.wide), c.ansi);
        // This works because a question mark stands in the table only where a character has no
        // mapping.
        EXPECT_EQ(IsRepresentableInAnsi(c.wide), c.ansi.find('?') == std::string::npos);
    }
    EXPECT_EQ(AnsiToWide("caf\xE9 \x80"), L"caf\u00E9 \u20AC");
    EXPECT_EQ(AnsiToWide("\x81\x8D"), L"\u0081\u008D"); // unassigned bytes keep their value
    // Starts at 1, so the zero byte is not covered.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, char(b));
        EXPECT_EQ(WideToAnsi(AnsiToWide(byte)), byte) << b;
    }
}

TEST(AnsiCodePage, PasswordsThatWouldCollideAreDetected)
{
    // Both become "??" in Windows-1252 and would key the same cipher.
    EXPECT_EQ(WideToAnsi(L"\u65E5\u672C"), WideToAnsi(L"\u0101\u0102"));
    EXPECT_FALSE(IsRepresentableInAnsi(L"\u65E5\u672C"));
    // A typed question mark is a real character, so looking for one in the converted text would
    // not be a valid test.
    EXPECT_TRUE(IsRepresentableInAnsi(L"a literal ?"));
    EXPECT_TRUE(IsRepresentableInAnsi(L"\u65E5", AnsiCodePage::Utf8));
    EXPECT_FALSE(IsRepresentableInAnsi(L"\u20AC", AnsiCodePage::Latin1));
}

TEST(AnsiCodePage, FollowsTheProgramSetting)
{
    ProgramSettings settings = *GetProgramSettings();
    // Kept for the end: later tests in this process expect the earlier code page.
    const ProgramSettings saved = settings;
    settings.ansiCodePage = AnsiCodePage::Utf8;
    SetProgramSettings(settings);
    EXPECT_EQ(WideToAnsi(L"\u65E5"), "\xE6\x97\xA5");
    SetProgramSettings(saved);
    EXPECT_EQ(WideToAnsi(L"\u65E5"), "?");
}
