/*
 * Checks how CDatabaseObj turns one imported line into a record: which type and category it finds
 * or makes, when fields count as custom, and how notes and dates are converted. The tests fill a
 * Line and pass it through Add, which steps the fake clock and calls AddImportedRecord. The type
 * is picked by the first entry of values; the wide type member matters in these tests only when it
 * says unfiled. The call removes that first entry, so entry n becomes field n - 1. SetUp makes a
 * new database with default items for each test.
 */
#include "VaultFixture.h"

#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "support/FakeTime.h"

namespace {

// One imported line, as the importer hands it over.
struct Line {
    // Eleven entries: the type name, then ten field values, so entry 1 is field 0 and entry 10 is
    // the date field.
    std::vector<std::string> values{"Web Logins", "desc", "user", "pw", "", "", "", "", "", "", ""};
    std::uint16_t mask = 0;
    std::vector<std::string> labels;
    std::string category;
    // Stays at Web Logins even in tests where values[0] names another type, and the type is still
    // expected to come from values[0].
    std::wstring type = L"Web Logins";
    // With a type, the record reports the type's own icon instead of 255; without one, 255 stays.
    std::uint16_t icon = 255;
    std::string notes;
    bool localOnly = false;
};

class ImportTest : public VaultTest {
protected:
    // The base SetUp has to run before VaultPath is used. A fatal assertion here makes GoogleTest
    // skip the test body, so no test runs on a half-filled database.
    void SetUp() override
    {
        VaultTest::SetUp();
        db = std::make_unique<CDatabaseObj>(VaultPath());
        ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(db->AddDefaultItems());
    }

    // Takes the line by reference because the import shortens values, and a test can look at what
    // is left. Passing the same line twice would take "desc" as the type name the second time.
    CRecord* Add(Line& line)
    {
        // Each draw of a DUID follows the clock.
        time.Clock().Advance(std::chrono::microseconds(3));
        return db->AddImportedRecord(
            {line.values, line.mask, line.labels, line.category, line.type, line.icon, line.notes, line.localOnly});
    }
    CRecord* Add(Line&& line) { return Add(line); }
    std::int32_t Types() const { return db->GetTypesList().GetCount(); }
    std::int32_t Categories() const { return db->GetCategoryList().GetCount(); }

    // Declared before db, so the clock is already faked when the database is opened and still
    // faked when it is destroyed. The start is in nanoseconds and equals 1'700'000'000 seconds.
    CScopedFakeTime time{1'700'000'000'000'000'000};
    std::unique_ptr<CDatabaseObj> db;
};

} // namespace

TEST_F(ImportTest, BuiltInTypeAndCategoryAreFoundByName)
{
    const auto types = Types();
    const auto categories = Categories();
    Line line;
    line.values[0] = "web logins";
    line.category = "personal";
    // Uses the type's own mask, since a mask that differs from it would count as custom fields.
    line.mask = std::uint16_t(db->GetTypesList().FindByUID(MakeUidFromNumber(18))->GetMask());
    line.localOnly = true;
    auto* record = Add(line);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Types(), types);
    EXPECT_EQ(Categories(), categories);
    EXPECT_EQ(record->GetTypeUid(), MakeUidFromNumber(18));
    EXPECT_EQ(record->GetCategoryUid(), MakeUidFromNumber(52));
    // The type name left the caller's array; the values are in place.
    EXPECT_EQ(line.values.size(), 10u);
    EXPECT_EQ(line.values[0], "desc");
    EXPECT_EQ(record->GetFieldValue(0).GetRaw(), "desc");
    // The password was entry 3 of the input and is field 2 after the shift.
    EXPECT_EQ(record->GetFieldValue(2).GetRaw(), "pw");
    // The type's icon and mask: no custom fields.
    EXPECT_EQ(record->GetIconId(true), db->GetTypesList().FindByUID(MakeUidFromNumber(18))->GetIconId());
    EXPECT_FALSE(record->HasCustomFields());
    EXPECT_TRUE(record->IsLocalOnly());
    EXPECT_FALSE(record->IsSynced());
    // The 3 microseconds added by Add do not reach the next second, so the start value still
    // shows.
    EXPECT_EQ(record->GetModTime(), 1'700'000'000);
    EXPECT_GT(record->GetLocalId(), 0);
    EXPECT_FALSE(UidIsZero(record->GetUid()));
    EXPECT_EQ(db->GetRecordList().FindByDUID(record->GetLocalId()), record);
}

TEST_F(ImportTest, NewTypesAndCategories)
{
    const auto types = Types();
    Line line;
    line.values[0] = "Caf\xC3\xA9 Things"; // non-ASCII: found again after the first import
    line.type = L"Caf\u00E9 Things";
    line.category = "Travel";
    auto* first = Add(line);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Types(), types + 1);
    auto* type = first->GetTypeItem();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetName().GetText(), L"Caf\u00E9 Things");
    // The line carries icon 255, yet the type made for it gets 24, and the record reports the
    // same.
    EXPECT_EQ(type->GetIconId(), 24);
    // No labels came with the line, so the new type gets default field names, the last one being
    // that of the date.
    EXPECT_EQ(type->GetFieldName(0).GetRaw(), "Field 1");
    EXPECT_EQ(type->GetFieldName(9).GetRaw(), "Date Mod");
    EXPECT_FALSE(type->IsSynced());
    EXPECT_EQ(first->GetIconId(true), 24);
    EXPECT_FALSE(first->HasCustomFields());
    EXPECT_EQ(first->GetCategoryItem()->GetName().GetText(), L"Travel");

    Line again;
    // Only ASCII letters change case here; the two bytes of the accented letter stay as they were,
    // so the match needs no case rule beyond ASCII.
    again.values[0] = "CAF\xC3\xA9 things";
    again.category = "TRAVEL";
    auto* second = Add(again);
    EXPECT_EQ(Types(), types + 1);
    EXPECT_EQ(second->GetTypeItem(), type);
    EXPECT_EQ(second->GetCategoryItem(), first->GetCategoryItem());
}

TEST_F(ImportTest, BuiltInCategoryNameBringsBackItsUid)
{
    // Business (51) is gone from the list; Personal (52) is there, deleted.
    auto& list = db->GetCategoryList();
    list.RemoveByUID(MakeUidFromNumber(51));
    list.FindByUID(MakeUidFromNumber(52))->SetDeleted(true);

    Line business;
    business.category = "BUSINESS";
    // No item holds 51 any more, so the category is made again under its built-in UID.
    EXPECT_EQ(Add(business)->GetCategoryUid(), MakeUidFromNumber(51));
    Line personal;
    personal.category = "Personal";
    auto* record = Add(personal);
    // The deleted item still holds 52, so the new Personal has to take another UID and the old
    // item is not revived.
    EXPECT_NE(record->GetCategoryUid(), MakeUidFromNumber(52));
    EXPECT_FALSE(UidIsZero(record->GetCategoryUid()));
    EXPECT_FALSE(record->GetCategoryItem()->IsDeleted());
}

TEST_F(ImportTest, UnfiledMeansNoTypeOrCategory)
{
    const auto types = Types();
    const auto categories = Categories();
    for (const char* category : {"", "UNFILED", "unfiled"}) {
        Line line;
        // values[0] still says Web Logins, so the unfiled type name wins over it.
        line.type = L"UNFILED";
        line.category = category;
        auto* record = Add(line);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetTypeItem(), nullptr);
        EXPECT_EQ(record->GetCategoryItem(), nullptr);
        // 255 stays, and differs from a type without an icon.
        EXPECT_EQ(record->GetIconId(true), 255);
        EXPECT_TRUE(record->HasCustomFields());
    }
    EXPECT_EQ(Types(), types);
    EXPECT_EQ(Categories(), categories);

    // Without a type, the default field names, mask 0 and no icon decide.
    Line plain;
    plain.type = L"Unfiled";
    plain.icon = 0xFFFF;
    EXPECT_TRUE(Add(plain)->HasCustomFields());
}

TEST_F(ImportTest, CustomFieldsFromLabelsMaskAndIcon)
{
    const std::vector<std::string> webLabels{"Description", "Username", "Password", "URL",     "Field 5",
                                             "Field 6",     "Field 7",  "Field 8",  "Field 9", "anything"};
    auto* logins = db->GetTypesList().FindByUID(MakeUidFromNumber(18));
    ASSERT_EQ(logins->GetFieldName(3).GetRaw(), "URL");
    const struct Case {
        const char* name;
        std::vector<std::string> labels;
        std::int32_t maskDelta;
        bool custom;
    } cases[] = {
        {"no labels", {}, 0, false},
        {"the type's own names (label 10 is not compared)", webLabels, 0, false},
        {"an empty label", {"", "Username"}, 0, false},
        {"a label differing in case", {"description"}, 0, true},
        {"a mask of its own", {}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        line.labels = c.labels;
        // A delta of 0 leaves the labels alone to decide, and a delta of 1 without labels leaves
        // the mask alone to decide.
        line.mask = std::uint16_t(logins->GetMask() + c.maskDelta);
        auto* record = Add(line);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->HasCustomFields(), c.custom);
        // Without labels the tenth field reports a default name. Given labels come back as
        // written, even an empty one, which does not make the fields custom.
        if (c.labels.empty())
            EXPECT_EQ(record->GetFieldLabelBytes(9, true).GetRaw(), "Field 10");
        else
            EXPECT_EQ(record->GetFieldLabelBytes(0, true).GetRaw(), c.labels[0]);
    }
}

TEST_F(ImportTest, NotesAndDates)
{
    // A lone CR becomes CR LF only in a text that has no LF at all. The first row has none and is
    // converted; the second has one and keeps its lone CR.
    const struct {
        const char* in;
        const char* out;
    } notes[] = {
        {"one\rtwo", "one\r\ntwo"},
        {"one\r\ntwo\rthree", "one\r\ntwo\rthree"}, // a file that has line ends is taken as it is
        {"one\ntwo", "one\ntwo"},
        {"\r", "\r\n"},
        {"", ""},
    };
    for (const auto& n : notes) {
        Line line;
        line.notes = n.in;
        EXPECT_EQ(Add(line)->GetNotes().GetRaw(), n.out) << n.in;
    }

    // The added time is midnight UTC of the written day. 10:00 +0100 would be 1388912400, but time
    // and zone are dropped, which leaves 1388880000.
    const struct {
        const char* in;
        const char* out;
        std::int32_t added; // 0: now
    } dates[] = {
        {"2014-01-05 10:00:00 +0100", "January 05, 2014", 1388880000},
        {"January 05, 2014", "January 05, 2014", 1388880000},
        {"2014-01-05", "January 05, 2014", 1388880000},
        {"", "", 0},
        {"not a date", "not a date", 0},
    };
    for (const auto& d : dates) {
        Line line;
        line.values[10] = d.in;
        auto* record = Add(line);
        // A text that is not a date stays in the field unchanged, and the added time falls back to
        // the clock.
        EXPECT_EQ(record->GetFieldValue(CRecord::kDateField).GetRaw(), d.out) << d.in;
        EXPECT_EQ(record->GetAddedTime(), d.added ? d.added : std::int32_t(time.Clock().NowNanoseconds() / 1000000000))
            << d.in;
    }
}

// Arrays shorter than the format are padded; without a type name nothing is made.
TEST_F(ImportTest, ShortArraysAreSafe)
{
    Line onlyType;
    // Once the type name is taken, one value is left, and fields 1 to 9 have no entry to read
    // from.
    onlyType.values = {"Web Logins", "desc"};
    onlyType.labels = {"Label one", "Label two"};
    auto* record = Add(onlyType);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetFieldValue(0).GetRaw(), "desc");
    EXPECT_EQ(record->GetFieldValue(9).GetRaw(), "");
    EXPECT_EQ(record->GetFieldLabelBytes(1, true).GetRaw(), "Label two");
    EXPECT_EQ(record->GetFieldLabelBytes(2, true).GetRaw(), "Field 3");
    EXPECT_TRUE(record->HasCustomFields());

    const auto count = db->GetRecordList().GetCount();
    Line nothing;
    nothing.values.clear();
    EXPECT_EQ(Add(nothing), nullptr);
    EXPECT_EQ(db->GetRecordList().GetCount(), count);
}

// The importer saves at the end; what it added reads back.
TEST_F(ImportTest, ImportedRecordsSaveAndLoad)
{
    for (int i = 0; i < 5; ++i) {
        Line line;
        line.values[1] = "record " + std::to_string(i);
        line.category = "Imported";
        // The first pass makes the type and the category and the next four find them, so five
        // records share one type UID.
        line.values[0] = "New Type";
        ASSERT_NE(Add(line), nullptr);
    }
    ASSERT_TRUE(db->SaveAll());
    // A second object reads the file, so values that db merely holds in memory cannot make the
    // test pass.
    CDatabaseObj again(VaultPath());
    ASSERT_EQ(again.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(again.GetRecordList().GetCount(), 5);
    // Five different DUIDs also show that the clock step in Add is enough to keep them apart.
    EXPECT_EQ(Shell("SELECT count(DISTINCT DUID), count(DISTINCT UID), count(DISTINCT TYPEUID) FROM RECORDSTABLE;"),
              "5|5|1\n");
    EXPECT_NE(again.GetTypesList().FindByName(L"new type"), nullptr);
    EXPECT_NE(again.GetCategoryList().FindByName(L"imported"), nullptr);
}
