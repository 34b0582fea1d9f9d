/*
 * Checks the data compiled into the program: the interface images and the application icons by the
 * size in their PNG headers, and the sample records by parsing them from start to end. The fixture
 * installs the resource table before a test and empties it afterwards, because LoadResourceData
 * reads whatever table is installed.
 */
#include <gtest/gtest.h>

#include "controls/PngHeader.h"
#include "controls/ProgramResources.h"
#include "exchange/TextExport.h"
#include "platform/Resources.h"

namespace {

// An unreadable header becomes 0 x 0, which equals none of the expected sizes, so a missing or
// damaged image fails the comparison.
std::pair<int, int> PngSize(const std::string& bytes)
{
    int w = 0, h = 0;
    return ReadPngSize(bytes, w, h) ? std::make_pair(w, h) : std::make_pair(0, 0);
}

class ProgramResourcesTest : public ::testing::Test {
protected:
    void SetUp() override { InstallResources(GetProgramResources()); }
    void TearDown() override { InstallResources({}); }
};

} // namespace

TEST_F(ProgramResourcesTest, EveryInterfaceImageIsCompiledInAtItsSize)
{
    const struct {
        std::vector<int> ids;
        int size;
    } groups[] = {
        {{392, 385, 391, 390, 386, 387, 388, 482, 483, 474, 412}, 32},           // navigation, menu images
        {{441, 442, 443, 444, 445, 446, 449, 451}, 24},                          // drop lists
        {{343, 344, 346, 347, 434, 345, 341, 339, 463, 355, 356, 340, 462}, 24}, // toggles and buttons
        {{452, 453, 423, 424}, 48},                                              // marks, drawn for twice the scale
        {{430, 457, 458, 413}, 16},                                              // edits, small menu image
        {{426, 427, 428}, 48},                                                   // dashboard
        {{374, 375, 376, 377, 378, 379}, 48},                                    // settings rows
        {{415, 416, 417, 419}, 48},                                              // sync choices, application button
        {{368, 418}, 64},                                                        // account picture, dialog header
        {{421}, 96}, // application button at twice the scale
    };
    for (const auto& group : groups)
        for (const int id : group.ids)
            EXPECT_EQ(PngSize(LoadResourceData(id, "PNG")), std::make_pair(group.size, group.size)) << id;
}

TEST_F(ProgramResourcesTest, ApplicationIconSet)
{
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_EQ(PngSize(LoadResourceData(size, kAppIconResourceType)), std::make_pair(size, size)) << size;
    // No icon of size 20 exists, and the answer is an empty string, not the nearest size.
    EXPECT_EQ(LoadResourceData(20, kAppIconResourceType), "");
}

TEST(ReadPngSize, RefusesWhatIsNoPngHeader)
{
    // The length is given because the bytes contain zeros, at which a plain literal would end. The
    // 24 bytes are the signature (8), the chunk length (4), the chunk name (4), the width (4) and
    // the height (4), high byte first: 00 00 01 00 is 256.
    const std::string good("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\0\0\0\0\x20", 24); // 256 x 32
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPngSize(good, w, h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 32);
    // In order: one byte short, a wrong signature, a wrong first chunk, a width of 0, and a height
    // with its top bit set, which a signed int cannot hold.
    for (std::string bad :
         {good.substr(0, 23), "GIF89a" + good.substr(6), good.substr(0, 12) + "IDAT" + good.substr(16),
          good.substr(0, 16) + std::string(4, '\0') + good.substr(20),
          good.substr(0, 20) + std::string("\x80\0\0\0", 4)})
        EXPECT_FALSE(ReadPngSize(bad, w, h));
}

TEST_F(ProgramResourcesTest, TheSampleRecordsReadAsTenTypesAndRecords)
{
    const std::string text = LoadResourceData(381, "TWX");
    ASSERT_EQ(DetectImportFormat(text, std::min(text.size(), kFormatProbeLength)), ExportFormat::kTwx3);
    EXPECT_EQ(text.find('\n'), std::string::npos); // CR-only line ends
    EXPECT_EQ(CheckLegacyExportPassword(text, nullptr), 0);

    int types = 0, withNotes = 0;
    std::vector<ExportLine> records;
    // Each call returns the position where the next one starts. A line without fields ends the
    // loop, so the counts below also show that parsing did not stop early.
    for (std::size_t pos = 0; pos < text.size();) {
        ExportLine line;
        pos = ParseExportText(ExportFormat::kTwx3, text, pos, nullptr, line);
        if (line.fields.empty())
            break;
        if (line.typeLine) {
            ++types;
            EXPECT_EQ(line.fields.size(), 11u);
        } else {
            EXPECT_EQ(line.fields.size(), 11u);
            EXPECT_EQ(line.labels, std::vector<std::string>(10));
            EXPECT_TRUE(line.category == "Business" || line.category == "Personal") << line.category;
            withNotes += !line.fields.back().empty();
            records.push_back(line);
        }
    }
    EXPECT_EQ(types, 10);
    // An ASSERT, since the checks below index the first record.
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(withNotes, 1);
    EXPECT_EQ(records[0].fields[0], "Harbor Card [Sample]");
    EXPECT_EQ(records[0].fields[9], "Jan 5, 2026");
    EXPECT_EQ(records[0].mask, 18);
    EXPECT_EQ(records[0].icon, 3);
}
