/*
 * Checks that the archive import reads back what the export writes. A sample record is turned into
 * a JSON line by the export's own functions and handed to ReadArchiveItems, which takes category,
 * type and record lines as three lists and returns the parsed items with counts of skipped lines
 * and attachment lines. Since the input comes from the real writer, a member renamed on one side
 * alone makes these tests fail. Other tests damage that line, change its attachment id, or give
 * short texts to the number reader.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchange/ArchiveItems.h"
#include "exchange/ProtectedArchive.h"

using Json = nlohmann::json;

namespace {

ArchiveRecord SampleRecord()
{
    ArchiveRecord record;
    record.uid = MakeUidFromNumber(0x1A2C);
    record.categoryUid = MakeUidFromNumber(51);
    record.typeUid = MakeUidFromNumber(18);
    // Texts count from 1 while the array counts from 0, so values[9] holds "value 10"; a reader
    // that mixes up two fields then returns a visibly different text.
    for (std::size_t i = 0; i < record.values.size(); ++i)
        record.values[i] = "value " + std::to_string(i + 1);
    // Replaces the "value 1" stored by the loop, so it has to come after it. The bytes are UTF-8
    // for a two-byte letter and a four-byte symbol, which the reader must turn into wide text.
    record.values[0] = "Caf\xC3\xA9 \xF0\x9F\x94\x91";
    record.notes = "one\r\ntwo";
    record.favorite = true;
    record.custom = true;
    record.ownIcon = 1005;
    record.ownMask = 1023;
    // Comes back as ownLabels[1]: the exported record counts its own labels from the second field,
    // the imported one from the first, whose label stays empty.
    record.ownLabels[0] = "Second";
    record.attachmentName = "scan.pdf";
    record.attachmentKey = "0123456789abcdefghi";
    record.attachmentId = "1a2b";
    return record;
}

} // namespace

TEST(ArchiveItems, ReadsWhatTheExportWrites)
{
    ArchiveType type;
    type.uid = MakeUidFromNumber(18);
    type.name = "Web Logins";
    type.fieldNames[8] = "Ninth";
    type.icon = -1;
    type.mask = 6;
    // The quotes in the category name must be escaped by the writer and restored by the reader.
    const ArchiveItems items = ReadArchiveItems({ArchiveCategoryJson({MakeUidFromNumber(51), "Work \"x\"", 0, false})},
                                                {ArchiveTypeJson(type)}, {ArchiveRecordJson(SampleRecord(), 0)});
    EXPECT_EQ(items.skipped, 0);
    ASSERT_EQ(items.categories.size(), 1u);
    EXPECT_EQ(items.categories[0].uid, MakeUidFromNumber(51));
    EXPECT_EQ(items.categories[0].name, L"Work \"x\"");
    ASSERT_EQ(items.types.size(), 1u);
    EXPECT_EQ(items.types[0].name, L"Web Logins");
    EXPECT_EQ(items.types[0].icon, -1);
    EXPECT_EQ(items.types[0].mask, 6);
    EXPECT_EQ(items.types[0].fieldNames[8], L"Ninth");
    EXPECT_EQ(items.types[0].fieldNames[9], L"");
    ASSERT_EQ(items.records.size(), 1u);
    const ImportedArchiveRecord& record = items.records[0];
    EXPECT_EQ(record.uid, MakeUidFromNumber(0x1A2C));
    EXPECT_EQ(record.categoryUid, MakeUidFromNumber(51));
    EXPECT_EQ(record.typeUid, MakeUidFromNumber(18));
    EXPECT_EQ(record.values[0], L"Caf\u00E9 \U0001F511");
    EXPECT_EQ(record.values[9], L"value 10");
    EXPECT_EQ(record.notes, L"one\r\ntwo");
    EXPECT_TRUE(record.favorite);
    EXPECT_TRUE(record.custom);
    EXPECT_EQ(record.ownIcon, 1005);
    EXPECT_EQ(record.ownMask, 1023);
    EXPECT_EQ(record.ownLabels[0], L"");
    EXPECT_EQ(record.ownLabels[1], L"Second");
    EXPECT_TRUE(record.hasAttachment);
    EXPECT_EQ(record.attachmentName, L"scan.pdf");
    EXPECT_EQ(record.attachmentKey, "0123456789abcdefghi");
    EXPECT_EQ(record.attachmentId, "1a2b");
    EXPECT_EQ(items.attachmentLines, 1);
}

TEST(ArchiveItems, DamagedLinesAreSkippedAndCounted)
{
    const Json good = Json::parse(ArchiveRecordJson(SampleRecord(), 0));
    // Works on a fresh copy of the good line, so a damaged line differs from it in one member and
    // its skip can be put down to that member.
    const auto without = [&](const char* member) {
        Json copy = good;
        copy.erase(member);
        return copy.dump();
    };
    const auto with = [&](const char* member, const Json& value) {
        Json copy = good;
        copy[member] = value;
        return copy.dump();
    };
    // Ten lines: three that are no JSON object, four that lack a member, and three whose member
    // has an unaccepted value, the last a customType object holding nothing but iid and m.
    const std::vector<std::string> damaged = {
        "not json",
        "[\"an\",\"array\"]",
        "",
        without("rid"),
        without("f10"),
        without("customType"),
        without("attach"),
        with("fav", 1),
        with("attach", "text"),
        with("customType", Json{{"iid", "1"}, {"m", "0"}}),
    };
    std::vector<std::string> records = damaged;
    // The intact line goes last, so it is read only if the ten before it do not stop the reader.
    records.push_back(good.dump());
    const ArchiveItems items =
        ReadArchiveItems({"{\"cid\":\"1\"}", "{\"cid\":\"1\",\"name\":\"A\"}"}, {"{\"tid\":\"1\"}"}, records);
    // Ten records, the category without a name and the type with only a tid make 12.
    EXPECT_EQ(items.skipped, int(damaged.size()) + 2);
    EXPECT_EQ(items.categories.size(), 1u);
    EXPECT_TRUE(items.types.empty());
    EXPECT_EQ(items.records.size(), 1u);
}

TEST(ArchiveItems, OnlyPlainDuidsNameAttachmentFiles)
{
    // Accepted ids are short lowercase hexadecimal: eight digits pass, nine do not, nor do
    // capitals, dots, slashes or an empty id.
    for (const auto& [id, safe] : std::vector<std::pair<std::string, bool>>{{"1a2b", true},
                                                                            {"7fffffff", true},
                                                                            {"0", true},
                                                                            {"", false},
                                                                            {"../../x", false},
                                                                            {"1A2B", false},
                                                                            {"123456789", false},
                                                                            {"1a2b.tfa", false},
                                                                            {"/etc", false}}) {
        EXPECT_EQ(IsSafeAttachmentId(id), safe) << id;
        ArchiveRecord record = SampleRecord();
        record.attachmentId = id;
        const ArchiveItems items = ReadArchiveItems({}, {}, {ArchiveRecordJson(record, 0)});
        ASSERT_EQ(items.records.size(), 1u) << id;
        // A refused id costs the record its attachment, name and key included, but not the record
        // itself, and the line still counts in attachmentLines.
        EXPECT_EQ(items.records[0].hasAttachment, safe) << id;
        EXPECT_EQ(items.records[0].attachmentName.empty(), !safe) << id;
        EXPECT_EQ(items.records[0].attachmentKey.empty(), !safe) << id;
        EXPECT_EQ(items.attachmentLines, 1) << id;
    }
}

TEST(ArchiveItems, NumbersReadAsTheirLeadingDecimal)
{
    // Reading stops at the first character that is no digit, so "12abc" gives 12. Text without
    // leading digits gives 0, and so does a number too large for int.
    for (const auto& [text, number] : std::vector<std::pair<std::string, int>>{
             {"1005", 1005}, {"-1", -1}, {"+7", 7}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"99999999999", 0}})
        EXPECT_EQ(ArchiveNumber(text), number) << text;
}
