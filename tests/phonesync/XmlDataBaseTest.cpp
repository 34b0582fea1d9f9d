/*
 * Checks how the phone's XML document is read into item lists and written from them. The DOM layer
 * comes first: a query selects elements, and indexed reads then fetch attributes from the latest
 * query. The reader tests hand strings or files to CXMLDataBaseReader, turn the cipher on and read
 * categories, types and records in that order. The writer test goes the other way: it builds
 * lists, saves them, lets xmllint judge the file and feeds the text to the same reading helper.
 * Encrypted attributes share one fixed key on both sides, without which nothing would decode.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "phonesync/XmlDataBase.h"
#include "platform/ProgramSettings.h"
#include "support/FileText.h"
#include "support/Hex.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

using WP7Sync::CXMLDataBaseReader;
using WP7Sync::CXMLDataBaseWriter;
using WP7Sync::XmlBytes;

namespace {

// The session's cipher in these tests, and in the fuzz target's seeds.
const CBlowfish& Key()
{
    // Built once, on first use, and alive until the program ends, so a writer can be given its
    // address.
    static const CBlowfish key("fuzz key");
    return key;
}

// Gives the form encrypted text has in an attribute, two hex digits for each cipher byte, so a
// test can build input or state the expected output.
std::string FuzzKeyHex(std::string_view text)
{
    return ToHex(Key().EncryptString(text));
}

// Pads one character to the 16 digits a UID needs: 'A' gives 000000000000000A. Pass 0-9 or A-F
// only, since another letter would turn the whole UID to zero when it is read.
std::string Uid(char c)
{
    std::string uid(15, '0');
    uid += c;
    return uid;
}

std::string Doc(const std::string& body)
{
    return "<Tarnwick5>" + body + "</Tarnwick5>";
}

// Returns the command's standard output followed by its pclose status, so one comparison covers
// both. Error output is included only where the command itself redirects it. If popen fails the
// result is empty, which matches no expected text because each of those holds an rc.
std::string ShellWithStatus(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        out += "|rc=" + std::to_string(pclose(pipe));
    }
    return out;
}

// Members are destroyed in reverse order, so the owner, declared first, goes last and the item
// pointers in the lists stay valid until the lists are gone.
struct ReadLists {
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
};

// Reads a document the way a sync does, with the fixed key.
std::unique_ptr<ReadLists> ReadAll(const std::string& xml)
{
    auto lists = std::make_unique<ReadLists>();
    CXMLDataBaseReader reader(XmlBytes{xml}, lists->owner);
    // The cipher has to be on before the first read, because names, labels and values arrive
    // encrypted.
    reader.EnableCipher(Key());
    EXPECT_TRUE(reader.ReadCategories(lists->categories));
    EXPECT_TRUE(reader.ReadTypes(lists->types));
    // Records come last because their read takes the types and categories filled just above.
    EXPECT_TRUE(reader.ReadRecords(lists->records, lists->types, lists->categories));
    return lists;
}

CRecord* RecordAt(const ReadLists& lists, std::size_t i)
{
    // The cast is unchecked and relies on this list holding nothing but CRecord objects.
    return static_cast<CRecord*>(lists.records.Items().at(i));
}

// Its tests run under this master password, which is separate from Key(), the cipher of the
// document. The XmlDom tests work on the DOM alone and do without it.
class XmlDataBase : public ::testing::Test {
protected:
    CScopedMasterPassword m_password{"fuzz master"};
};

} // namespace

TEST(XmlDom, QueriesAndAttributes)
{
    // An empty document: every query succeeds with nothing in it.
    CXmlDomDocument empty;
    ASSERT_EQ(empty.OpenForReading(std::string_view("<Other/>"), XmlReadLimits{}), 0);
    // Starts at -1, which no query can report, so the first query has to set it.
    std::int32_t count = -1;
    for (auto select :
         {&CXmlDomDocument::SelectDbInfo, &CXmlDomDocument::SelectCategories, &CXmlDomDocument::SelectTypes,
          &CXmlDomDocument::SelectRecords, &CXmlDomDocument::SelectCustomTypes}) {
        EXPECT_EQ((empty.*select)(count), 0);
        EXPECT_EQ(count, 0);
    }

    // Two queries in a row: the readers address the second one.
    CXmlDomDocument dom;
    // The second Type sits inside another element, so a count of 2 shows that the query looks
    // below the root's direct children.
    ASSERT_EQ(dom.OpenForReading(std::string_view(Doc("<Category UID='C1' Name='n'/><Type UID='T1'/>"
                                                      "<x><Type UID='T2' TimeStamp='7' isModified='1'/></x>")),
                                 XmlReadLimits{}),
              0);
    ASSERT_EQ(dom.SelectCategories(count), 0);
    ASSERT_EQ(dom.SelectTypes(count), 0);
    ASSERT_EQ(count, 2);
    std::array<std::string, 14> texts;
    // The flags start true and the time at -1, so a read that left them alone for missing
    // attributes would fail the checks below.
    bool modified = true;
    bool deleted = true;
    std::int32_t time = -1;
    ASSERT_EQ(dom.XmlReadType(0, texts, modified, deleted, time), 0);
    EXPECT_EQ(texts[0], "T1");
    EXPECT_EQ(texts[1], ""); // missing attributes read empty, false and 0
    EXPECT_FALSE(modified);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(time, 0);
    ASSERT_EQ(dom.XmlReadType(1, texts, modified, deleted, time), 0);
    EXPECT_EQ(texts[0], "T2");
    EXPECT_TRUE(modified);
    EXPECT_EQ(time, 7);
    // Two types are selected, so 0 and 1 are the valid indexes; index 2 returns 1 instead of
    // reading anything.
    EXPECT_EQ(dom.XmlReadType(2, texts, modified, deleted, time), 1);
}

TEST(XmlDom, FlagsReadByTheCRule)
{
    // A flag is set when the number at its start is not zero, as atoi would read it: leading
    // spaces and a sign are accepted and reading stops at the first other character. "-1x" gives
    // -1 and is true, while "true" and "x1" have no leading digits, give 0 and are false.
    const struct {
        const char* text;
        bool deleted;
    } cases[] = {{"true", false}, {" 1", true}, {"+2", true}, {"0", false}, {"", false}, {"-1x", true}, {"x1", false}};
    for (const auto& c : cases) {
        CXmlDomDocument dom;
        const std::string xml = Doc(std::string("<Category UID='A' isDeleted='") + c.text + "'/>");
        ASSERT_EQ(dom.OpenForReading(std::string_view(xml), XmlReadLimits{}), 0);
        std::int32_t count = 0;
        ASSERT_EQ(dom.SelectCategories(count), 0);
        std::array<std::string, 2> texts;
        bool modified = false;
        // Starts as the opposite of the expected value, so the read has to write it.
        bool deleted = !c.deleted;
        std::int32_t time = 0;
        ASSERT_EQ(dom.XmlReadCategory(0, texts, modified, deleted, time), 0);
        EXPECT_EQ(deleted, c.deleted) << c.text;
    }
}

TEST(XmlDom, NumbersAndUids)
{
    EXPECT_EQ(XmlDecimal(" -12ab"), -12);
    // Too many digits stop at the largest 64-bit value instead of wrapping round.
    EXPECT_EQ(XmlDecimal("99999999999999999999999"), INT64_MAX);
    // A UID is exactly 16 hex digits in either case. Texts of 15 or 17 digits, one with a G and
    // the empty one all become the zero UID; nothing is padded or cut to fit.
    const struct {
        const char* text;
        const char* uid;
    } uids[] = {{"00000000000000A1", "00000000000000A1"}, {"00000000000000a1", "00000000000000A1"},
                {"00000000000000A", "0000000000000000"},  {"00000000000000A1F", "0000000000000000"},
                {"00000000000000G1", "0000000000000000"}, {"", "0000000000000000"}};
    for (const auto& c : uids)
        EXPECT_EQ(UidToHexString(WP7Sync::XmlUid(c.text)), c.uid) << c.text;
}

TEST_F(XmlDataBase, RefusedDocumentsThrowOne)
{
    CScratchFolder folder;
    std::ofstream(folder / "text.xml") << "this is no XML";
    std::ofstream(folder / "cut.xml") << "<Tarnwick5><Record UID='1'";
    CItemOwner owner;
    for (const char* name : {"text.xml", "cut.xml", "missing.xml"}) {
        // The constructor parses at once and throws the int 1, so no half-built reader exists
        // after a refusal. Text that is no XML, a tag cut short and a missing file look the same
        // to the caller.
        try {
            CXMLDataBaseReader reader(folder / name, owner);
            ADD_FAILURE() << name;
        } catch (int code) {
            EXPECT_EQ(code, 1) << name;
        }
    }
}

TEST_F(XmlDataBase, HostileDocuments)
{
    CScratchFolder folder;
    // Gives the external entity below a file that exists, so its refusal cannot come from a
    // missing target.
    const auto secret = folder / "secret.txt";
    std::ofstream(secret) << "TOP-SECRET-MARKER";
    CItemOwner owner;

    // A document type declaration of any kind is refused (the app writes none),
    // so no entity is ever declared, let alone expanded or fetched.
    std::string bomb = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    // Declares b to j, each holding ten & signs for now. The next loop turns them into ten
    // references to the entity before: b holds &a; ten times, or 100 characters expanded, and j
    // would reach 10,000,000,000.
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY " + std::string(1, char('a' + i)) + " \"" + std::string(10, '&') + "\">";
    // find returns the first run still left, so pass i meets the entity that pass i above
    // declared. A replaced run no longer matches, since a letter now follows each & sign.
    for (int i = 1; i < 10; ++i)
        bomb.replace(bomb.find("&&&&&&&&&&"), 10, [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += std::string("&") + char('a' + i - 1) + ";";
            return refs;
        }());
    bomb += "]>";
    const std::string external = "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]>";
    const std::string body =
        Doc("<Category UID='" + Uid('1') + "' Name='&x;&j;'/><Type UID='" + Uid('2') + "' Name='&x;&j;'/><Record UID='" +
            Uid('3') + "' Notes='&x;&j;'/>");
    for (const std::string& prologue : {external, bomb, std::string("<!DOCTYPE Tarnwick5>")}) {
        try {
            CXMLDataBaseReader reader(XmlBytes{prologue + body}, owner);
            ADD_FAILURE() << prologue.substr(0, 40);
        } catch (int code) {
            EXPECT_EQ(code, 1);
        }
    }
    // The words alone, in a comment or a value, are no declaration.
    EXPECT_NO_THROW(CXMLDataBaseReader(
        XmlBytes{"<!-- <!DOCTYPE r> -->" + Doc("<Category UID='" + Uid('1') + "' Name='&lt;!DOCTYPE r&gt;'/>")},
        owner));

    // Deep nesting and a document over the cap are refused.
    std::string deep;
    for (int i = 0; i < 100'000; ++i)
        deep += "<a>";
    // Well formed, but the 2000-character name alone exceeds the cap of 1000 set below. The last
    // check reads the same text under the usual cap, so size is the only reason for its refusal.
    const auto oversized = Doc("<Category UID='" + Uid('1') + "' Name='" + std::string(2000, 'A') + "'/>");
    std::ofstream(folder / "big.xml") << oversized;
    // A copy, because the settings are shared by the process and must come back for the last check
    // and for later tests. The checks in between are EXPECTs, which carry on after a failure, so
    // the restoring call is still reached.
    const auto settings = *GetProgramSettings();
    auto small = settings;
    small.phoneXmlCap = 1000;
    SetProgramSettings(small);
    for (const std::string* bytes : std::array<const std::string*, 2>{&deep, &oversized}) {
        EXPECT_THROW(CXMLDataBaseReader(XmlBytes{*bytes}, owner), int);
    }
    EXPECT_THROW(CXMLDataBaseReader(folder / "big.xml", owner), int);
    SetProgramSettings(settings);
    EXPECT_NO_THROW(CXMLDataBaseReader(folder / "big.xml", owner));
}

TEST_F(XmlDataBase, DecodeTakesWholeHexOnly)
{
    CItemOwner owner;
    CXMLDataBaseReader reader(XmlBytes{Doc("")}, owner);
    const std::string long3000(3000, 'n');
    // An attribute decodes as a whole or gives an empty text. One trailing G or leading space
    // spoils valid hex, and 16 hex digits that were not made with the key come out empty too.
    const struct {
        std::string attribute;
        std::string text;
    } cases[] = {
        {FuzzKeyHex(long3000), long3000}, {FuzzKeyHex(""), ""},     {"", ""},        {FuzzKeyHex("abc") + "G", ""},
        {" " + FuzzKeyHex("abc"), ""},    {"0123456789abcdef", ""}, {"\xc3\xa9", ""}};
    reader.EnableCipher(Key());
    // An empty text still fills one 8-byte block, hence 16 digits, so it is written differently
    // from an empty attribute although both decode to nothing.
    EXPECT_EQ(FuzzKeyHex("").size(), 16u);
    for (const auto& c : cases)
        EXPECT_EQ(reader.Decode(c.attribute), c.text) << c.attribute.substr(0, 40);
}

TEST_F(XmlDataBase, DatabaseInfo)
{
    CItemOwner owner;
    const std::string xml =
        Doc("<DBInfo DatabaseName='first' DatabaseVersion='3'/>"
            "<DBInfo DatabaseName='Phone' DatabaseVersion=' 9' PasswordCrib='0A0B' DateCreated='1.5e3x' "
            "UserName='me' UserMailID='m@x'/><DBInfo DatabaseName='last' PasswordCrib=''/>");
    CXMLDataBaseReader reader(XmlBytes{xml}, owner);
    PhoneDbInfo info;
    ASSERT_EQ(reader.ReadDatabaseInfo(info), 1);
    EXPECT_EQ(info.name, L"last"); // the last one's values stand
    // The last element has no DatabaseVersion, so 0 replaces the 9 of the element before it:
    // values are not carried from one element to the next.
    EXPECT_EQ(info.version, 0);
    EXPECT_TRUE(info.checkValue.empty()); // an empty crib gives none

    // Cuts off the last element and closes the root again, which leaves the one named Phone to
    // decide the values.
    CXMLDataBaseReader second(XmlBytes{xml.substr(0, xml.find("<DBInfo DatabaseName='last'")) + "</Tarnwick5>"}, owner);
    ASSERT_EQ(second.ReadDatabaseInfo(info), 1);
    // Numbers are read from their start: the space before 9 is skipped, and 1.5e3x gives 1500
    // because reading stops at the x. The crib's hex becomes the bytes 0A and 0B.
    EXPECT_EQ(info.version, 9);
    EXPECT_EQ(info.checkValue, (std::vector<std::uint8_t>{0x0A, 0x0B}));
    EXPECT_DOUBLE_EQ(info.created, 1500.0);
    EXPECT_EQ(info.userName, L"me");
    EXPECT_EQ(info.userMail, L"m@x");
}

TEST_F(XmlDataBase, CustomTypesLookedUpDuringTheRecordWalk)
{
    const std::string labels = " field1='" + FuzzKeyHex("L1") + "' field2='" + FuzzKeyHex("") + "'";
    // Two custom types share UID B. Records 1 and 3 refer to B, record 2 to C, which the document
    // does not hold, and record 4 has a type D that is not there either.
    const std::string xml =
        Doc("<Type UID='" + Uid('E') + "' Name='" + FuzzKeyHex("login") + "' field2='" + FuzzKeyHex("typeLabel2") +
            "'/>" + "<CustomType UID='" + Uid('B') + "' IconID='42' Mask='65537'" + labels + "/>" +
            "<CustomType UID='" + Uid('B') + "' IconID='7'/>" + "<Record UID='" + Uid('1') + "' TypeUID='" + Uid('E') +
            "' hasCustomFields='1' CustomTypeUID='" + Uid('B') + "'/>" + "<Record UID='" + Uid('2') + "' TypeUID='" +
            Uid('E') + "' hasCustomFields='1' CustomTypeUID='" + Uid('C') + "'/>" + "<Record UID='" + Uid('3') +
            "' TypeUID='" + Uid('E') + "' hasCustomFields='1' CustomTypeUID='" + Uid('B') + "'/>" + "<Record UID='" +
            Uid('4') + "' dUID='99999999999' TypeUID='" + Uid('D') + "' hasCustomFields='2'/>");
    const auto lists = ReadAll(xml);
    // The custom type of a record is looked up while the record selection is in use. An ordinary
    // query would replace that selection, so finding all four records shows that the lookup leaves
    // it alone.
    ASSERT_EQ(lists->records.Items().size(), 4u); // the walk is not disturbed
    ASSERT_EQ(lists->types.Items().size(), 1u);
    EXPECT_EQ(static_cast<CTypeItem*>(lists->types.Items()[0])->GetFieldName(1).GetRaw(), "typeLabel2");
    for (const std::size_t i : {0u, 2u}) {
        const auto* record = RecordAt(*lists, i);
        EXPECT_TRUE(record->HasCustomFields());
        EXPECT_EQ(record->GetIconId(true), 42); // the first of a UID
        // The mask keeps its low 16 bits: 65537 is 0x10001, which leaves 1.
        EXPECT_EQ(record->GetMask(true), 1);
        EXPECT_EQ(record->GetFieldLabelBytes(0, true).GetRaw(), "L1");
        EXPECT_EQ(record->GetFieldLabelBytes(1, true).GetRaw(), "Field 2"); // an empty label leaves the reset one
    }
    // Unmatched: the labels the type change gave stay.
    EXPECT_EQ(RecordAt(*lists, 1)->GetIconId(true), -1);
    EXPECT_EQ(RecordAt(*lists, 1)->GetFieldLabelBytes(0).GetRaw(), "Field 1");
    EXPECT_FALSE(RecordAt(*lists, 3)->HasCustomFields());
    // 99999999999 is above 4294967295 and is held at that limit, whose 32 bits read as -1 in a
    // signed id.
    EXPECT_EQ(RecordAt(*lists, 3)->GetLocalId(), -1); // an unsigned number out of range saturates
    // Reading keeps a type UID even when no such type is in the document.
    EXPECT_EQ(UidToHexString(RecordAt(*lists, 3)->GetTypeUid()), Uid('D'));
}

TEST_F(XmlDataBase, WrittenDocumentReadsBackAndPassesXmllint)
{
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    // ASSERT macros return without a value, so they fit this void lambda but not the record one
    // below, which returns its item.
    auto category = [&](char uid, const char* name, bool deleted) {
        auto* item = owner.Create<CCategoryItem>();
        ASSERT_TRUE(item->SetNameRaw(name));
        item->SetUid(WP7Sync::XmlUid(Uid(uid)));
        item->SetModTime(-5); // written unsigned
        item->SetDeleted(deleted);
        categories.AddItem(item);
    };
    category('A', "work", false);
    category('B', "", false);
    category('C', "gone", true);
    auto* type = owner.Create<CTypeItem>();
    type->SetUid(WP7Sync::XmlUid(Uid('E')));
    ASSERT_TRUE(type->SetNameRaw(""));
    ASSERT_TRUE(type->SetFieldName(0, L"Caf\u00e9"));
    type->SetIconId(-1);
    type->SetMask(0x10003);
    types.AddItem(type);
    auto* deletedType = owner.Create<CTypeItem>();
    deletedType->SetUid(WP7Sync::XmlUid(Uid('D')));
    deletedType->SetDeleted(true);
    types.AddItem(deletedType);

    const std::string notes(3000, 'x');
    auto record = [&](char uid, char typeUid, std::uint32_t flags) {
        auto* item = owner.Create<CRecord>();
        item->SetUid(WP7Sync::XmlUid(Uid(uid)));
        item->SetTypeUid(WP7Sync::XmlUid(Uid(typeUid)));
        // The character's code serves as the local id: '1' gives 49.
        item->SetLocalId(uid);
        item->SetAllFlags(flags);
        records.AddItem(item);
        return item;
    };
    auto* plain = record('1', 'E', 48);
    ASSERT_TRUE(plain->SetNotes(notes));
    ASSERT_TRUE(plain->SetFieldValueRaw(0, "caf\xc3\xa9 <&\"'>"));
    ASSERT_TRUE(plain->SetFieldValueRaw(CRecord::kDateField, "March 06, 2011"));
    auto* custom = record('2', 'F', 0); // a type the phone does not get
    custom->SetHasCustomFields(true);
    custom->SetIconId(77);
    custom->SetMask(5);
    ASSERT_TRUE(custom->SetCustomLabelRaw(0, "own label"));
    ASSERT_TRUE(custom->SetFieldValueRaw(CRecord::kDateField, "not a date"));
    auto* gone = record('3', 'E', 0);
    gone->SetDeleted(true);

    CScratchFolder folder;
    const auto path = folder / "phone.xml";
    std::ofstream(path) << "old";
    CXMLDataBaseWriter writer(path, &Key());
    writer.WriteCategories(categories);
    writer.WriteTypes(types);
    writer.WriteRecords(records, types, categories);
    EXPECT_EQ(ReadWholeFile(path), "old"); // nothing touches the file before Save
    ASSERT_EQ(writer.Save(), 0);
    const std::string text = ReadWholeFile(path);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Tarnwick5><Category ", 0), 0u) << text;
    // One entry in the folder means that Save left no temporary file beside the document.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    if (const char* seeds = std::getenv("TW_WRITE_FUZZ_SEEDS"))
        std::ofstream(std::filesystem::path(seeds) / "written.xml", std::ios::binary) << text;

    EXPECT_EQ(ShellWithStatus("xmllint --noout '" + path.string() + "' 2>&1"), "|rc=0");
    // Three records were given and two are written: the deleted one stays out.
    EXPECT_EQ(ShellWithStatus("xmllint --xpath 'count(//Record)' '" + path.string() + "'"), "2\n|rc=0");
    // The sum is 0 only if no element under the root carries a deleted or modified mark and no
    // DBInfo was written.
    EXPECT_EQ(ShellWithStatus("xmllint --xpath 'count(/Tarnwick5/*[@isDeleted or @isModified]) + count(//DBInfo)' '" +
                              path.string() + "'"),
              "0\n|rc=0");
    EXPECT_EQ(text.find("Category UID=\"" + Uid('C')), std::string::npos);
    // 4294967291 is 4294967296 - 5, the time -5 seen as an unsigned 32-bit number.
    EXPECT_NE(text.find("TimeStamp=\"4294967291\""), std::string::npos);
    // The custom type immediately precedes its record; the other has none.
    EXPECT_NE(text.find("hasCustomFields=\"0\" CustomTypeUID=\"\" Flags=\"48\""), std::string::npos);
    // The nearest element before the record is picked first and counted only if it is a
    // CustomType, so the answer is 1 or 0. A custom type further up does not count.
    const auto before = [&](char uid) {
        return ShellWithStatus("xmllint --xpath 'count(//Record[@UID=\"" + Uid(uid) +
                               "\"]/preceding-sibling::*[1][self::CustomType])' '" + path.string() + "'");
    };
    EXPECT_EQ(before('1'), "0\n|rc=0");
    EXPECT_EQ(before('2'), "1\n|rc=0");
    EXPECT_NE(text.find("Name=\"" + FuzzKeyHex("Unfiled") + "\""), std::string::npos);

    const auto back = ReadAll(text);
    ASSERT_EQ(back->categories.Items().size(), 1u); // the nameless category is dropped
    EXPECT_EQ(static_cast<CCategoryItem*>(back->categories.Items()[0])->GetName().GetRaw(), "work");
    ASSERT_EQ(back->types.Items().size(), 1u); // the nameless type is kept
    const auto* backType = static_cast<CTypeItem*>(back->types.Items()[0]);
    EXPECT_EQ(backType->GetFieldName(0).GetText(), L"Caf\u00e9");
    // 0x10003 went in; the low 16 bits leave 3.
    EXPECT_EQ(backType->GetMask(), 3);
    EXPECT_EQ(backType->GetIconId(), -1);
    ASSERT_EQ(back->records.Items().size(), 2u);
    const auto* first = RecordAt(*back, 0);
    EXPECT_EQ(first->GetNotes().GetRaw(), notes); // whole, not cut
    EXPECT_EQ(first->GetFieldValue(0).GetRaw(), "caf\xc3\xa9 <&\"'>");
    EXPECT_EQ(first->GetFieldValue(1).GetRaw(), "");
    EXPECT_EQ(first->GetFieldValue(CRecord::kDateField).GetRaw(), "March 06, 2011");
    EXPECT_TRUE(first->IsLocalOnly());
    EXPECT_FALSE(first->IsFavorite());
    EXPECT_EQ(first->GetLocalId(), '1');
    const auto* second = RecordAt(*back, 1);
    // Type F was not in the list given to the writer. Since reading keeps an unknown type UID, the
    // zero here comes from the writing side.
    EXPECT_EQ(UidToHexString(second->GetTypeUid()), "0000000000000000");
    EXPECT_TRUE(second->HasCustomFields());
    EXPECT_EQ(second->GetIconId(true), 77);
    EXPECT_EQ(second->GetFieldLabelBytes(0, true).GetRaw(), "own label");
    // Text in the date field that is no date comes back as it was, just like the valid date in the
    // first record.
    EXPECT_EQ(second->GetFieldValue(CRecord::kDateField).GetRaw(), "not a date");
    EXPECT_EQ(second->GetFieldValue(0).GetRaw(), "");
}

TEST_F(XmlDataBase, EmptyDocumentAndFailedSave)
{
    CScratchFolder folder;
    // Save with no lists written still makes a complete document, the root as a single
    // self-closing tag.
    CXMLDataBaseWriter empty(folder / "empty.xml", &Key());
    ASSERT_EQ(empty.Save(), 0);
    EXPECT_EQ(ReadWholeFile(folder / "empty.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Tarnwick5/>");
    EXPECT_EQ(ShellWithStatus("xmllint --noout '" + (folder / "empty.xml").string() + "' 2>&1"), "|rc=0");

    // A bad path passes the constructor and shows only in the result of Save, so callers have to
    // check it. The missing folder is not created, and an empty path fails as well.
    CXMLDataBaseWriter nowhere(folder / "missing" / "phone.xml", &Key());
    EXPECT_NE(nowhere.Save(), 0);
    CXMLDataBaseWriter noPath("", &Key());
    EXPECT_NE(noPath.Save(), 0);
}
