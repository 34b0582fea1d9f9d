/*
 * Runs whole text imports against vaults on disk and checks both what arrives and what stays
 * untouched. A test makes a vault, takes a text or a real export, imports it through CTwxImporter
 * and then looks at the record, type and category lists. Refused and cancelled imports are checked
 * by comparing the bytes of the vault file before and after, together with the messages that the
 * fixture's ui collected. The ui and prompt objects keep their state through a test, so tests that
 * loop reset what they are about to check.
 */
#include <functional>
#include <set>

#include "ImportFixture.h"
#include "exchange/TextExport.h"
#include "exchange/TwxExporter.h"
#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/MessageIds.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"

namespace fs = std::filesystem;

namespace {

// Sorted, so that two snapshots of the same types compare equal whatever order the list has.
std::vector<std::wstring> TypeNames(CDatabaseObj& db)
{
    std::vector<std::wstring> names;
    for (CBaseItem* item : db.GetTypesList().Items())
        names.push_back(static_cast<CTypeItem*>(item)->GetName().GetText());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the first record whose field 0 equals the description, or nullptr. Descriptions must
// therefore be unique within a test that looks records up by them.
CRecord* Find(CDatabaseObj& db, const std::wstring& description)
{
    for (CBaseItem* item : db.GetRecordList().Items())
        if (static_cast<CRecord*>(item)->GetFieldValue(0).GetText() == description)
            return static_cast<CRecord*>(item);
    return nullptr;
}

// "(none)" stands for a missing record as well as for one without a type. The tests that expect it
// also read another property through Find, which shows that the record did arrive.
std::wstring TypeOf(CDatabaseObj& db, const std::wstring& description)
{
    CRecord* record = Find(db, description);
    return record && record->GetTypeItem() ? record->GetTypeItem()->GetName().GetText() : L"(none)";
}

// Matches the built-in Credit Cards type in its ten field names and the number after them, so
// records below it join that type. Changing one field name would make the import create "Credit
// Cards 1" instead.
const std::string kCardsLine = "T,3,Credit Cards,Description,Card #,Expiry Date,Name,PIN,Bank,Field 7,Field 8,Field 9,"
                               "Date Mod,18,\r\n";

class TextImportTest : public ImportTest {
protected:
    // Imports `text` from a file through the given kind; the records imported.
    bool Import(const std::shared_ptr<CDatabaseObj>& db, const std::string& text, int kind = 13)
    {
        // Each call overwrites the same file. Its name is part of the progress text that the
        // progress test expects.
        const fs::path path = scratch / "in.twx";
        WriteFile(path, text);
        CRecordList records;
        const bool result = CTwxImporter(db, Folders("files")).ImportTextFile(kind, path, records, L"");
        // Taken after a failure too, so that tests of refused files can check that nothing was
        // handed back.
        imported = records.GetCount();
        return result;
    }
    int imported = 0;
};

} // namespace

// The merge rules of text exports, each case on a fresh vault with the
// built-in types and categories.
TEST_F(TextImportTest, TextMergeCases)
{
    const std::string v3 = "Tarnwick tWX File -v3.0\r\nF\r\n";
    // Varies one field name. That alone makes the type unequal to the built-in one, although the
    // name stays "Credit Cards".
    const auto cardsWith = [](const std::string& field7) {
        return "T,3,Credit Cards,Description,Card #,Expiry Date,Name,PIN,Bank," + field7 +
               ",Field 8,Field 9,Date Mod,18,\r\n";
    };
    // The record line does not name its type: it belongs to the type line above it. The date is
    // quoted because its comma would otherwise shift the columns after it by one. The ten empty
    // columns after 18 are the places for field names, which the "Short" case fills.
    const auto recordLine = [](const std::string& description, const std::string& category = "Business",
                               const std::string& notes = "") {
        return "F,3," + description + ",1234,03/06,Alex,,,,,,\"Jan 5, 2026\",18,,,,,,,,,,," + category + "," + notes +
               "\r\n";
    };
    // One vault per case; the texts go into it in turn, so a later import meets the types an
    // earlier one made. The check runs once, after the last import.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> imports; // text and kind, imported in turn
        std::function<void(const std::shared_ptr<CDatabaseObj>&, const std::vector<std::wstring>& newTypes)> check;
    };
    const std::vector<Case> cases = {
        {"a type equal to a vault type is not made again",
         {{v3 + kCardsLine + recordLine("Card"), 13}},
         [&](const auto& db, const auto& newTypes) {
             EXPECT_TRUE(newTypes.empty());
             EXPECT_EQ(TypeOf(*db, L"Card"), L"Credit Cards");
         }},
        {"Credit Cards 1 and 2",
         {{v3 + cardsWith("Other") + recordLine("One"), 13},
          {v3 + cardsWith("Other") + recordLine("Again"), 13},
          {v3 + cardsWith("Third") + recordLine("Two"), 13}},
         [&](const auto& db, const auto& newTypes) {
             // "Other" differs from the built-in type and makes number 1. The second import equals
             // number 1 and reuses it; "Third" equals neither and makes number 2.
             EXPECT_EQ(newTypes, (std::vector<std::wstring>{L"Credit Cards 1", L"Credit Cards 2"}));
             EXPECT_EQ(TypeOf(*db, L"One"), L"Credit Cards 1");
             EXPECT_EQ(TypeOf(*db, L"Again"), L"Credit Cards 1");
             EXPECT_EQ(TypeOf(*db, L"Two"), L"Credit Cards 2");
         }},
        {"an Unfiled type line makes no type",
         {{v3 + "T,24,Unfiled,0,\r\n" + recordLine("Loose", "Unfiled", "note"), 13}},
         [&](const auto& db, const auto& newTypes) {
             EXPECT_TRUE(newTypes.empty());
             EXPECT_EQ(TypeOf(*db, L"Loose"), L"(none)");
             // The name Unfiled in the category column also means no category, rather than a
             // category of that name.
             EXPECT_EQ(Find(*db, L"Loose")->GetCategoryItem(), nullptr);
             EXPECT_EQ(Find(*db, L"Loose")->GetNotes().GetText(), L"note");
         }},
        {"a 40-character type name is kept whole and its records join it",
         {{v3 + "T,7," + std::string(40, 'L') + ",A,B,C,D,E,F,G,H,I,J,4,\r\n" + recordLine("Long"), 13}},
         [&](const auto& db, const auto& newTypes) {
             EXPECT_EQ(newTypes, std::vector<std::wstring>{std::wstring(40, L'L')});
             EXPECT_EQ(TypeOf(*db, L"Long"), std::wstring(40, L'L'));
         }},
        {"a comma-separated line of an unknown type gets icon 24 and mask 0",
         {{"Tarnwick Export File\r\nNew Kind,Desc,v2,,,,,,,,,the notes,Personal\r\n"
           "Web Logins,Site,user,,,,,,,,,,Business\r\n",
           1}},
         [&](const auto& db, const auto& newTypes) {
             // Web Logins on the second line is a built-in name, so just one type is new. The
             // columns are the type, ten values, the notes and the category.
             EXPECT_EQ(newTypes, std::vector<std::wstring>{L"New Kind"});
             CRecord* record = Find(*db, L"Desc");
             EXPECT_EQ(record->GetIconId(), 24);
             EXPECT_EQ(record->GetMask(), 0);
             EXPECT_EQ(record->GetNotes().GetText(), L"the notes");
             EXPECT_EQ(record->GetCategoryItem()->GetName().GetText(), L"Personal");
             EXPECT_EQ(TypeOf(*db, L"Site"), L"Web Logins");
         }},
        {"a comma-separated file without its first line reads through the CSV import",
         {{"Web Logins,Headless,user,,,,,,,,,,\r\n", 1}},
         [&](const auto& db, const auto&) { EXPECT_EQ(TypeOf(*db, L"Headless"), L"Web Logins"); }},
        {"leading blank lines",
         {{"\r\n\r\n \n" + v3 + kCardsLine + recordLine("Blank"), 13}},
         [&](const auto& db, const auto&) { EXPECT_EQ(TypeOf(*db, L"Blank"), L"Credit Cards"); }},
        {"a record before any type line has no type and its last field as notes",
         {{v3 + recordLine("Early", "Personal", "early notes") + kCardsLine + recordLine("Later"), 13}},
         [&](const auto& db, const auto& newTypes) {
             EXPECT_TRUE(newTypes.empty());
             EXPECT_EQ(TypeOf(*db, L"Early"), L"(none)");
             EXPECT_EQ(Find(*db, L"Early")->GetNotes().GetText(), L"early notes");
             EXPECT_EQ(TypeOf(*db, L"Later"), L"Credit Cards");
         }},
        {"a type line with few field names keeps the default ones",
         {{v3 + "T,5,Short,Name,Code,2,\r\n" + "F,5,Shorty,x,y,,,,,,,,2,Name,Code,,,,,,,,,Business,\r\n", 13}},
         [&](const auto& db, const auto& newTypes) {
             EXPECT_EQ(newTypes, std::vector<std::wstring>{L"Short"});
             CTypeItem* type = Find(*db, L"Shorty")->GetTypeItem();
             // ASSERT_NE returns from this lambda alone, so the checks on the reread vault still
             // run after a failure here. It keeps the two calls below from using a null type.
             ASSERT_NE(type, nullptr);
             EXPECT_EQ(type->GetFieldName(1).GetText(), L"Code");
             // The line names two fields, at indexes 0 and 1. Index 4 is past them and keeps its
             // default, which counts from one: "Field 5".
             EXPECT_EQ(type->GetFieldName(4).GetText(), L"Field 5");
         }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto db = MakeVault("case-" + std::to_string(i), true);
        const auto before = TypeNames(*db);
        for (const auto& [text, kind] : cases[i].imports) {
            ASSERT_TRUE(Import(db, text, kind));
            // A text counts as one record, plus one if it holds "Web Logins,Site" or "Later". A
            // new case with two records needs one of these marks, or this expectation has to
            // change.
            EXPECT_EQ(imported, 1 + int(text.find("Web Logins,Site") != std::string::npos) +
                                    int(text.find("Later") != std::string::npos));
        }
        // Names missing from the snapshot taken before the imports, in sorted order, which the
        // expected lists of the cases rely on.
        std::vector<std::wstring> newTypes;
        for (const std::wstring& name : TypeNames(*db))
            if (std::find(before.begin(), before.end(), name) == before.end())
                newTypes.push_back(name);
        cases[i].check(db, newTypes);
        // Saved: a new object reads the same records.
        CDatabaseObj reread(db->GetPath());
        ASSERT_EQ(reread.Load(), CDatabaseObj::kLoadOk);
        EXPECT_EQ(Descriptions(reread), Descriptions(*db));
    }
}

// New type and category names of a comma-separated file are made once per
// name (letter case aside) and met again by later lines; a built-in name
// finds the built-in item.
TEST_F(TextImportTest, NewNamesAreMadeOnceAndFoundAgain)
{
    auto db = MakeVault("vault", true);
    const auto typesBefore = db->GetTypesList().GetCount();
    const auto categoriesBefore = db->GetCategoryList().GetCount();
    ASSERT_TRUE(Import(db,
                       "Tarnwick Export File\r\n"
                       "Kind A,one,,,,,,,,,,,Shelf\r\n"
                       "kind a,two,,,,,,,,,,,SHELF\r\n"
                       "Kind B,three,,,,,,,,,,,personal\r\n"
                       "Unfiled,four,,,,,,,,,,,Unfiled\r\n"
                       "Kind B,five,,,,,,,,,,,\r\n",
                       1));
    EXPECT_EQ(imported, 5);
    // The two are Kind A, which "kind a" joins, and Kind B. Unfiled makes none. The one new
    // category is Shelf, as "personal" finds the built-in Personal.
    EXPECT_EQ(db->GetTypesList().GetCount(), typesBefore + 2);
    EXPECT_EQ(db->GetCategoryList().GetCount(), categoriesBefore + 1);
    // Compares the item pointers, so two separate items with equal names would fail.
    EXPECT_EQ(Find(*db, L"one")->GetTypeItem(), Find(*db, L"two")->GetTypeItem());
    EXPECT_EQ(Find(*db, L"one")->GetCategoryItem(), Find(*db, L"two")->GetCategoryItem());
    EXPECT_EQ(Find(*db, L"one")->GetIconId(), 24);
    EXPECT_EQ(TypeOf(*db, L"five"), L"Kind B");
    EXPECT_TRUE(CCategoryList::IsDefaultCategoryUid(Find(*db, L"three")->GetCategoryItem()->GetUid()));
    EXPECT_EQ(TypeOf(*db, L"four"), L"(none)");
    EXPECT_EQ(Find(*db, L"four")->GetCategoryItem(), nullptr);
    // An empty category column leaves the record without a category, just as Unfiled does.
    EXPECT_EQ(Find(*db, L"five")->GetCategoryItem(), nullptr);
    // The list is sorted once at the end, as the preferences say.
    CDatabaseObj reread(db->GetPath());
    ASSERT_EQ(reread.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(Descriptions(reread), Descriptions(*db));
}

// A file import shows its progress in a window with a Cancel button; a
// cancel while reading or while merging leaves the vault as it was.
TEST_F(TextImportTest, AFileImportShowsProgressAndCanBeCancelled)
{
    // Each line has a type name of its own, so merging has 300 types to make as well as 300
    // records. They share one category.
    std::string text = "Tarnwick Export File\r\n";
    for (int i = 0; i < 300; ++i)
        text += "Kind " + std::to_string(i) + ",Entry " + std::to_string(i) + ",,,,,,,,,,,Shelf\r\n";
    // Stops once at the second progress call and once at the sixtieth, to catch the import at an
    // early and at a later stage.
    for (const int cancelAt : {2, 60}) {
        SCOPED_TRACE(cancelAt);
        auto db = MakeVault("vault", true);
        const std::string before = ReadFile(db->GetPath());
        ui->progress.clear();
        ui->cancellableProgressCalls = 0;
        ui->cancelProgressAt = cancelAt;
        EXPECT_FALSE(Import(db, text, 1));
        // The count stands still at the cancelled call: no further cancellable progress call
        // follows it.
        EXPECT_EQ(ui->cancellableProgressCalls, cancelAt);
        EXPECT_TRUE(ui->messages.empty());
        EXPECT_EQ(ReadFile(db->GetPath()), before);
        // A cancelled import ends its progress with 100 and an empty text too, the same last step
        // as a finished one.
        EXPECT_EQ(ui->progress.back(), (std::pair<int, std::wstring>{100, L""}));
        // The next round makes a vault of the same name and must not find this one.
        fs::remove_all(scratch / "vault");
    }
    auto db = MakeVault("vault", true);
    ui->progress.clear();
    // With 0 the import runs to its end.
    ui->cancelProgressAt = 0;
    ASSERT_TRUE(Import(db, text, 1));
    EXPECT_EQ(imported, 300);
    // ASSERT, because front and back below must not be called on an empty list.
    ASSERT_GT(ui->progress.size(), 50u);
    EXPECT_EQ(ui->progress.front(), (std::pair<int, std::wstring>{0, L"Importing in.twx..."}));
    EXPECT_EQ(ui->progress.back(), (std::pair<int, std::wstring>{100, L""}));
    // Compares the percentages alone: they may repeat but must not fall, whatever the text beside
    // them.
    EXPECT_TRUE(std::is_sorted(ui->progress.begin(), ui->progress.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
}

TEST_F(TextImportTest, FormatsThatAreNotImportedAreRefused)
{
    auto db = MakeVault("vault", true);
    const std::string before = ReadFile(db->GetPath());
    // Text, kind and expected message. The headerless Web Logins line is refused as kind 13,
    // though TextMergeCases imports such a line as kind 1. The text with a zero byte is given its
    // length, since a plain literal would end at that byte.
    const std::vector<std::tuple<std::string, int, int>> cases = {
        {"Tarnwick tWX File -v1.0\r\nF\r\n", 13, kMsgUnsupportedTwxFormat},
        {"Tarnwick tWX File -v2.0\r\nF\r\n", 13, kMsgUnsupportedTwxFormat},
        {"Tarnwick tWX File -v9.0\r\nF\r\n", 13, kMsgUnsupportedTwxFormat},
        {"CryptInfo Export\r\n", 13, kMsgUnsupportedTwxFormat},
        {"#Yaps Data\r\n", 13, kMsgUnsupportedTwxFormat},
        {"Mobile AM Export:\r\n", 13, kMsgUnsupportedTwxFormat},
        {"Web Logins,Headless,user\r\n", 13, kMsgUnsupportedTwxFormat},
        {std::string("T\0x", 3), 13, kMsgUnsupportedTwxFormat},
        {"Tarnwick sTWX File -v1.0,a,b,c\r\n", 13, kMsgUnsupportedTwxFormat},
        // The comma-separated import refuses any other known first line.
        {"Tarnwick tWX File -v3.0\r\nF\r\n", 1, kMsgUnsupportedTwxFormat},
        {"CryptInfo Export\r\n", 1, kMsgUnsupportedTwxFormat},
    };
    for (const auto& [text, kind, message] : cases) {
        SCOPED_TRACE(text);
        ui->messages.clear();
        EXPECT_FALSE(Import(db, text, kind));
        // Equality with a one-element list also rules out a second message for the same file.
        EXPECT_EQ(ui->MessageIds(), std::vector<int>{message});
    }
    ui->messages.clear();
    CRecordList records;
    // Calls the importer directly, because Import would first write the file that has to be absent
    // here.
    EXPECT_FALSE(CTwxImporter(db, Folders("files")).ImportTextFile(13, scratch / "none.twx", records, L""));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportFileUnreadable});
    EXPECT_TRUE(prompt->prompts.empty());
    EXPECT_EQ(ReadFile(db->GetPath()), before);
}

// A file that cannot be read whole is refused with the reason and the line
// it lies on; the vault stays as it was. Each file holds 40 records, so a
// silent cut would show as a partial import.
TEST_F(TextImportTest, FilesThatCannotBeReadWholeAreRefused)
{
    // The prefix carries both the type and the start of the description: "Web Logins,Site " with 0
    // gives type Web Logins and description "Site 0".
    const auto records = [](int count, const std::string& prefix) {
        std::string lines;
        for (int i = 0; i < count; ++i)
            lines += prefix + std::to_string(i) + ",user,,,,,,,,,notes,Business\r\n";
        return lines;
    };
    const std::string csv = "Tarnwick Export File\r\n";
    const std::string v3 = "Tarnwick tWX File -v3.0\r\nF\r\n" + kCardsLine;
    const auto v3Records = [&](int count) {
        std::string lines;
        for (int i = 0; i < count; ++i)
            lines += "F,3,Card " + std::to_string(i) + ",1234,03/06,Alex,,,,,,,18,,,,,,,,,,,Business,\r\n";
        return lines;
    };
    struct Case {
        const char* name;
        std::string text;
        int kind;
        int message;
        std::vector<std::wstring> args;
    };
    const std::vector<Case> cases = {
        {"a zero byte after the first 512 bytes (comma-separated)",
         csv + records(20, "Web Logins,Site ") + std::string(1, '\0') + records(20, "Web Logins,Late "),
         1,
         kMsgImportZeroByte,
         {L"22"}},
        {"a zero byte after the first 512 bytes (version 3.0)",
         v3 + v3Records(20) + std::string("F,3,Zero\0,1,,,,,,,,,18,,,,,,,,,,,Business,\r\n", 41) + v3Records(20),
         13,
         kMsgImportZeroByte,
         {L"24"}},
        {"an unclosed quote (comma-separated)",
         csv + records(3, "Web Logins,Site ") + "Web Logins,\"Open,user\r\n" + records(36, "Web Logins,After "),
         1,
         kMsgImportUnclosedQuote,
         {L"5"}},
        {"an unclosed quote (version 3.0)",
         v3 + v3Records(2) + "F,3,\"Open,1234,,,,,,,,,18,,,,,,,,,,,Business,\r\n" + v3Records(37),
         13,
         kMsgImportUnclosedQuote,
         {L"6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = MakeVault("vault", true);
        const std::string before = ReadFile(db->GetPath());
        ui->messages.clear();
        EXPECT_FALSE(Import(db, c.text, c.kind));
        // ASSERT, since messages[0] on the next line needs an entry.
        ASSERT_EQ(ui->MessageIds(), std::vector<int>{c.message});
        EXPECT_EQ(ui->messages[0].args, c.args);
        // The good records ahead of the bad line are not handed back either.
        EXPECT_EQ(imported, 0);
        EXPECT_EQ(ReadFile(db->GetPath()), before);
        EXPECT_TRUE(prompt->prompts.empty());
        fs::remove_all(scratch / "vault");
    }
    // An enciphered field with a character that is no hexadecimal digit
    // would decipher only up to it.
    {
        const CBlowfish key(TextExportKeyBytes(L"protected"));
        std::vector<ExportRecordData> data(3);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i].values[0] = "Record " + std::to_string(i);
        std::vector<std::string> ids;
        std::string text = FormatTextExport(ExportFormat::kTwx3, data, {}, &key, ids);
        std::size_t line = 0;
        for (int i = 0; i < 4; ++i) // line 5: the second record
            line = text.find('\n', line) + 1;
        // Finds the second comma of that line, behind which the enciphered description starts, and
        // replaces its fifth character. The four digits before it still make two whole bytes, so a
        // reader that merely stopped at the Z would return a shortened value.
        text[text.find(',', text.find(',', line) + 1) + 5] = 'Z';
        auto db = MakeVault("vault", true);
        const std::string before = ReadFile(db->GetPath());
        ui->messages.clear();
        CRecordList none;
        // Hands over the text and key directly, without a file or a password prompt in between.
        EXPECT_FALSE(CTwxImporter(db, Folders("files")).MergeImportedRecords(4, text, &key, {}, none));
        ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportDamagedLine});
        EXPECT_EQ(ui->messages[0].args, std::vector<std::wstring>{L"5"});
        EXPECT_EQ(ReadFile(db->GetPath()), before);
        fs::remove_all(scratch / "vault");
    }
    // A closed quoted field may span lines; a value of any length is taken.
    auto db = MakeVault("vault", true);
    // The break inside the quotes must not start a record, so the count below is 2 and not 3. The
    // second description has 3 << 20 = 3145728 characters.
    ASSERT_TRUE(Import(db, csv + "Web Logins,\"Two\r\nlines\",u\r\nWeb Logins," + std::string(3 << 20, 'v') + ",u\r\n",
                       1));
    EXPECT_EQ(imported, 2);
}

// More records than an import takes are refused before the vault changes,
// however few bytes each takes.
TEST_F(TextImportTest, MoreRecordsThanAnImportTakesAreRefused)
{
    // Lowers the record limit to 1000, so that a small text can exceed it.
    const CScopedImportCaps caps(1000, 256ull << 20);
    auto db = MakeVault("vault", true);
    const std::string before = ReadFile(db->GetPath());
    const std::vector<std::wstring> types = TypeNames(*db);
    std::string text = "Tarnwick Export File\r\n";
    // The <= makes 1001 lines, one more than the limit.
    for (std::size_t i = 0; i <= 1000; ++i)
        text += "x,y\r\n";
    EXPECT_FALSE(Import(db, text, 1));
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportTooManyRecords});
    // The message names the limit, with a thousands separator, not the number of records found.
    EXPECT_EQ(ui->messages[0].args, std::vector<std::wstring>{L"1,000"});
    EXPECT_EQ(imported, 0);
    EXPECT_EQ(db->GetRecordList().GetCount(), 0);
    // The lines use the type name "x", which an import would have had to create. The lists in
    // memory are checked as well as the file.
    EXPECT_EQ(TypeNames(*db), types);
    EXPECT_EQ(ReadFile(db->GetPath()), before);

    // Enciphered, the records are counted before the password is asked:
    // none of them is deciphered.
    const CBlowfish key(TextExportKeyBytes(L"protected"));
    // The records are empty: their number alone has to cause the refusal.
    std::vector<ExportRecordData> data(1001);
    std::vector<std::string> ids;
    for (const int kind : {ExportFormat::kTwx3, ExportFormat::kTwx4}) {
        ui->messages.clear();
        EXPECT_FALSE(Import(db, FormatTextExport(kind, data, {}, &key, ids)));
        ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportTooManyRecords});
        EXPECT_TRUE(prompt->prompts.empty());
        EXPECT_EQ(ReadFile(db->GetPath()), before);
    }
}

// A password-protected export as the export command writes it (the key from
// the password's UTF-8 bytes), including a password outside ASCII, opens
// with the password typed again; a wrong one is refused with 12; cancelling
// leaves the file as it was.
TEST_F(TextImportTest, ProtectedExportsOpenWithTheirPassword)
{
    auto source = MakeVault("source", true);
    CTypeItem* logins = source->GetTypesList().FindByName(L"Web Logins");
    // The accented letter and the euro sign here, and the line break in the notes, show that text
    // outside ASCII and line breaks survive enciphering and reading back.
    CRecord* record = AddRecord(*source, logins, nullptr, L"Caf\u00E9 \u20AC");
    ASSERT_TRUE(record->SetNotes("line one\r\nline two"));
    // One password of each sort that TextExportKeyBytes treats differently: ASCII bytes are the
    // key themselves, while other text is digested first.
    for (const std::wstring& password : {std::wstring(L"plain ascii"), std::wstring(L"p\u00E4ss \u20AC \U0001D11E")}) {
        SCOPED_TRACE(WideToUtf8(password));
        const CBlowfish key(TextExportKeyBytes(password));
        fs::path path = scratch / "protected.twx";
        ASSERT_TRUE(CTwxExporter(source).WriteTextExport(source->GetRecordList(), 4, path, &key));

        auto target = MakeVault("target", true);
        const std::string before = ReadFile(target->GetPath());
        CRecordList records;
        // An empty optional plays the user cancelling the password prompt.
        prompt->passwords = {std::nullopt};
        EXPECT_FALSE(CTwxImporter(target, Folders("files")).ImportTextFile(13, path, records, L""));
        EXPECT_EQ(ReadFile(target->GetPath()), before);

        ui->messages.clear();
        prompt->prompts.clear();
        // Answers are used in order, one per prompt: the first is refused with a message and the
        // second opens the file.
        prompt->passwords = {L"wrong", password};
        ASSERT_TRUE(CTwxImporter(target, Folders("files")).ImportTextFile(13, path, records, L"Custom prompt"));
        EXPECT_EQ(ui->MessageIds(), std::vector<int>{kMsgWrongImportPassword});
        // The caller's prompt text appears on the second attempt too, not just on the first.
        EXPECT_EQ(prompt->prompts, std::vector<std::wstring>(2, L"Custom prompt"));
        ASSERT_EQ(records.GetCount(), 1);
        EXPECT_EQ(records.GetRecordAt(0)->GetFieldValue(0).GetText(), L"Caf\u00E9 \u20AC");
        EXPECT_EQ(records.GetRecordAt(0)->GetNotes().GetText(), L"line one\r\nline two");
        EXPECT_EQ(TypeOf(*target, L"Caf\u00E9 \u20AC"), L"Web Logins");
        // The next password needs an empty target, or its count and lookup would meet the record
        // imported in this round. The source vault is kept for both.
        fs::remove_all(scratch / "target");
    }
}

// A version 4.0 export unpacked as the import command does: every record
// with an attachment gets its own file under its new DUID; ids that could
// leave the folder or name nothing bring no attachment.
TEST_F(TextImportTest, Version4AttachmentsFollowTheirRecords)
{
    auto source = MakeVault("source", true);
    CTypeItem* logins = source->GetTypesList().FindByName(L"Web Logins");
    for (const wchar_t* name : {L"First", L"Second"}) {
        CRecord* record = AddRecord(*source, logins, nullptr, name);
        ASSERT_TRUE(record->SetAttachmentName(std::wstring(name) + L".pdf"));
        ASSERT_TRUE(record->SetAttachmentKey("0123456789abcdefghi"));
        // The file has to lie under the name the record itself gives, so that the export finds it.
        // Its content names the record, which later shows whether files were swapped.
        WriteFile(attachments / record->GetAttachmentFileName(), "bytes of " + WideToUtf8(name));
    }
    AddRecord(*source, logins, nullptr, L"Plain");
    fs::path path = scratch / "Export.twx";
    ASSERT_TRUE(CTwxExporter(source).WriteTextExport(source->GetRecordList(), 5, path, nullptr));
    const fs::path unpacked = scratch / "unpacked";
    std::string error;
    ASSERT_TRUE(SafeUnzip(path, unpacked, ImportUnzipLimits(), error)) << error;
    // Hostile lines beside the real ones.
    std::string text = ReadFile(unpacked / "Export.twx");
    // Lies one level above the unpacked folder, exactly where the id "../x" leads. The file
    // exists, so the import must turn down the id itself and cannot pass merely by finding
    // nothing.
    WriteFile(scratch / "x.tfa", "outside");
    // Three ids that must bring no file: one leading out of the folder, one without a matching
    // file and an empty one.
    text += "F,7,Escape,,,,,,,,,,x.pdf,0123456789abcdefghi,../x,4,,,,,,,,,,,,\r\n"
            "F,7,Missing,,,,,,,,,,y.pdf,0123456789abcdefghi,abc,4,,,,,,,,,,,,\r\n"
            "F,7,NoId,,,,,,,,,,z.pdf,0123456789abcdefghi,,4,,,,,,,,,,,,\r\n";
    WriteFile(unpacked / "Export.twx", text);

    auto target = MakeVault("target", true);
    const ImportFolders folders = Folders("target");
    CRecordList records;
    ASSERT_TRUE(CTwxImporter(target, folders).ImportTextFile(13, unpacked / "Export.twx", records, L""));
    // Three exported records and three added lines: a bad attachment id costs the record its
    // attachment, not its place in the import.
    EXPECT_EQ(records.GetCount(), 6);
    std::map<std::string, std::string> expected;
    for (const wchar_t* name : {L"First", L"Second"}) {
        CRecord* record = Find(*target, name);
        ASSERT_TRUE(record->HasAttachment());
        // The copy gets an id of its own, and so its file name must come from the target record
        // and not from the source.
        EXPECT_NE(record->GetLocalId(), Find(*source, name)->GetLocalId());
        expected[WideToUtf8(record->GetAttachmentFileName())] = "bytes of " + WideToUtf8(name);
    }
    // Compares the whole folder, names and contents, so an extra file such as the "outside" one
    // would fail the test.
    EXPECT_EQ(Files(folders.files), expected);
    for (const wchar_t* name : {L"Plain", L"Escape", L"Missing", L"NoId"}) {
        SCOPED_TRACE(WideToUtf8(name));
        ASSERT_NE(Find(*target, name), nullptr);
        EXPECT_FALSE(Find(*target, name)->HasAttachment());
        // The name is dropped along with the file, so the record does not show an attachment it
        // lacks.
        EXPECT_TRUE(Find(*target, name)->GetAttachmentName().GetText().empty());
    }
}

// As on a first start: the built-in types, then the sample records, which
// file themselves under those types rather than beside them ("Credit Cards 1").
TEST_F(TextImportTest, TheSampleRecordsImportUnderTheBuiltInTypes)
{
    auto db = MakeVault("vault", true);
    // The macro must expand to a string literal, as it is joined with the literal beside it at
    // compile time.
    const std::string sample = ReadFile(TW_EXCHANGE_TEST_DIR "/../../resources/twx/381.twx");
    const auto typesBefore = TypeNames(*db);
    // Uids tell the built-in types from copies that merely carry the same name.
    std::set<UID> builtIn;
    for (CBaseItem* item : db->GetTypesList().Items())
        builtIn.insert(item->GetUid());
    CTwxImporter importer(db, Folders("files"));
    ASSERT_TRUE(importer.ImportText(sample));
    EXPECT_EQ(db->GetRecordList().GetCount(), 10);
    EXPECT_EQ(TypeNames(*db), typesBefore);
    // Importing the same text again adds ten more records: equal records are not merged, while
    // types are still reused.
    ASSERT_TRUE(importer.ImportText(sample));
    EXPECT_EQ(db->GetRecordList().GetCount(), 20);
    EXPECT_EQ(TypeNames(*db), typesBefore);
    for (CBaseItem* item : db->GetRecordList().Items()) {
        const auto* record = static_cast<CRecord*>(item);
        ASSERT_NE(record->GetTypeItem(), nullptr);
        EXPECT_EQ(builtIn.count(record->GetTypeItem()->GetUid()), 1u) << record->GetTypeItem()->GetName().GetText();
        CCategoryItem* category = record->GetCategoryItem();
        ASSERT_NE(category, nullptr);
        EXPECT_TRUE(category->GetName().GetText() == L"Business" || category->GetName().GetText() == L"Personal");
    }
    EXPECT_FALSE(importer.ImportText(std::string("\0\1", 2)));
    // The messages were not cleared in this test, so the single entry also shows that the two
    // sample imports raised none.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{kMsgInvalidTwxFile});
}
