/*
 * Pins down how DetectImportFormat tells an import file's kind from its opening bytes and from the
 * number of bytes it may look at.
 */
#include <gtest/gtest.h>

#include <string>

#include "exchange/TextExport.h"

namespace {

TEST(FormatDetectionTest, KindFromTheFirstBytes)
{
    using namespace std::string_literals;
    // Holds std::string, not a char pointer, so that the texts with zero bytes keep them; the s
    // suffix on those literals does the same on the way in.
    struct Case {
        std::string text;
        int kind;
    };
    // The magic lines are matched with case, and an unlisted or incomplete version falls back to
    // kTwxOther. Control bytes outweigh a matching magic line: 0x1c after "Tarnwick Export File"
    // gives kNotText, whereas 0x1d, tab, vertical tab and form feed are accepted as text.
    const Case cases[] = {
        {"Tarnwick Export File\r\nLogins,a", ExportFormat::kCsv},
        {"Tarnwick tWX File -v1.0\r\nF\r\n", ExportFormat::kTwx1},
        {"Tarnwick tWX File -v2.0\r\n", ExportFormat::kTwx2},
        {"Tarnwick tWX File -v3.0\rF\r", ExportFormat::kTwx3},
        {"Tarnwick tWX File -v4.0", ExportFormat::kTwx4},
        {"Tarnwick tWX File -v9.9\r\n", ExportFormat::kTwxOther},
        {"Tarnwick tWX File -v3.", ExportFormat::kTwxOther}, // cut inside the magic line
        {"Tarnwick tWX File", ExportFormat::kTwxOther},
        {"Tarnwick sTWX File -v1.0\r\n", ExportFormat::kProtectedArchive},
        {"CryptInfo Export\n", ExportFormat::kCryptInfo},
        {"#Yaps Data\n", ExportFormat::kYaps},
        {"Mobile AM Export:\n", ExportFormat::kMobileAm},
        {"TARNWICK EXPORT FILE\r\n", ExportFormat::kUnknownText},
        {"tarnwick tWX File -v3.0\r\n", ExportFormat::kUnknownText},
        {"Logins,a,b,c\r\n", ExportFormat::kUnknownText},
        {"", ExportFormat::kUnknownText},
        {"T\0a\0r\0n\0"s, ExportFormat::kNotText}, // UTF-16
        {"\xff\xfeT\0"s, ExportFormat::kNotText},
        {"Tarnwick Export File\x1d", ExportFormat::kCsv},
        {"Tarnwick Export File\x1c", ExportFormat::kNotText},
        {"Tarnwick Export File\x1e", ExportFormat::kNotText},
        {"Tarnwick Export File\x1f", ExportFormat::kNotText},
        {"Tarnwick Export File\t\v\f", ExportFormat::kCsv},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectImportFormat(c.text, c.text.size()), c.kind) << c.text;
}

TEST(FormatDetectionTest, OnlyTheGivenLengthCounts)
{
    const std::string text = "Tarnwick tWX File -v3.0\r\nF\r\n";
    // 21 characters end at "-v3", two short of the full "-v3.0", so the version is not recognised.
    EXPECT_EQ(DetectImportFormat(text, 21), ExportFormat::kTwxOther);
    EXPECT_EQ(DetectImportFormat(text, 0), ExportFormat::kUnknownText);
    // A length beyond the text is not read past it.
    EXPECT_EQ(DetectImportFormat(text, kFormatProbeLength), ExportFormat::kTwx3);
    // A control byte after the probed start does not count.
    std::string later(kFormatProbeLength, 'x');
    // Sits at index kFormatProbeLength, the first byte outside the probe; the longer length below
    // takes it in and changes the result.
    later += '\x01';
    EXPECT_EQ(DetectImportFormat(later, kFormatProbeLength), ExportFormat::kUnknownText);
    EXPECT_EQ(DetectImportFormat(later, later.size()), ExportFormat::kNotText);
}

} // namespace
