/*
 * Writes one file for each schema from 0 to 9 with every stored field set, loads it and checks
 * which fields arrive and which get a default. FileOfSchema makes the input, and CurrentLayout
 * tells which image layout to expect. The clock and the identifier generator are replaced by fixed
 * values, so a field the file lacks can be told from one that was read. A last test mixes an
 * object schema with another file schema.
 */
#include "storage/LegacyTestSupport.h"

// Inside the namespace, so that its item classes do not meet the current ones.
namespace TWKDB7 {
using namespace legacytest;

namespace {

// Differs from the times in the samples, so a time made up during loading cannot pass for a stored
// one.
constexpr std::int32_t kNow = 1234567;
const UID kGeneratedUid = TestUid(99);

// The schemas do not form one rising line: 3 already has the layout used from 5 on, while 4 does
// not. A plain comparison with a limit would be wrong.
bool CurrentLayout(int schema)
{
    return schema == 3 || schema >= 5;
}

// One file of a schema: a record, a type and a category, written with every
// field set, enciphered as the previous generation enciphered it.
FileSpec FileOfSchema(std::uint16_t schema)
{
    // Images hold ten texts from schema 6 on and six before. The writer puts down as many as it is
    // given, so the lists have to be cut to this number.
    const std::size_t n = schema >= 6 ? 10 : 6;
    FileSpec spec;
    spec.schema = schema;
    spec.password = "pw";
    // The same value in all 40 bytes lets the test look at the last one alone to see that the
    // block was read to its end.
    spec.checkValue.fill(0xA5);
    spec.valueA = 11;
    spec.headerText = u"Head \u00E9";
    spec.wordB = 22;
    spec.valueC = 33;
    spec.valueD = 44;

    ItemSpec type = SampleType("Web Logins", schema);
    type.texts.resize(n);
    // Two different bytes, so that reading them in the wrong order would give another number and
    // another identifier.
    type.oldNumber = 0x0102;
    ItemSpec record = SampleRecord("Bank", schema);
    record.texts.resize(n);
    record.labels->resize(n);
    record.oldNumber = 0x0102;
    record.textA = u"alpha";
    record.textB = u"beta";
    record.valueC = 5;
    record.wordD = 6;
    record.valueE = 7;
    record.options = 0x11;
    spec.types = {Item(type)};
    spec.records = {Item(record)};
    spec.categories = {Item(SampleCategory("Personal", schema))};
    return spec;
}

class LegacySchemas : public LegacyDatabaseTest, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(LegacySchemas, EveryFieldArrivesAsTheSchemaDefines)
{
    const int s = GetParam();
    const int n = s >= 6 ? 10 : 6;
    const FileSpec spec = FileOfSchema(std::uint16_t(s));
    const ItemSpec& typeSpec = spec.types[0].item;
    const ItemSpec& recordSpec = spec.records[0].item;

    CDatabaseObj7 db;
    // Both replacements have to be in place before the load, since missing times and identifiers
    // are filled in while the items are read.
    db.SetClock([] { return kNow; });
    db.SetUidGenerator([] { return kGeneratedUid; });
    ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), "pw"), kLoadOk);
    EXPECT_EQ(db.GetDamagedImageCount(), 0u);

    EXPECT_EQ(db.GetFileSchema(), s);
    EXPECT_EQ(db.GetCheckValue()[39], 0xA5);
    EXPECT_EQ(db.GetHeaderValueA(), 11u);
    EXPECT_EQ(db.GetHeaderWordB(), 22);
    EXPECT_EQ(db.GetHeaderValueC(), 33u);
    EXPECT_EQ(db.GetHeaderValueD(), 44u);
    EXPECT_EQ(db.GetHeaderText(), s >= 5 ? L"Head \u00E9" : L"");

    // The record type.
    ASSERT_EQ(db.GetTypes().GetCount(), 1u);
    const auto& type = As<CTypeItem>(db.GetTypes().GetAt(0));
    EXPECT_EQ(type.GetName(), "Web Logins");
    EXPECT_EQ(type.GetKind(), kKindType);
    // The older layouts hold a number instead of an identifier, and the identifier is derived from
    // it. Types and records use the same derivation, so a record still finds its type.
    EXPECT_EQ(type.GetIdentifier(), CurrentLayout(s) ? typeSpec.identifier : MakeUidFromNumber(0x0102));
    EXPECT_EQ(type.GetIconNumber(), 5);
    EXPECT_EQ(type.GetMask(), CurrentLayout(s) ? 4 : 0);
    EXPECT_EQ(type.GetLocalId(), 9u);
    EXPECT_EQ(type.GetModTime(), s >= 6 ? typeSpec.modTime : kNow);
    for (int i = 0; i < kTextCount; ++i) {
        std::string expected;
        // Before schema 5 types are rebuilt and lose their texts. Schema 5 keeps its six, and the
        // tenth is filled with "Date Mod". The check on i also keeps the index inside the
        // shortened list.
        if (s >= 5 && i < n)
            expected = typeSpec.texts[std::size_t(i)];
        if (s == 5 && i == 9)
            expected = "Date Mod";
        EXPECT_EQ(type.GetText(i), expected) << i;
        // A field without a text gets a numbered name counted from 1, so index 0 gives "Field 1".
        EXPECT_EQ(type.GetFieldName(i), expected.empty() ? "Field " + std::to_string(i + 1) : expected);
    }
    EXPECT_EQ(type.GetCheckWordState(), CurrentLayout(s) ? CheckWordState::Valid : CheckWordState::NotChecked);

    // The record.
    ASSERT_EQ(db.GetRecords().GetCount(), 1u);
    const auto& record = As<CRecord>(db.GetRecords().GetAt(0));
    EXPECT_EQ(record.GetKind(), kKindRecord);
    EXPECT_EQ(record.GetLocalId(), 0x00C0FFEEu);
    EXPECT_TRUE(record.IsModified());
    EXPECT_TRUE(record.IsSyncedMarker());
    EXPECT_FALSE(record.IsDeleted());
    EXPECT_EQ(record.GetValueA(), 1u);
    // Before schema 6 a record has no identifier of its own and gets a generated one. The next
    // check makes sure the two cases can be told apart later.
    EXPECT_EQ(record.GetOwnIdentifier(), s >= 6 ? recordSpec.ownIdentifier : kGeneratedUid);
    EXPECT_EQ(record.HasOwnIdentifierFromFile(), s >= 6);
    EXPECT_EQ(record.GetModTime(), s >= 6 ? recordSpec.modTime : kNow);
    EXPECT_EQ(record.GetTextA(), s >= 8 ? L"alpha" : L"");
    EXPECT_EQ(record.GetTextB(), s >= 8 ? L"beta" : L"");
    EXPECT_EQ(record.GetValueC(), s >= 8 ? 5u : 0u);
    EXPECT_EQ(record.GetWordD(), s >= 8 ? 6 : 0);
    EXPECT_EQ(record.GetValueE(), s >= 9 ? 7u : 0u);
    EXPECT_EQ(record.GetOptions(), s >= 9 ? 0x11 : 0);
    EXPECT_EQ(record.IsLocalOnly(), s >= 9);

    if (CurrentLayout(s)) {
        EXPECT_EQ(record.GetTypeIdentifier(), recordSpec.identifier);
        EXPECT_EQ(record.GetCategoryIdentifier(), recordSpec.categoryIdentifier);
        EXPECT_EQ(record.GetIconNumber(), 12);
        EXPECT_EQ(record.GetMask(), 0x0104);
        EXPECT_EQ(record.GetNotes(), "line one\r\nline two");
        EXPECT_EQ(record.GetCheckWordState(), CheckWordState::Valid);
        for (int i = 0; i < kTextCount; ++i) {
            EXPECT_EQ(record.GetFieldValue(i), i < n ? recordSpec.texts[std::size_t(i)] : "") << i;
            std::string label = i < n ? (*recordSpec.labels)[std::size_t(i)] : "";
            // Records of schemas 3 and 5 get the tenth label filled in. For schema 3 this differs
            // from the types, whose texts are all empty there.
            if (n == 6 && i == 9)
                label = "Date Mod";
            EXPECT_EQ(record.GetCustomLabel(i), label) << i;
        }
    } else if (s == 4) {
        // Schema 4 stands between the two: type number, icon and notes are kept, while the
        // category, mask and texts checked further down are not.
        EXPECT_EQ(record.GetTypeIdentifier(), MakeUidFromNumber(0x0102));
        EXPECT_EQ(record.GetIconNumber(), 12);
        EXPECT_EQ(record.GetNotes(), "line one\r\nline two");
    } else {
        // The oldest records keep nothing of their image.
        EXPECT_EQ(record.GetTypeIdentifier(), UID{});
        EXPECT_EQ(record.GetIconNumber(), 24);
        EXPECT_EQ(record.GetNotes(), "");
    }
    if (!CurrentLayout(s)) {
        EXPECT_EQ(record.GetCategoryIdentifier(), UID{});
        EXPECT_EQ(record.GetMask(), 0);
        EXPECT_EQ(record.GetFieldValue(0), "");
        EXPECT_EQ(record.GetCustomLabel(0), "");
    }
    EXPECT_EQ(record.GetViewCount(), s >= 7 ? 42 : 0);
    EXPECT_EQ(record.GetAttachmentName(), s >= 7 ? "scan.pdf" : "");
    EXPECT_EQ(record.GetAttachmentKey(), s >= 7 ? "k3y" : "");

    // Categories exist from schema 5 on.
    if (s >= 5) {
        ASSERT_EQ(db.GetCategories().GetCount(), 1u);
        const auto& category = As<CCategoryItem>(db.GetCategories().GetAt(0));
        EXPECT_EQ(category.GetName(), "Personal");
        EXPECT_EQ(category.GetKind(), kKindCategory);
        EXPECT_EQ(category.GetIdentifier(), spec.categories[0].item.identifier);
        EXPECT_EQ(category.GetModTime(), s >= 6 ? 1300000000 : kNow);
    } else {
        EXPECT_TRUE(db.GetCategories().IsEmpty());
    }
}

// The end of the range is exclusive, so this runs schemas 0 to 9, and each shows up under its own
// name.
INSTANTIATE_TEST_SUITE_P(AllSchemas, LegacySchemas, ::testing::Range(0, 10),
                         [](const auto& param) { return "Schema" + std::to_string(param.param); });

TEST_F(LegacyDatabaseTest, ObjectSchemaAndFileSchemaAreTakenEachFromItsPlace)
{
    // Schema-9 objects in a schema-5 file: ten-field data, six texts per image.
    FileSpec spec;
    // The file schema decides how many texts an image has, the schema in the class tag decides
    // which item data follow. Using one for both would misplace the reading position.
    spec.schema = 5;
    ItemSpec type = SampleType("Cards", 9);
    type.texts.resize(6);
    spec.types = {Item(type)};
    CDatabaseObj7 db;
    ASSERT_EQ(LoadBytes(db, WriteLegacyDatabase(spec), ""), kLoadOk);
    const auto& loaded = As<CTypeItem>(db.GetTypes().GetAt(0));
    // A stored time proves that the item data were read by schema 9; schema 5 would have given the
    // time of loading. The texts below follow the file: "Six" is the last one read, and index 9 is
    // filled in.
    EXPECT_EQ(loaded.GetModTime(), type.modTime);
    EXPECT_EQ(loaded.GetText(5), "Six");
    EXPECT_EQ(loaded.GetText(6), "");
    EXPECT_EQ(loaded.GetText(9), "Date Mod");
}

} // namespace TWKDB7
