/*
 * Pins the JSON that sync sends and the replies it reads, cell by cell, without a server or a
 * vault file. Outgoing lists go through BuildSyncDiffJson and are either compared with a
 * spelled-out body or read back through ReceivedDiff::Apply, which holds writer and reader to each
 * other. Incoming cases start from GoodReply and change cells by index, so the cell order of its
 * rows is shared knowledge of the tests. Upload results have parsers of their own, whose
 * identifiers are plain text instead of Base64. Refused input must leave no partial data: a diff
 * keeps its earlier state, while a result list is emptied.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloudsync/SyncWire.h"
#include "items/Base64.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "ReceivedDiff.h"
#include "support/MasterPassword.h"

using nlohmann::json;

namespace {

// The second argument counts units of 8 bytes, so Block(3, 3) is 24 bytes of 0x03. Whole units
// matter because the reader refuses a ciphertext cell of 7 bytes.
Bytes Block(std::uint8_t fill, std::size_t blocks = 1)
{
    const std::vector<std::uint8_t> bytes(blocks * 8, fill);
    return Bytes(bytes);
}

std::string B64(std::string_view text)
{
    return Base64Encode(text);
}

// For cells that carry stored bytes, such as names and values. B64 serves the cells whose readable
// text is merely encoded: identifiers, numbers and flags.
std::string CipherB64(const Bytes& bytes)
{
    return Base64Encode(bytes.Data(), static_cast<std::size_t>(bytes.Length()));
}

// The same identifiers that GoodReply writes as text, so an item given one of them here is matched
// by the links in that reply.
const UID kTypeUid = UidFromHex(std::string_view("00AB00CD12345678"));
const UID kCategoryUid = UidFromHex(std::string_view("0001000200030004"));

// A reply of one type, one category and one record of that type and
// category, each cell sound; tests spoil one part of it.
json GoodReply()
{
    // Sixteen cells: identifier, name, icon, mask, ten field names at 4 to 13, the time at 14 and
    // the delete flag at 15.
    json type = json::array({B64("00AB00CD12345678"), CipherB64(Block(1)), B64("7"), B64("3")});
    for (int i = 0; i < 10; ++i)
        type.push_back(CipherB64(Block(std::uint8_t(10 + i))));
    type.push_back(B64("1000"));
    type.push_back(B64("0"));
    // Twenty cells: identifier, DUID, category and type at 0 to 3, nine values at 4 to 12, the
    // date at 13, then notes, attachment, own fields, time, delete flag and favourite at 14 to 19.
    // Tests address cells by these numbers, so one inserted in the middle would move their
    // targets.
    json record = json::array({B64("1122334455667788"), B64("42"), B64("0001000200030004"), B64("00AB00CD12345678")});
    for (int i = 0; i < 9; ++i)
        record.push_back(CipherB64(Block(std::uint8_t(30 + i), 2)));
    record.push_back(CipherB64(UserBytes::FromRawText("2014-01-05 10:00:00 +0100")));
    for (const char* cell : {"", "1", "1", "2001", "0", "0"})
        record.push_back(*cell ? B64(cell) : std::string());
    // Fills the empty notes cell that the loop pushed first. Done before the loop, this would
    // append a cell of its own and shift the six that follow by one, giving 21 cells.
    record[14] = CipherB64(Block(50));
    json fields = json::array({B64("1005"), B64("6")});
    for (int i = 0; i < 10; ++i)
        fields.push_back(CipherB64(Block(std::uint8_t(60 + i))));
    // nlohmann makes an object of a braced list whose elements are all pairs starting with a
    // string, which builds the sections; lists of rows are spelled json::array so that they stay
    // arrays. The empty "def" lists are accepted too, so the reader goes by cell position and not
    // by column names.
    return {
        {"timeStamp", "1700000000"},
        {"types", {{"def", json::array()}, {"data", json::array({type})}}},
        {"categories",
         {{"def", json::array()},
          {"data", json::array({json::array({CipherB64(Block(2)), B64("0001000200030004"), B64("900"), B64("0")})})}}},
        {"records", {{"def", json::array()}, {"data", json::array({record})}, {"fieldArray", json::array({fields})}}},
    };
}

} // namespace

class SyncWireTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it. GoodReply turns a date into stored
    // bytes, so call it from inside a test and not from a static initializer.
    CScopedMasterPassword password;
};

// The body is the tree writer's text byte for byte: strings everywhere,
// "\/", four-space indentation, "" for a list without rows; a synced record
// is left out and a record without own fields sends twelve empty cells.
TEST_F(SyncWireTest, BodyKeepsTheTreeWritersFormByteForByte)
{
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    CRecord synced;
    synced.SetLocalId(9);
    synced.SetSynced(true);
    CRecord record;
    record.SetUid(UidFromHex(std::string_view("00000000000000FF")));
    // Gives -1294967296, the signed form of the same 32 bits as 3000000000. The writer has to send
    // the unsigned number, so a minus sign in the body would be a failure.
    record.SetLocalId(static_cast<std::int32_t>(3000000000u - 4294967296ll));
    record.SetModTime(1700000000);
    record.SetFavorite(true);
    // The date is the tenth value, at index 9, and is set separately below. The nine before it are
    // one block of 0xFF, whose Base64 is ten slashes and "8=", and eight empty values.
    for (int i = 0; i < CRecord::kDateField; ++i)
        record.SetFieldValueBytes(i, i == 0 ? Block(0xFF) : Bytes());
    // The spaces around the date must not reach the wire, and a date without a time is sent as
    // midnight with offset +0000.
    ASSERT_TRUE(record.SetFieldValueRaw(CRecord::kDateField, "  January 05, 2014 "));
    records.AddItem(&synced);
    records.AddItem(&record);

    // Made apart from the record's own date and then compared byte for byte, so the same text has
    // to give the same ciphertext both times.
    const std::string date = CipherB64(UserBytes::FromRawText("2014-01-05 00:00:00 +0000"));
    std::string expected = "{\n"
                           "    \"timeStamp\": \"1234\",\n"
                           "    \"types\": {\n"
                           "        \"def\": [\n";
    // The last name of each column list is added after its loop because it must not be followed by
    // a comma.
    for (const char* name : {"UID", "NAME", "ICONID", "MASK", "FIELD1", "FIELD2", "FIELD3", "FIELD4", "FIELD5",
                             "FIELD6", "FIELD7", "FIELD8", "FIELD9", "FIELD10", "fldtimeStamp"})
        expected += std::string("            \"") + name + "\",\n";
    expected += "            \"flddeleteFlag\"\n"
                "        ],\n"
                "        \"data\": \"\"\n"
                "    },\n"
                "    \"categories\": {\n"
                "        \"def\": [\n"
                "            \"NAME\",\n"
                "            \"UID\",\n"
                "            \"fldtimeStamp\",\n"
                "            \"flddeleteFlag\"\n"
                "        ],\n"
                "        \"data\": \"\"\n"
                "    },\n"
                "    \"records\": {\n"
                "        \"def\": [\n";
    for (const char* name :
         {"UID", "DUID", "CATEGORYUID", "TYPEUID", "VALUE1", "VALUE2", "VALUE3", "VALUE4", "VALUE5", "VALUE6", "VALUE7",
          "VALUE8", "VALUE9", "VALUE10", "NOTES", "HASATTACHMENT", "HASCUSTOMFIELD", "fldtimeStamp", "flddeleteFlag"})
        expected += std::string("            \"") + name + "\",\n";
    expected += "            \"favourite\"\n"
                "        ],\n"
                "        \"data\": [\n"
                "            [\n"
                "                \"MDAwMDAwMDAwMDAwMDBGRg==\",\n" // 00000000000000FF
                "                \"MzAwMDAwMDAwMA==\",\n"         // 3000000000, unsigned
                "                \"MDAwMDAwMDAwMDAwMDAwMA==\",\n" // null category
                "                \"MDAwMDAwMDAwMDAwMDAwMA==\",\n"
                "                \"\\/\\/\\/\\/\\/\\/\\/\\/\\/\\/8=\",\n";
    // VALUE2 to VALUE9: an empty value travels as an empty string, not as ciphertext of nothing.
    for (int i = 1; i < 9; ++i)
        expected += "                \"\",\n";
    // The Base64 of the date may contain slashes, which the writer sends as "\/", so the expected
    // text needs the same escaping.
    std::string escapedDate;
    for (const char c : date)
        escapedDate += c == '/' ? std::string("\\/") : std::string(1, c);
    expected += "                \"" + escapedDate + "\",\n" +
                "                \"\",\n"                 // notes
                "                \"MA==\",\n"             // no attachment
                "                \"MA==\",\n"             // no own fields
                "                \"MTcwMDAwMDAwMQ==\",\n" // time plus one
                "                \"MA==\",\n"
                "                \"MQ==\"\n" // favourite
                "            ]\n"
                "        ],\n"
                "        \"fieldArrayDefArray\": [\n";
    for (const char* name :
         {"ICONID", "MASK", "FIELD1", "FIELD2", "FIELD3", "FIELD4", "FIELD5", "FIELD6", "FIELD7", "FIELD8", "FIELD9"})
        expected += std::string("            \"") + name + "\",\n";
    expected += "            \"FIELD10\"\n"
                "        ],\n"
                "        \"fieldArray\": [\n"
                "            [\n";
    // Eleven empty cells with a comma and one without make the twelve of a fieldArray row. The row
    // is present even though the record has no own fields, which keeps rows and records paired by
    // index.
    for (int i = 0; i < 11; ++i)
        expected += "                \"\",\n";
    expected += "                \"\"\n"
                "            ]\n"
                "        ]\n"
                "    }\n"
                "}\n";
    // Records are passed before categories, although the body lists categories before records.
    EXPECT_EQ(expected, BuildSyncDiffJson(types, records, categories, 1234));
}

// What the writer sends reads back as the same items: ciphertexts as they
// were, the modification time one later, own fields by position, records
// linked to the types and categories of the same document.
TEST_F(SyncWireTest, WrittenDocumentReadsBackTheSameItems)
{
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    CTypeItem type;
    type.SetUid(kTypeUid);
    type.SetNameBytes(Block(1));
    // A negative icon has to survive the trip, unlike a DUID, which the writer sends unsigned.
    type.SetIconId(-1);
    type.SetMask(5);
    for (int i = 0; i < 10; ++i)
        type.SetFieldNameBytes(i, Block(std::uint8_t(i + 1), 2));
    type.SetModTime(100);
    type.SetDeleted(true);
    CCategoryItem category;
    category.SetUid(kCategoryUid);
    category.SetNameBytes(Block(3, 3));
    category.SetModTime(200);
    CRecord plain;
    plain.SetUid(UidFromHex(std::string_view("0000000100000002")));
    // The largest DUID the reader accepts; 2147483648 is among the refused cases further down.
    plain.SetLocalId(INT32_MAX);
    plain.SetCategoryUid(kCategoryUid);
    plain.SetTypeUid(kTypeUid);
    ASSERT_TRUE(plain.SetFieldValueRaw(0, "description"));
    ASSERT_TRUE(plain.SetFieldValueRaw(CRecord::kDateField, "March 31, 1999"));
    // Notes of any length the editor takes travel whole.
    const std::string notes(std::size_t(2) << 20, 'n');
    ASSERT_TRUE(plain.SetNotes(notes));
    ASSERT_TRUE(plain.SetAttachmentNameRaw("file.pdf"));
    plain.SetModTime(300);
    CRecord custom;
    custom.SetLocalId(7);
    custom.SetModTime(400);
    // Own icon, mask and label travel in the fieldArray row, not in the record row. This record is
    // second in its list, so its data is in the second fieldArray row.
    custom.SetIconId(1001);
    custom.SetMask(0x2FF);
    ASSERT_TRUE(custom.SetCustomLabelRaw(4, "PIN"));
    custom.SetHasCustomFields(true);
    custom.SetDeleted(true);
    types.AddItem(&type);
    categories.AddItem(&category);
    records.AddItem(&plain);
    records.AddItem(&custom);

    const std::string body = BuildSyncDiffJson(types, records, categories, 55);
    // Written straight, the body is still what the tree writer makes of the
    // same sections.
    JsonTree tree;
    tree.put("timeStamp", "55");
    JsonTree section;
    WriteTypesSection(section, types);
    tree.add_child("types", section);
    // The one section object serves all three lists; without clear() the columns and rows of the
    // types would still be in it when the categories are written.
    section.clear();
    WriteCategoriesSection(section, categories);
    tree.add_child("categories", section);
    section.clear();
    WriteRecordsSection(section, records);
    tree.add_child("records", section);
    EXPECT_EQ(body, WriteJsonTree(tree));

    ReceivedDiff got;
    ASSERT_TRUE(got.Apply(body));
    EXPECT_EQ(55, got.timeStamp);
    ASSERT_EQ(1, got.types.GetCount());
    const CTypeItem& readType = *got.types.GetTypeAt(0);
    EXPECT_EQ(kTypeUid, readType.GetUid());
    EXPECT_TRUE(readType.GetName().IsEqual(type.GetName()));
    EXPECT_EQ(-1, readType.GetIconId());
    EXPECT_EQ(5, readType.GetMask());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(readType.GetFieldName(i).IsEqual(type.GetFieldName(i))) << i;
    EXPECT_EQ(100, readType.GetModTime());
    EXPECT_TRUE(readType.IsDeleted());
    EXPECT_TRUE(readType.IsSynced());
    ASSERT_EQ(1, got.categories.GetCount());
    EXPECT_TRUE(got.categories.GetCategoryAt(0)->GetName().IsEqual(category.GetName()));
    EXPECT_EQ(200, got.categories.GetCategoryAt(0)->GetModTime());

    ASSERT_EQ(2, got.records.GetCount());
    CRecord& first = got.Record(0);
    EXPECT_EQ(plain.GetUid(), first.GetUid());
    EXPECT_EQ(INT32_MAX, first.GetLocalId());
    // No vault lists were given to Apply, so the links must point at the very objects read from
    // this document, not merely at items with equal identifiers.
    EXPECT_EQ(got.categories.GetCategoryAt(0), first.GetCategoryItem());
    EXPECT_EQ(got.types.GetTypeAt(0), first.GetTypeItem());
    EXPECT_TRUE(first.GetFieldValue(0).IsEqual(plain.GetFieldValue(0)));
    // Sent as "1999-03-31 00:00:00 +0000" and turned back into the long form on reading.
    EXPECT_EQ("March 31, 1999", first.GetFieldValue(CRecord::kDateField).GetRaw());
    EXPECT_EQ(notes, first.GetNotes().GetRaw());
    // The writer sends 301 and the reader takes the one off again, so repeated trips do not move
    // the time. The document's own time stamp, 55 above, passes unchanged.
    EXPECT_EQ(300, first.GetModTime());
    EXPECT_FALSE(first.HasCustomFields());
    // Received items count as synced, and the writer leaves synced records out, so a record just
    // received is not sent straight back.
    EXPECT_TRUE(first.IsSynced());
    // The name and key come with the zip; the reply only says there is one.
    EXPECT_FALSE(first.HasAttachment());
    EXPECT_EQ(std::vector<std::int32_t>{INT32_MAX}, got.withAttachment);
    CRecord& second = got.Record(1);
    EXPECT_TRUE(second.HasCustomFields());
    EXPECT_EQ(1001, second.GetIconId(true));
    EXPECT_EQ(0x2FF, second.GetMask(true));
    EXPECT_EQ("PIN", second.GetFieldLabelBytes(4, true).GetRaw());
    EXPECT_TRUE(second.IsDeleted());
    EXPECT_EQ(400, second.GetModTime());
}

TEST_F(SyncWireTest, DatesTravelInTheOffsetFormAndComeBackLong)
{
    // Surrounding spaces are dropped and a date already in wire form keeps its time and offset. An
    // empty date becomes the all-zero date, which the second table turns back into an empty one.
    const struct {
        const char* local;
        const char* wire;
    } toWire[] = {
        {"January 05, 2014", "2014-01-05 00:00:00 +0000"},
        {"  2014-01-05 10:00:00 +0100 ", "2014-01-05 10:00:00 +0100"},
        {"", "0000-00-00 00:00:00 +0000"},
    };
    for (const auto& test : toWire)
        EXPECT_EQ(test.wire, DateToWire(test.local)) << test.local;
    // The day is taken as written, without conversion to another zone: 23:59:59 -0500 on December
    // 31 is already January 1 in UTC, yet December 31 is expected. A long date is accepted as it
    // is, and unreadable text gives an empty date instead of an error.
    const struct {
        const char* wire;
        const char* local;
    } fromWire[] = {
        {"2014-01-05 00:00:00 +0000", "January 05, 2014"},
        {"2014-12-31 23:59:59 -0500", "December 31, 2014"},
        {"January 05, 2014", "January 05, 2014"},
        {"0000-00-00 00:00:00 +0000", ""},
        {"", ""},
        {"not a date", ""},
    };
    for (const auto& test : fromWire)
        EXPECT_EQ(test.local, DateFromWire(test.wire)) << test.wire;
}

// The cells each reader takes: flags by their own rule, links to the vault
// first, then to the reply, else none.
TEST_F(SyncWireTest, FlagsAndLinksFollowTheirRules)
{
    json reply = GoodReply();
    // A 2 in a delete cell does not delete, while a 2 in the favourite cell at index 19 does mark
    // a favourite. Sharing one flag rule between them would break one of these expectations.
    reply["types"]["data"][0][15] = B64("2");
    reply["categories"]["data"][0][3] = B64("2");
    reply["records"]["data"][0][18] = B64("2");
    reply["records"]["data"][0][19] = B64("2");
    ReceivedDiff got;
    ASSERT_TRUE(got.Apply(reply.dump()));
    EXPECT_EQ(1700000000, got.timeStamp);
    EXPECT_FALSE(got.types.GetTypeAt(0)->IsDeleted());
    EXPECT_FALSE(got.categories.GetCategoryAt(0)->IsDeleted());
    EXPECT_FALSE(got.Record().IsDeleted());
    EXPECT_TRUE(got.Record().IsFavorite());
    // The cell holds 10:00:00 +0100 as well; only the day is kept.
    EXPECT_EQ("January 05, 2014", got.Record().GetFieldValue(CRecord::kDateField).GetRaw());
    EXPECT_TRUE(got.Record().HasCustomFields());
    EXPECT_EQ(1005, got.Record().GetIconId(true));
    EXPECT_TRUE(got.Record().GetNotes().IsEqual(Block(50)));

    // The vault's own type wins over the reply's.
    CTypesList vaultTypes;
    CTypeItem vaultType;
    vaultType.SetUid(kTypeUid);
    vaultTypes.AddItem(&vaultType);
    ReceivedDiff linked;
    // Only a type list is supplied. The type must therefore be the vault's object, compared by
    // address, while the category falls back to the one in the reply.
    ASSERT_TRUE(linked.Apply(reply.dump(), SyncLinkLists{&vaultTypes, nullptr}));
    EXPECT_EQ(&vaultType, linked.Record().GetTypeItem());
    EXPECT_EQ(linked.categories.GetCategoryAt(0), linked.Record().GetCategoryItem());

    // Unknown to both: no link, the identifier kept for the merge to judge.
    reply["records"]["data"][0][2] = B64("00000000000000AA");
    // The reply still carries its own type and category, but neither has these identifiers, so
    // nothing can be linked.
    reply["records"]["data"][0][3] = B64("00000000000000BB");
    // The fieldArray row is still filled; the 0 in this cell alone makes the reader ignore it.
    // Likewise the 0 at index 15 keeps the DUID out of withAttachment.
    reply["records"]["data"][0][16] = B64("0");
    reply["records"]["data"][0][15] = B64("0");
    ReceivedDiff unknown;
    ASSERT_TRUE(unknown.Apply(reply.dump()));
    EXPECT_EQ(nullptr, unknown.Record().GetCategoryItem());
    EXPECT_EQ(UidFromHex(std::string_view("00000000000000AA")), unknown.Record().GetCategoryUid());
    EXPECT_EQ(nullptr, unknown.Record().GetTypeItem());
    EXPECT_EQ(UidFromHex(std::string_view("00000000000000BB")), unknown.Record().GetTypeUid());
    EXPECT_FALSE(unknown.Record().HasCustomFields());
    EXPECT_TRUE(unknown.withAttachment.empty());

    // Empty sections, as "" or [], are no rows.
    json empty = GoodReply();
    // Records and fieldArray are emptied together, since a fieldArray with more rows than there
    // are records is refused.
    empty["types"]["data"] = "";
    empty["categories"]["data"] = json::array();
    empty["records"]["data"] = "";
    empty["records"]["fieldArray"] = "";
    ReceivedDiff none;
    ASSERT_TRUE(none.Apply(empty.dump()));
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(1700000000, none.timeStamp);
}

// Any fault anywhere refuses the whole reply: nothing is made, the time
// stamp stays.
TEST_F(SyncWireTest, MalformedRepliesAreRefusedWhole)
{
    // Each entry holds one fault, next to a value that would pass: "NDI" is the Base64 of "42"
    // without its "=", 2147483648 is INT32_MAX plus one, and 4294967296 is 2^32. Entries with
    // nullptr for spoil must set text, because the loop below reads one or the other.
    const struct {
        const char* label;
        std::function<void(json&)> spoil;
        const char* text = nullptr; // used instead of the spoilt reply when set
    } cases[] = {
        {"not JSON", nullptr, "<html>500 Internal Server Error</html>"},
        {"empty", nullptr, ""},
        {"truncated", nullptr, "{\"timeStamp\":\"5\",\"types\":{\"data\":["},
        {"no timeStamp", [](json& r) { r.erase("timeStamp"); }},
        {"negative timeStamp", [](json& r) { r["timeStamp"] = "-1"; }},
        {"timeStamp not a number", [](json& r) { r["timeStamp"] = "12x"; }},
        {"timeStamp an object",
         [](json& r) {
             r["timeStamp"] = json::object({{"a", "1"}});
         }},
        {"no types.data", [](json& r) { r["types"].erase("data"); }},
        {"no categories", [](json& r) { r.erase("categories"); }},
        {"no records.fieldArray", [](json& r) { r["records"].erase("fieldArray"); }},
        {"no records.data", [](json& r) { r["records"].erase("data"); }},
        {"short type row", [](json& r) { r["types"]["data"][0].erase(15); }},
        {"long category row", [](json& r) { r["categories"]["data"][0].push_back(""); }},
        {"short record row", [](json& r) { r["records"]["data"][0].erase(19); }},
        {"5-cell fieldArray row",
         [](json& r) {
             // Five cells where a row needs twelve, although each of them would be acceptable
             // alone.
             r["records"]["fieldArray"][0] = json::array({B64("1"), B64("2"), "", "", ""});
         }},
        {"fieldArray longer than records",
         [](json& r) { r["records"]["fieldArray"].push_back(r["records"]["fieldArray"][0]); }},
        {"cell an object",
         [](json& r) {
             r["records"]["data"][0][4] = json::object({{"a", "b"}});
         }},
        {"row an object",
         [](json& r) {
             r["types"]["data"][0] = json::object({{"a", "b"}});
         }},
        {"15-digit id", [](json& r) { r["types"]["data"][0][0] = B64("00AB00CD1234567"); }},
        {"lower-case id", [](json& r) { r["records"]["data"][0][0] = B64("00ab00cd12345678"); }},
        {"id not Base64", [](json& r) { r["categories"]["data"][0][1] = "MDAw*DAw"; }},
        {"Base64 without padding", [](json& r) { r["records"]["data"][0][1] = "NDI"; }},
        {"Base64 with a line break", [](json& r) { r["records"]["data"][0][1] = "ND\nI="; }},
        {"7-byte ciphertext", [](json& r) { r["records"]["data"][0][4] = B64("1234567"); }},
        {"DUID 0", [](json& r) { r["records"]["data"][0][1] = B64("0"); }},
        {"DUID 2^31", [](json& r) { r["records"]["data"][0][1] = B64("2147483648"); }},
        {"DUID with sign", [](json& r) { r["records"]["data"][0][1] = B64("+42"); }},
        {"DUID hexadecimal", [](json& r) { r["records"]["data"][0][1] = B64("0x2a"); }},
        {"icon out of range", [](json& r) { r["types"]["data"][0][2] = B64("4294967296"); }},
        {"negative time", [](json& r) { r["records"]["data"][0][17] = B64("-5"); }},
        {"empty flag", [](json& r) { r["records"]["data"][0][18] = ""; }},
        {"custom record, bad fieldArray cell", [](json& r) { r["records"]["fieldArray"][0][3] = B64("abc"); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::string text;
        if (test.spoil) {
            // Built anew for every case, so a fault cannot carry over into the next one.
            json reply = GoodReply();
            test.spoil(reply);
            text = reply.dump();
        } else {
            text = test.text;
        }
        ReceivedDiff got;
        EXPECT_FALSE(got.Apply(text));
        // Many faults sit in a record row while the types and categories are sound, so this also
        // shows that good rows are not kept from a bad reply.
        EXPECT_TRUE(got.Empty());
        // 77 here and -1 below are what a ReceivedDiff holds before Apply. Finding them afterwards
        // shows that a refused reply wrote to neither, whereas an accepted one replaces both.
        EXPECT_EQ(77, got.timeStamp);
        EXPECT_EQ(std::vector<std::int32_t>{-1}, got.withAttachment);
    }
}

TEST_F(SyncWireTest, ResultsAreReadWholeOrNotAtAll)
{
    // The stale entry shows that a successful parse replaces the list instead of adding to it.
    std::vector<SyncResult> results{{0, "stale", 1}};
    // The result code may be a JSON number or a string and may be negative. A missing section,
    // here the categories, is not an error, and "status" yields no entry.
    ASSERT_TRUE(ParseSyncResults(R"({"status":"1","types":[["00AB00CD12345678","1"]],)"
                                 R"("records":[["42",6],["7","-3"]]})",
                                 results));
    const std::vector<SyncResult> expected{
        {SyncResult::kType, "00AB00CD12345678", 1}, {SyncResult::kRecord, "42", 6}, {SyncResult::kRecord, "7", -3}};
    EXPECT_EQ(expected, results);
    ASSERT_TRUE(ParseIconUploadResults(R"({"icon":[["1001","1"],["1002","3"]]})", results));
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ((std::vector<SyncResult>{{SyncResult::kIcon, "1001", 1}, {SyncResult::kIcon, "1002", 3}}), results);
    // An empty string stands for no rows and succeeds, while "{}" is refused below because the
    // "icon" member has to be there.
    ASSERT_TRUE(ParseIconUploadResults(R"({"icon":""})", results));
    EXPECT_TRUE(results.empty());

    // The long identifier is the Base64 of 00AB00CD12345678 and is refused, since results name
    // items in plain text. In the last reply a sound type row precedes a short record row, and the
    // type's result must not survive.
    for (const char* reply : {
             "",
             "not json",
             R"({"types":[["00AB00CD12345678"]]})",
             R"({"types":[["00AB00CD12345678","1","2"]]})",
             R"({"types":[["MDBBQjAwQ0QxMjM0NTY3OA==","1"]]})",
             R"({"categories":[["00ab00cd12345678","1"]]})",
             R"({"records":[["42","one"]]})",
             R"({"records":[["0","1"]]})",
             R"({"records":[["x42","1"]]})",
             R"({"records":{"a":["42","1"]}})",
             R"({"records":"42"})",
             R"({"types":[["00AB00CD12345678","1"]],"records":[["42"]]})",
         }) {
        // Filled again for each reply, so the empty list afterwards is the parser's doing and not
        // left from the previous round.
        results = {{0, "stale", 1}};
        EXPECT_FALSE(ParseSyncResults(reply, results)) << reply;
        EXPECT_TRUE(results.empty()) << reply;
    }
    // An icon is named by its number here, so a file name such as a.png is refused.
    for (const char* reply : {"{}", R"({"icon":[["1001"]]})", R"({"icon":[["a.png","1"]]})"}) {
        results = {{0, "stale", 1}};
        EXPECT_FALSE(ParseIconUploadResults(reply, results)) << reply;
        EXPECT_TRUE(results.empty()) << reply;
    }
}
