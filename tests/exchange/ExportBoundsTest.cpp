#include <algorithm>

#include "ImportFixture.h"
#include "exchange/TwxExporter.h"
#include "items/Blowfish.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/MessageIds.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"

namespace fs = std::filesystem;

namespace {

std::string Repeated(std::string_view text, std::size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// One writer of the program and what its import asks for.
struct WrittenFormat {
    const char* name;
    int kind; // of the writer: 1, 4, 5, or 15 the protected archive
    bool keyed;
};

const std::vector<WrittenFormat>& EveryFormat()
{
    static const std::vector<WrittenFormat> formats = {
        {"export.csv", ExportFormat::kCsv, false},
        {"export.twx", ExportFormat::kTwx3, true},
        {"export.twx.zip", ExportFormat::kTwx4, true},
        // As the local backup writes it: TWX 4.0 keyed with the master password.
        {"Backup-2024-01-31.twx", ExportFormat::kTwx4, true},
        {"export.stwx.zip", ExportFormat::kProtectedArchive, true},
    };
    return formats;
}

class ExportBoundsTest : public ImportTest {
protected:
    // Records whose type changes from each to the next, so that a text
    // export writes a type line before every record.
    std::shared_ptr<CDatabaseObj> MixedVault(std::size_t records)
    {
        auto db = MakeVault("source", true);
        std::vector<CTypeItem*> types;
        for (const wchar_t* name : {L"Web Logins", L"Credit Cards", L"Bank Accounts"})
            types.push_back(db->GetTypesList().FindByName(name));
        for (std::size_t i = 0; i < records; ++i) {
            // Numbered here: drawing a free number looks through the list.
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(std::int32_t(i + 1));
            record->SetUid(GenerateUid());
            record->SetTypeItem(types[i % types.size()]);
            const std::wstring description = L"R" + std::to_wstring(i);
            EXPECT_TRUE(record->SetFieldValue(0, description) && record->SetFieldValue(1, L"user " + description));
            EXPECT_TRUE(record->SetNotes("notes of " + WideToUtf8(description)));
            db->AddRecordItem(std::move(record));
        }
        EXPECT_TRUE(db->SaveAll()); // one transaction
        return db;
    }

    // Writes the records in the format; false as the writer returned.
    bool Write(const WrittenFormat& format, CDatabaseObj& source, fs::path& file)
    {
        file = scratch / format.name;
        const std::shared_ptr<CDatabaseObj> shared(std::shared_ptr<CDatabaseObj>(), &source);
        if (format.kind == ExportFormat::kProtectedArchive)
            return CTwxExporter(shared).WriteProtectedArchive(source.GetRecordList(), file, kPassword);
        return CTwxExporter(shared).WriteTextExport(source.GetRecordList(), format.kind, file,
                                                    format.keyed ? &m_key : nullptr);
    }

    // Imports the file as the import command reads it (a zip unpacked under
    // the import's caps) into a fresh vault; the vault, or nothing.
    std::shared_ptr<CDatabaseObj> Import(const WrittenFormat& format, const fs::path& file)
    {
        const std::string name = "into-" + std::to_string(++m_imports);
        auto target = MakeVault(name, true);
        prompt->passwords = {std::wstring(kPassword)};
        CTwxImporter importer(target, Folders(name));
        CRecordList imported;
        bool done = false;
        if (format.kind == ExportFormat::kTwx4 || format.kind == ExportFormat::kProtectedArchive) {
            const fs::path folder = scratch / ("unpacked-" + name);
            std::string error;
            EXPECT_TRUE(SafeUnzip(file, folder, ImportUnzipLimits(), error)) << error;
            std::map<std::string, int> counts;
            std::vector<std::wstring> texts;
            done = format.kind == ExportFormat::kProtectedArchive
                       ? importer.ImportBackupArchive(15, folder, counts, texts, L"")
                       : importer.ImportTextFile(13, folder / fs::path(file).replace_extension().filename(), imported,
                                                 L"");
        } else {
            done = importer.ImportTextFile(format.kind == ExportFormat::kCsv ? 1 : 13, file, imported, L"");
        }
        if (!done)
            return nullptr;
        EXPECT_EQ(target->Load(), CDatabaseObj::kLoadOk);
        return target;
    }

    static constexpr wchar_t kPassword[] = L"export pass";
    const CBlowfish m_key{TextExportKeyBytes(kPassword)};
    int m_imports = 0;
};

} // namespace

// At the program's real bound: 120,000 records of mixed types, written as
// the local backup writes them (TWX 4.0, two lines a record, past the old
// 100,000-line bound), are taken by the writer and read back whole, and an
// archive's data file of as many records, types and categories is taken.
// The records are kept small and the key left out (neither changes what is
// counted): every format's vault round trip is the test below, at a bound
// lowered to keep it quick.
TEST_F(ExportBoundsTest, TheRealBoundTakes120000RecordsOfMixedTypes)
{
    constexpr std::size_t kRecords = 120000;
    ASSERT_GT(ImportRecordCap(), kRecords);
    std::vector<ExportTypeData> types(2);
    types[0].uid = GenerateUid();
    types[1].uid = GenerateUid();
    std::vector<ExportRecordData> records(kRecords);
    for (std::size_t i = 0; i < kRecords; ++i)
        records[i].typeUid = types[i % types.size()].uid;
    records.back().values[0] = "Last";
    std::vector<std::string> ids;
    ExportLimitCheck check;
    const std::string text = FormatTextExport(ExportFormat::kTwx4, records, types, nullptr, ids, &check);
    ASSERT_EQ(check.refusal, ExportRefusal::None);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 2 * std::ptrdiff_t(kRecords));
    std::vector<ExportLine> lines;
    ASSERT_TRUE(CTwxImporter(nullptr, Folders("reader")).ReadImportLines(ExportFormat::kTwx4, text, nullptr, lines));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const ExportLine& line) { return !line.typeLine; }),
              std::ptrdiff_t(kRecords));
    EXPECT_EQ(lines.back().fields[0], "Last");

    WriteFile(scratch / "archive" / kArchiveDataName,
              "Tarnwick sTWX File -v1.0,hKgGw8dhdFpc0PLg+qAVcicz/3420wZgVB8tPlETKnY=,,acc\r\n" +
                  Repeated("C,x\r\nT,x\r\nR,x\r\n", kRecords));
    ArchiveDataFile file;
    EXPECT_EQ(ReadArchiveDataFile(scratch / "archive", "acc", file), 0);
    EXPECT_TRUE(ui->messages.empty());
}

// At a bound lowered to 200 records: 200 records of mixed types (400
// lines) import from every format into a vault; 201 are refused by every
// writer before it writes.
TEST_F(ExportBoundsTest, TheRecordBoundCountsRecordsAndEveryWriterRefusesBeyondIt)
{
    const CScopedImportCaps caps(200, 256ull << 20);
    const auto source = MixedVault(200);
    const std::vector<std::wstring> expected = Descriptions(*source);
    for (const WrittenFormat& format : EveryFormat()) {
        SCOPED_TRACE(format.name);
        fs::path file;
        ASSERT_TRUE(Write(format, *source, file));
        const auto target = Import(format, file);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(Descriptions(*target), expected);
        fs::remove_all(file);
    }
    AddRecord(*source, nullptr, nullptr, L"One more");
    ASSERT_TRUE(source->SaveAll());
    for (const WrittenFormat& format : EveryFormat()) {
        SCOPED_TRACE(format.name);
        ui->messages.clear();
        fs::path file;
        EXPECT_FALSE(Write(format, *source, file));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(ExportedFilePath(format.kind, file)));
        ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgExportTooManyItems});
        EXPECT_EQ(ui->messages[0].args[1], L"200");
    }
}

// Two values that the sync carries, a quarter of the file bound each (two
// 64 MiB values against 256 MiB, scaled down): each format either imports
// them back whole, or refuses before it writes, naming the record, and an
// older file of the name stays as it was.
TEST_F(ExportBoundsTest, TwoValuesOfAQuarterOfTheFileBoundImportOrAreRefusedBeforeWriting)
{
    constexpr std::uint64_t kCap = 1 << 20;
    const CScopedImportCaps caps(1000, kCap);
    auto source = MakeVault("source", true);
    CTypeItem* type = source->GetTypesList().FindByName(L"Web Logins");
    std::string value;
    for (std::uint32_t seed = 3; value.size() < kCap / 4;) {
        seed = seed * 1664525u + 1013904223u;
        value += char('a' + (seed >> 24) % 26);
    }
    CRecord* record = AddRecord(*source, type, nullptr, L"Two large values");
    ASSERT_TRUE(record->SetFieldValue(2, Utf8ToWide(value)));
    ASSERT_TRUE(record->SetNotes(value));
    AddRecord(*source, type, nullptr, L"Small");
    ASSERT_TRUE(source->SaveAll());

    // Hexadecimal doubles what a keyed text export writes: past the bound.
    const std::vector<bool> imports = {true, false, false, false, true};
    for (std::size_t i = 0; i < EveryFormat().size(); ++i) {
        const WrittenFormat& format = EveryFormat()[i];
        SCOPED_TRACE(format.name);
        ui->messages.clear();
        const fs::path older = ExportedFilePath(format.kind, scratch / format.name);
        WriteFile(older, "older file");
        fs::path file;
        if (!imports[i]) {
            EXPECT_FALSE(Write(format, *source, file));
            EXPECT_EQ(ReadFile(older), "older file");
            ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgExportTooLarge});
            const std::vector<std::wstring>& args = ui->messages[0].args;
            EXPECT_EQ(args[0], format.kind == ExportFormat::kTwx3 ? L"TWX 3.0" : L"TWX 4.0");
            EXPECT_EQ(args[1], L"1,048,576");
            EXPECT_EQ(args[2], L"Two large values");
            EXPECT_EQ(args[3], L"Export them as a comma-separated or a password-protected archive file instead.");
            continue;
        }
        ASSERT_TRUE(Write(format, *source, file));
        const auto target = Import(format, file);
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(ui->messages.empty());
        bool found = false;
        for (CBaseItem* item : target->GetRecordList().Items())
            if (const auto* copy = static_cast<CRecord*>(item); copy->GetFieldValue(0).GetText() == L"Two large values")
                found = WideToUtf8(copy->GetFieldValue(2).GetText()) == value && copy->GetNotes().GetRaw() == value;
        EXPECT_TRUE(found);
    }
}

// A file that cannot be written is told by the format it is: a
// comma-separated export is no TWX.
TEST_F(ExportBoundsTest, AFailedWriteNamesTheFormatWritten)
{
    const auto source = MixedVault(2);
    for (const auto& [kind, text] : {std::pair{ExportFormat::kCsv, L"Failed to create CSV."},
                                     std::pair{ExportFormat::kTwx3, L"Failed to create TWX."}}) {
        ui->messages.clear();
        fs::path file = scratch / "missing folder" / "export";
        EXPECT_FALSE(CTwxExporter(source).WriteTextExport(source->GetRecordList(), kind, file, nullptr));
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_TRUE(ui->messages[0].args.at(0).starts_with(text)) << WideToUtf8(ui->messages[0].args.at(0));
    }
}
