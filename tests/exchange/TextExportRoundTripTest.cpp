/*
 * Checks that a small database written as a text export, plain or enciphered, reads back as the
 * same records. The fixture builds the database anew for each test and collects the expected
 * records and types from it. The tests then format text in memory or write real files, parse the
 * result and compare it with that collected data. A Python script and the unzip tools act as
 * second readers, so an error shared by the program's own writer and parser can still show. Type
 * lines, attachment ids and list indexes in the checks depend on the order in which the records
 * are added.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "exchange/TextExport.h"
#include "exchange/TextFields.h"
#include "exchange/TwxExporter.h"
#include "items/AttachmentCipher.h"
#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"
#include "storage/DatabaseObj.h"
#include "support/FileText.h"
#include "support/Hex.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Runs a command through the shell and returns its output without the final line breaks. Error
// output is merged in and the exit status is dropped, so a failing tool shows up as unexpected
// text in the comparison. A pipe that can't be opened gives an empty string.
std::string ShellOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The folder macro has to be a string literal, because it is joined to its neighbours at compile
// time.
std::string ExportChecker()
{
    return "/usr/bin/python3 " TW_EXCHANGE_TEST_DIR "/check_text_export.py";
}

// Hexadecimal lets arbitrary bytes, such as quotes, line breaks or UTF-8, pass through a shell
// command or a space-separated file without quoting.
std::string TextHex(std::string_view text)
{
    return ToHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Calls the parser from position 0 until the text is used up, feeding each returned position into
// the next call. The header needs no handling here, as the parser passes over it. Type lines and
// records land in one list, told apart by typeLine.
std::vector<ExportLine> ReadAllLines(int kind, std::string_view text, const CBlowfish* key)
{
    std::vector<ExportLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        ExportLine line;
        pos = ParseExportText(kind, text, pos, key, line);
        // A result without fields means that nothing more was found before the end of the text.
        // Stopping here also keeps an empty entry out of the list.
        if (line.fields.empty())
            break;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Each test gets its own folder, database and collected data. SetUp adds six records, of which
// five are exported, and the tests refer to them by index 0 to 4.
class TextExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads the member of this fixture at call time, so TearDown has to remove it
        // before the fixture is destroyed.
        SetAttachmentFolderProvider([this] { return attachments; });
        fs::create_directories(attachments);
        db = std::make_shared<CDatabaseObj>(scratch / "vault.tdb");
        db->GetRecordList().SetSortOrder(-1, 0); // keep the order of adding

        auto business = std::make_shared<CCategoryItem>();
        ASSERT_TRUE(business->SetName(L"Business"));
        business->SetUid(MakeUidFromNumber(51));
        ASSERT_NE(db->AddCategoryItem(business), nullptr);

        typeA = std::make_shared<CTypeItem>();
        // The comma and quotes in the name force quoting wherever it is written, in type lines as
        // well as in the CSV type column.
        ASSERT_TRUE(typeA->SetName(L"Web, \"Logins\""));
        typeA->SetUid(MakeUidFromNumber(18));
        ASSERT_TRUE(typeA->SetDefaultFieldNames());
        typeA->SetMask(4);
        typeA->SetIconId(21);
        ASSERT_NE(db->AddTypeItem(typeA), nullptr);
        typeB = std::make_shared<CTypeItem>();
        ASSERT_TRUE(typeB->SetName(L"Caf\u00E9"));
        typeB->SetUid(MakeUidFromNumber(19));
        typeB->SetIconId(-1);
        ASSERT_NE(db->AddTypeItem(typeB), nullptr);

        // An untyped first record, then types A, A, B, A, and a deleted one.
        AddRecord(nullptr, {L"No type", L"a,b", L"say \"hi\"", L""}, "");
        // Mixes characters of two, three and four UTF-8 bytes, the last of which lies outside the
        // basic plane, with a note that already uses CR LF.
        AddRecord(typeA.get(), {L"Z\u00FCrich \u20AC \U0001F511", L"user"}, "line one\r\nline two");
        // The note is 70,006 bytes long, so it doesn't fit in 16-bit lengths, and it holds a lone
        // LF and a lone CR to exercise the line break conversion.
        CRecord* withFile = AddRecord(typeA.get(), {L"Long note"}, std::string(70000, 'n') + "\nend\rx");
        ASSERT_TRUE(withFile->SetAttachmentName(L"scan, 1.pdf"));
        ASSERT_TRUE(withFile->SetAttachmentKey("0123456789abcdefghi"));
        // The export takes the attachment from this folder under this name. The archive test
        // expects the same bytes back, which shows that they are copied without being deciphered.
        std::ofstream(attachments / withFile->GetAttachmentFileName()) << "enciphered bytes";
        // The only record with its own label, mask and category. Its tenth value contains commas,
        // and the empty values before it check that positions are kept.
        CRecord* own = AddRecord(typeB.get(), {L"Own fields", L"", L"", L"", L"", L"", L"", L"", L"", L"1,2,2026"},
                                 "\r\nstarts with a break");
        own->SetHasCustomFields(true);
        own->SetIconId(-1);
        own->SetMask(0x3FF);
        ASSERT_TRUE(own->SetCustomLabel(0, L"Own label"));
        own->SetCategoryItem(business.get());
        AddRecord(typeA.get(), {L"Last A"}, "");
        AddRecord(typeA.get(), {L"Deleted"}, "")->SetDeleted(true);

        // Collecting comes last, as the expected data has to reflect every record and setting made
        // above.
        CTwxExporter(db).CollectExportData(db->GetRecordList(), expected, types);
    }

    void TearDown() override { SetAttachmentFolderProvider(nullptr); }

    // Local ids count up from 0x1A2B with each call, so the third record added, the one with the
    // attachment, gets 0x1A2D. Its id in the export is therefore "1a2d", and adding a record
    // before it would change that.
    CRecord* AddRecord(CTypeItem* type, const std::vector<std::wstring>& values, const std::string& notes)
    {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(nextId++);
        if (type != nullptr)
            record->SetTypeItem(type);
        EXPECT_TRUE(record->SetFieldValues(values));
        EXPECT_TRUE(record->SetNotes(notes));
        return db->AddRecordItem(std::move(record));
    }

    // The records read back equal what was collected, in order.
    // Enciphered fields keep their bytes; plain ones read line breaks back as CR LF.
    void ExpectRecords(const std::vector<ExportLine>& lines, bool withAttachment, bool enciphered = false)
    {
        std::vector<const ExportLine*> records;
        for (const auto& line : lines)
            if (!line.typeLine)
                records.push_back(&line);
        // A fatal check in a helper leaves only the helper, so the calling test still goes on
        // after a wrong count.
        ASSERT_EQ(records.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const ExportRecordData& want = expected[i];
            const ExportLine& got = *records[i];
            // Ten values and then the notes, which sit at index 10.
            ASSERT_EQ(got.fields.size(), 11u) << i;
            for (std::size_t f = 0; f < 10; ++f)
                EXPECT_EQ(got.fields[f], ToCrLfLineBreaks(want.values[f])) << i << " value " << f;
            // Not printed: one note is 70,000 bytes.
            EXPECT_TRUE(got.fields[10] == (enciphered ? want.notes : ToCrLfLineBreaks(want.notes)))
                << i << " notes of " << got.fields[10].size();
            EXPECT_EQ(got.labels, std::vector<std::string>(want.labels.begin(), want.labels.end())) << i;
            EXPECT_EQ(got.category, want.category) << i;
            EXPECT_EQ(got.mask, want.mask) << i;
            // A missing icon is collected as 0xFFFF but read back as -1, so the two are matched up
            // here.
            EXPECT_EQ(got.icon, want.icon == 0xFFFF ? -1 : want.icon) << i;
            if (withAttachment)
                EXPECT_EQ(got.attachment,
                          (std::vector<std::string>{want.attachmentName, want.attachmentKey, want.attachmentId}))
                    << i;
            else
                EXPECT_TRUE(got.attachment.empty());
        }
    }

    // Compares the type names in the order of their lines, repeats included. Each line has to
    // carry the name and ten field names, 11 fields in all.
    static void ExpectTypeLines(const std::vector<ExportLine>& lines, const std::vector<std::string>& names)
    {
        std::vector<std::string> got;
        for (const auto& line : lines)
            if (line.typeLine) {
                got.push_back(line.fields.at(0));
                EXPECT_EQ(line.fields.size(), 11u);
            }
        EXPECT_EQ(got, names);
    }

    // Members are built in this order and destroyed in reverse. The attachments path needs scratch
    // to exist first, and the database is released before the master password, the recording UI
    // and the folder.
    CScratchFolder scratch;
    fs::path attachments = scratch / "attachments";
    CScopedMasterPassword master;
    CScopedRecordingUI ui;
    std::shared_ptr<CDatabaseObj> db;
    std::shared_ptr<CTypeItem> typeA, typeB;
    std::int32_t nextId = 0x1A2B;
    std::vector<ExportRecordData> expected;
    std::vector<ExportTypeData> types;
};

// Pins the collected data to literal values, since the other tests take it as their reference.
// Icon 21 and mask 4 of record 1 come from its type, while record 3 supplies its own label.
TEST_F(TextExportTest, CollectedDataFollowsTheRecords)
{
    ASSERT_EQ(expected.size(), 5u); // the deleted record is left out
    EXPECT_EQ(expected[0].typeName, kUnfiledName);
    EXPECT_EQ(expected[0].category, kUnfiledName);
    EXPECT_EQ(expected[1].typeName, "Web, \"Logins\"");
    EXPECT_EQ(expected[1].icon, 21);
    EXPECT_EQ(expected[1].mask, 4);
    EXPECT_EQ(expected[2].attachmentId, "1a2d");
    EXPECT_EQ(expected[2].notes.size(), 70000u + 6);
    EXPECT_EQ(expected[3].icon, 0xFFFF);
    EXPECT_EQ(expected[3].labels[0], "Own label");
    EXPECT_EQ(expected[3].category, "Business");
}

TEST_F(TextExportTest, TwxVersionsRoundTripWithAndWithoutPassword)
{
    const CBlowfish key(TextExportKeyBytes(L"p\u00E4ss w\u00F6rd \U0001F511"));
    for (const int kind : {ExportFormat::kTwx3, ExportFormat::kTwx4}) {
        // The cast gives both list elements the same pointer type, without which the type of the
        // list can't be deduced.
        for (const CBlowfish* withKey : {static_cast<const CBlowfish*>(nullptr), &key}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (withKey ? " with key" : " without key"));
            std::vector<std::string> ids;
            const std::string text = FormatTextExport(kind, expected, types, withKey, ids);
            EXPECT_EQ(CheckLegacyExportPassword(text, withKey), 0);
            EXPECT_EQ(HasPasswordLine(text), withKey != nullptr);
            const auto lines = ReadAllLines(kind, text, withKey);
            // A type line is written when the type differs from that of the record before. The
            // types run Unfiled, A, A, B, A, which gives four lines, with A named twice.
            ExpectTypeLines(lines, {kUnfiledName, "Web, \"Logins\"", "Caf\xC3\xA9", "Web, \"Logins\""});
            ExpectRecords(lines, kind == ExportFormat::kTwx4, withKey != nullptr);
            // Only version 4.0 reports attachment ids, which name the files to be packed beside
            // the text.
            EXPECT_EQ(ids,
                      (kind == ExportFormat::kTwx4 ? std::vector<std::string>{"1a2d"} : std::vector<std::string>{}));
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        }
    }
}

TEST_F(TextExportTest, ProtectedLinesAreHexadecimalThatAnotherBlowfishOpens)
{
    const std::string keyBytes = TextExportKeyBytes(L"pass\u00E9");
    const CBlowfish key(keyBytes);
    std::vector<std::string> ids;
    const std::string text = FormatTextExport(ExportFormat::kTwx3, expected, types, &key, ids);

    std::string magic, passwordLine, typeLine;
    std::size_t pos = ReadNextLine(text, 0, magic, 1000);
    pos = ReadNextLine(text, pos, passwordLine, 1000);
    ReadNextLine(text, pos, typeLine, 1000);
    EXPECT_EQ(magic, kTwx3Magic);
    // "T," and 80 hexadecimal digits make 82 characters. The digits stand for 40 bytes, or five
    // Blowfish blocks of 8 bytes.
    ASSERT_EQ(passwordLine.size(), 82u);
    EXPECT_EQ(passwordLine.substr(0, 2), "T,");
    EXPECT_EQ(passwordLine.find_first_not_of("0123456789ABCDEF", 2), std::string::npos);
    EXPECT_EQ(ShellOutput(ExportChecker() + " decipher " + TextHex(keyBytes) + " " + passwordLine.substr(2)),
              TextHex(GetProgramSettings()->passwordCheckText));

    // The Unfiled type line: flag, icon, name and ten empty names as 16 digits each, mask.
    std::vector<std::string> fields;
    // Stops at the line end, so the trailing comma doesn't count as a fifteenth, empty field: 1
    // flag, 1 icon, 1 name, 10 field names and 1 mask make 14.
    for (std::size_t p = 0; !AtLineEnd(typeLine, p);) {
        fields.emplace_back();
        p = ReadCsvField(typeLine, p, fields.back());
    }
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[0], "T");
    EXPECT_EQ(fields[1], "24");
    EXPECT_EQ(ShellOutput(ExportChecker() + " decipher " + TextHex(keyBytes) + " " + fields[2]), TextHex(kUnfiledName));
    // Even an empty name is enciphered as one full block, 8 bytes or 16 digits. Flag, icon and
    // mask stay readable.
    EXPECT_EQ(fields[3].size(), 16u);
    EXPECT_EQ(fields[13], "0");
    EXPECT_EQ(typeLine.back(), ',');
}

TEST_F(TextExportTest, PasswordCheckAndCandidates)
{
    const std::wstring password = L"Gr\u00FC\u00DFe \u20AC";
    const CBlowfish exportKey(TextExportKeyBytes(password));
    std::vector<std::string> ids;
    const std::string protectedText = FormatTextExport(ExportFormat::kTwx4, expected, types, &exportKey, ids);
    const std::string openText = FormatTextExport(ExportFormat::kTwx4, expected, types, nullptr, ids);

    // Whichever way the password is turned into bytes, one candidate opens it.
    int opened = 0;
    for (const auto& candidate : ImportPasswordCandidates(password))
        opened += CheckLegacyExportPassword(protectedText, std::make_unique<CBlowfish>(candidate).get()) == 0;
    EXPECT_EQ(opened, 1);
    const auto candidates = ImportPasswordCandidates(password);
    EXPECT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], WideToAnsi(password));
    // Plain ASCII has the same bytes in each of the encodings tried, so duplicates collapse into
    // one candidate.
    EXPECT_EQ(ImportPasswordCandidates(L"ascii").size(), 1u);

    const CBlowfish wrong("wrong");
    // A result of 1 means that the key doesn't fit or is missing, and 0 that the text can be read.
    // An unprotected text gives 0 whatever key is passed.
    EXPECT_EQ(CheckLegacyExportPassword(protectedText, &wrong), 1);
    EXPECT_EQ(CheckLegacyExportPassword(protectedText, nullptr), 1);
    EXPECT_EQ(CheckLegacyExportPassword(openText, &wrong), 0);
    EXPECT_EQ(CheckLegacyExportPassword(openText, nullptr), 0);
    // The CSV header isn't one of the protected formats, so the result is -1 rather than a
    // password mismatch. The version 1.0 header below is recognised, and its one-byte check value
    // simply fails to match.
    EXPECT_EQ(CheckLegacyExportPassword("Tarnwick Export File\r\n", &wrong), -1);
    EXPECT_EQ(CheckLegacyExportPassword("Tarnwick tWX File -v1.0\r\nT,00\r\n", &exportKey), 1);
    // An overlong check value is cut, not overrun.
    EXPECT_EQ(CheckLegacyExportPassword("Tarnwick tWX File -v3.0\nT," + std::string(5000, 'A'), &exportKey), 1);
}

// Only the version 4.0 export is a zip; a plain text chosen under a ".zip"
// name keeps its own name, so nothing takes it for an archive. The export
// command asks about the name the writer writes, as ExportedFilePath gives it.
TEST_F(TextExportTest, OnlyZippedExportsCarryTheZipName)
{
    const std::vector<std::tuple<int, std::string, std::string, bool>> cases = {
        {ExportFormat::kTwx3, "A.twx.zip", "A.twx", false},    {ExportFormat::kTwx3, "B.twx.ZIP", "B.twx", false},
        {ExportFormat::kCsv, "C.csv.zip", "C.csv", false},     {ExportFormat::kTwx3, "D.twx", "D.twx", false},
        {ExportFormat::kTwx4, "E.twx.zip", "E.twx.zip", true}, {ExportFormat::kTwx4, "F.twx", "F.twx.zip", true},
    };
    // WriteTextExport changes path to the name it really wrote, so path is a fresh variable for
    // each case. The letters A to F keep a file from one case from satisfying the existence check
    // of another.
    for (const auto& [kind, chosen, written, zip] : cases) {
        SCOPED_TRACE(chosen);
        fs::path path = scratch / chosen;
        EXPECT_EQ(ExportedFilePath(kind, path), scratch / written);
        ASSERT_TRUE(CTwxExporter(db).WriteTextExport(db->GetRecordList(), kind, path, nullptr));
        EXPECT_EQ(path, scratch / written);
        // "PK\3\4" is the signature that opens a zip file with entries, so the content is judged
        // here and not the name.
        EXPECT_EQ(ReadWholeFile(path).starts_with("PK\3\4"), zip);
        EXPECT_EQ(fs::exists(scratch / chosen), chosen == written);
    }
}

TEST_F(TextExportTest, CsvExportReadsBackAndPythonCsvAgrees)
{
    fs::path path = scratch / "export.csv";
    ASSERT_TRUE(CTwxExporter(db).WriteTextExport(db->GetRecordList(), ExportFormat::kCsv, path, nullptr));
    EXPECT_EQ(path, scratch / "export.csv");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = ReadWholeFile(path);

    const auto lines = ReadAllLines(ExportFormat::kCsv, text, nullptr);
    ASSERT_EQ(lines.size(), expected.size());
    std::ofstream want(scratch / "expected.txt");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // CSV has no type lines: the type name is the first of 12 fields, followed by ten values
        // and the notes. The category comes after them and is parsed into its own member.
        std::vector<std::string> fields{expected[i].typeName};
        for (const auto& value : expected[i].values)
            fields.push_back(ToCrLfLineBreaks(value));
        fields.push_back(ToCrLfLineBreaks(expected[i].notes));
        EXPECT_TRUE(lines[i].fields == fields) << i;
        EXPECT_EQ(lines[i].category, expected[i].category) << i;
        fields.push_back(expected[i].category);
        for (const auto& field : fields)
            want << (field.empty() ? "-" : TextHex(field)) << ' ';
        want << '\n';
    }
    // Flushes the expected values to disk before the Python script opens them.
    want.close();
    EXPECT_EQ(ShellOutput(ExportChecker() + " csv " + path.string() + " " + (scratch / "expected.txt").string()), "ok");
}

TEST_F(TextExportTest, CsvLinesStopAtTheirEnd)
{
    // A long line keeps its 12 fields and category; a short one takes nothing of the next.
    const std::string text = "Tarnwick Export File\r\nT,1,2,3,4,5,6,7,8,9,10,N,Cat,extra,more\r\nS,only\nT2,x";
    const auto lines = ReadAllLines(ExportFormat::kCsv, text, nullptr);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].fields.size(), 12u);
    EXPECT_EQ(lines[0].category, "Cat");
    EXPECT_EQ(lines[1].fields, (std::vector<std::string>{"S", "only"}));
    EXPECT_EQ(lines[2].fields, (std::vector<std::string>{"T2", "x"}));

    // The bare "F" line yields no entry, and the two short records after it keep their own icons,
    // 3 and 4. Attachment parts that are absent come back as three empty strings.
    const std::string shortV4 = std::string(kTwx4Magic) + "\r\nF\r\nF,3,a,b\r\nF,4,c\r\n";
    const auto v4 = ReadAllLines(ExportFormat::kTwx4, shortV4, nullptr);
    ASSERT_EQ(v4.size(), 2u);
    EXPECT_EQ(v4[0].fields, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(v4[0].attachment, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(v4[0].category, "");
    EXPECT_EQ(v4[1].icon, 4);
}

TEST_F(TextExportTest, Version4ArchiveHoldsTheTextAndAttachments)
{
    // A folder already occupies the name that the text has inside the archive, so the export can't
    // use that path beside the archive for its own work.
    fs::create_directories(scratch / "Export.twx");
    std::ofstream(scratch / "Export.twx" / "keep.txt") << "user file";
    // Both names lead to the same archive, so the second round also checks that an existing export
    // is replaced.
    for (const char* chosen : {"Export.twx", "Export.twx.zip"}) {
        fs::path path = scratch / chosen;
        ASSERT_TRUE(CTwxExporter(db).WriteTextExport(db->GetRecordList(), ExportFormat::kTwx4, path, nullptr));
        EXPECT_EQ(path, scratch / "Export.twx.zip");
        EXPECT_EQ(ShellOutput("unzip -tq " + path.string()),
                  "No errors detected in compressed data of " + path.string() + ".");
        EXPECT_EQ(ShellOutput("zipinfo -1 " + path.string()), "Files/\nFiles/1a2d.tfa\nExport.twx");
        EXPECT_EQ(ShellOutput("unzip -p " + path.string() + " Files/1a2d.tfa"), "enciphered bytes");
        // ShellOutput strips the final line break, so this also has the parser read a last record
        // that ends with the text.
        const std::string text = ShellOutput("unzip -p " + path.string() + " Export.twx");
        ExpectRecords(ReadAllLines(ExportFormat::kTwx4, text, nullptr), true);
    }
    // The user's folder of the same name is left alone, and nothing else is left beside.
    EXPECT_EQ(ReadWholeFile(scratch / "Export.twx" / "keep.txt"), "user file");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Sorting is by byte value, which puts the capital E before the lower-case names.
    EXPECT_EQ(names, (std::vector<std::string>{"Export.twx", "Export.twx.zip", "attachments", "vault.tdb"}));

    // Only a trailing ".zip" is cut.
    fs::path inner = scratch / "a.zip.twx";
    ASSERT_TRUE(CTwxExporter(db).WriteTextExport(db->GetRecordList(), ExportFormat::kTwx4, inner, nullptr));
    EXPECT_EQ(inner, scratch / "a.zip.twx.zip");
}

TEST_F(TextExportTest, AFailedWriteLeavesTheOldFileAndSaysSo)
{
    fs::path existing = scratch / "old.twx";
    std::ofstream(existing) << "old export";
    // A folder where the file should go, and a missing parent folder.
    fs::create_directories(scratch / "folder.twx");
    for (const int kind : {ExportFormat::kTwx3, ExportFormat::kTwx4, ExportFormat::kCsv}) {
        fs::path path = scratch / "folder.twx";
        // Version 4.0 goes to "folder.twx.zip" and may; the others may not replace the folder.
        if (kind != ExportFormat::kTwx4) {
            EXPECT_FALSE(CTwxExporter(db).WriteTextExport(db->GetRecordList(), kind, path, nullptr)) << kind;
        }
        fs::path missing = scratch / "missing" / "x.twx";
        EXPECT_FALSE(CTwxExporter(db).WriteTextExport(db->GetRecordList(), kind, missing, nullptr)) << kind;
        EXPECT_FALSE(fs::exists(scratch / "missing"));
    }
    EXPECT_TRUE(fs::is_directory(scratch / "folder.twx"));
    EXPECT_EQ(ReadWholeFile(existing), "old export");
    // The failures have to reach the user through the UI services, which the fixture replaces with
    // a recorder.
    EXPECT_FALSE(ui->messages.empty());

    // Root may write regardless of permission bits, so the read-only case would not fail for it.
    if (::geteuid() != 0) {
        fs::create_directories(scratch / "ro");
        // Read and execute permission still allow the folder to be entered and listed, which the
        // emptiness check below needs, while creating a file in it is refused.
        fs::permissions(scratch / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        fs::path path = scratch / "ro" / "x.twx";
        EXPECT_FALSE(CTwxExporter(db).WriteTextExport(db->GetRecordList(), ExportFormat::kTwx4, path, nullptr));
        EXPECT_TRUE(fs::is_empty(scratch / "ro"));
        fs::permissions(scratch / "ro", fs::perms::owner_all);
    }
}

} // namespace
