/*
 * Times two import routes, a protected text file and an archive, against references that decipher
 * the same bytes and build the records directly. Source makes one vault per record count;
 * ProtectedText and ArchiveData export it through CTwxExporter and keep the result in
 * function-local statics, so preparation is paid once per argument. Every pass then starts from a
 * newly made target vault, prepared while the clock is paused. ImportFolder has to run before any
 * vault is used, because it also installs the password and the import prompt; the helpers ensure
 * this by taking their paths from it.
 */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "EmptyVault.h"
#include "RealisticVault.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "exchange/Exchange.h"
#include "exchange/ProtectedArchive.h"
#include "exchange/TextExport.h"
#include "exchange/TwxExporter.h"
#include "exchange/TwxImporter.h"
#include "items/Blowfish.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/TextConversion.h"
#include "storage/DatabaseObj.h"

// The import of 10,000 to 50,000 records from a file to the saved vault,
// beside what no import can avoid: deciphering the same texts, building the
// same records directly into the vault and one whole save. The larger counts
// show whether the cost per record grows with the vault.
namespace {

namespace fs = std::filesystem;

// The export side derives its keys from this text and the prompt hands it to the importer, so both
// have to keep using the one constant.
constexpr wchar_t kPassword[] = L"import benchmark";

// Answers at once whatever text it is given, so that an import runs unattended and no waiting
// enters the figures.
class CBenchPrompt final : public IImportPasswordPrompt {
public:
    std::optional<std::wstring> AskImportPassword(const std::wstring&) override { return kPassword; }
};

// The lambda initialises a static, so folder, password and prompt are set up once, on the first
// call. The process id in the name keeps two runs at the same time out of each other's files.
fs::path ImportFolder()
{
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("tw-bench-import-" + std::to_string(::getpid()));
        fs::create_directories(path);
        // Done here because the vaults in this file are all placed in this folder: the password is
        // in place before the first of them is constructed.
        InstallBenchPassword();
        InstallImportPasswordPrompt(std::make_shared<CBenchPrompt>());
        return path;
    }();
    return folder;
}

// Called inside the timed part of both import benchmarks. create_directories accepts a folder that
// exists, so calls after the first leave the disk as it is.
ImportFolders Folders()
{
    fs::create_directories(ImportFolder() / "Files");
    fs::create_directories(ImportFolder() / "Icons");
    return {ImportFolder() / "Files", ImportFolder() / "Icons", ImportFolder()};
}

// The text and the archive for one count come from the same kept vault, so both routes carry the
// same records.
std::shared_ptr<CDatabaseObj> Source(std::int64_t count)
{
    static std::map<std::int64_t, std::shared_ptr<CDatabaseObj>> vaults;
    // Indexing inserts a null pointer for a new count; the reference lets the block below fill
    // that slot in place.
    auto& db = vaults[count];
    if (!db) {
        db = std::make_shared<CDatabaseObj>(ImportFolder() / ("source-" + std::to_string(count) + ".tdb"));
        Require(db->AddDefaultItems());
        realistic::FillVault(*db, std::size_t(count), 11);
    }
    return db;
}

// Uses one file name for every pass. EmptyVaultAt removes the earlier file first, so the records
// of one pass do not pile up in the next.
std::shared_ptr<CDatabaseObj> FreshVault()
{
    return EmptyVaultAt(ImportFolder() / "target.tdb");
}

// The protected version 3.0 text of the source vault; `alternate` orders the
// records so that every record line follows a type line of the other type.
const std::string& ProtectedText(bool alternate, std::int64_t count)
{
    // Map nodes do not move when others are inserted, so a reference returned earlier stays valid
    // while texts for other arguments are added.
    static std::map<std::pair<bool, std::int64_t>, std::string> texts;
    std::string& text = texts[{alternate, count}];
    if (text.empty()) {
        std::vector<ExportRecordData> records;
        std::vector<ExportTypeData> types;
        CTwxExporter(Source(count)).CollectExportData(Source(count)->GetRecordList(), records, types);
        // No record moves; only its type is overwritten by index. Records 0, 1, 2 and 3 get types
        // 0, 1, 0 and 1, so neighbours always differ in type. This needs at least two collected
        // types.
        if (alternate) {
            for (std::size_t i = 0; i < records.size(); ++i) {
                const ExportTypeData& type = types[i % 2];
                records[i].typeUid = type.uid;
                records[i].typeName = type.name;
            }
        }
        const CBlowfish key(TextExportKeyBytes(kPassword));
        std::vector<std::string> ids;
        text = FormatTextExport(ExportFormat::kTwx3, records, types, &key, ids);
    }
    return text;
}

// Writes the text on the first request for a pair of arguments and afterwards returns the stored
// path, for example alternate-10000.twx or export-50000.twx.
const fs::path& TextFile(bool alternate, std::int64_t count)
{
    static std::map<std::pair<bool, std::int64_t>, fs::path> files;
    fs::path& path = files[{alternate, count}];
    if (path.empty()) {
        path = ImportFolder() / ((alternate ? "alternate-" : "export-") + std::to_string(count) + ".twx");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before an importer can open the path. Binary mode keeps the bytes as they were
        // formatted.
        std::ofstream(path, std::ios::binary) << ProtectedText(alternate, count);
    }
    return path;
}

struct Archive {
    std::string data; // the whole data file
    // Kept beside the data so that the reference can decipher it without going through the
    // password.
    std::string key;
};

const Archive& ArchiveData(std::int64_t count)
{
    static std::map<std::int64_t, Archive> archives;
    Archive& made = archives[count];
    // Empty data marks a slot not yet built.
    if (made.data.empty()) {
        std::vector<ArchiveCategory> categories;
        std::vector<ArchiveType> types;
        std::vector<ArchiveRecord> records;
        bool all = false;
        CTwxExporter(Source(count)).CollectArchiveData(Source(count)->GetRecordList(), categories, types, records, all);
        // One key serves the whole archive: it goes into the header with the password bytes, and
        // it enciphers the sections. All writers get the same string, in the order header,
        // categories, types, records.
        made.key = MakeArchiveKey();
        WriteArchiveHeader(made.data, ArchivePasswordBytes(kPassword), made.key, "");
        const CBlowfish cipher(made.key);
        std::vector<std::string> ids, icons;
        WriteArchiveCategories(made.data, cipher, categories, records, all);
        WriteArchiveTypes(made.data, cipher, types, records, all, icons);
        WriteArchiveRecords(made.data, cipher, records, ids, icons);
    }
    return made;
}

// Writes the data file anew on each call, so a pass does not depend on what the previous import
// left in the folder. Opening the stream truncates, so a smaller archive leaves no tail of a
// larger one.
fs::path UnpackedArchive(std::int64_t count)
{
    const fs::path folder = ImportFolder() / "unpacked";
    fs::create_directories(folder);
    std::ofstream(folder / kArchiveDataName, std::ios::binary) << ArchiveData(count).data;
    return folder;
}

void BM_ImportProtectedText(benchmark::State& state)
{
    const bool alternate = state.range(0) != 0;
    const std::int64_t count = state.range(1);
    // Fetched before the loop, so that exporting and writing the file stay out of the timing.
    const fs::path& path = TextFile(alternate, count);
    for (auto _ : state) {
        // Removing, creating and saving the empty vault is left out of the figure. Releasing the
        // vault pointer and the record list at the end of the pass is counted, and the reference
        // does the same with its own objects.
        state.PauseTiming();
        auto db = FreshVault();
        state.ResumeTiming();
        CRecordList records;
        Require(CTwxImporter(db, Folders()).ImportTextFile(13, path, records, L""));
        // An import that drops records must not pass for a fast one.
        Require(records.GetCount() == count);
    }
    // The total over all passes gives records per second: 3 passes of 10000 records count as 30000
    // items.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ImportArchive(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    // Called for its effect: the archive is built and kept before the first pass, and
    // UnpackedArchive then only writes it out.
    ArchiveData(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FreshVault();
        const fs::path folder = UnpackedArchive(count);
        state.ResumeTiming();
        std::map<std::string, int> counts;
        std::vector<std::wstring> texts;
        Require(CTwxImporter(db, Folders()).ImportBackupArchive(15, folder, counts, texts, L""));
        // Indexing yields 0 for an absent entry, so an import that reports no such count fails
        // here too.
        Require(counts["recAddCount"] == count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same records built directly from deciphered values, then one save.
void AddDirectly(CDatabaseObj& db, const std::vector<std::vector<std::string>>& values)
{
    // Every record gets the first type of the vault, whatever type it had in the source.
    CTypeItem* type = db.GetTypesList().GetTypeAt(0);
    auto duids = db.GetRecordList().GetDUIDs();
    for (const auto& fields : values) {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(DrawFreeDUID(duids));
        record->SetUid(GenerateUid());
        record->SetTypeItem(type);
        // Positions 0 to 9 are field values and position 10 is the notes. A record with 4 texts
        // sets fields 0 to 3 and no notes; anything after position 10 is ignored.
        for (std::size_t i = 0; i < fields.size() && i < 10; ++i)
            Require(record->SetFieldValueRaw(int(i), fields[i]));
        if (fields.size() > 10)
            Require(record->SetNotes(fields[10]));
        Require(db.AddRecordItem(std::move(record)) != nullptr);
    }
    Require(db.SaveAll());
}

// Parses the text from memory with a key prepared before the loop, so neither reading the file nor
// deriving the key is in this figure.
void BM_ImportTextReference(benchmark::State& state)
{
    const bool alternate = state.range(0) != 0;
    const std::int64_t count = state.range(1);
    const std::string& text = ProtectedText(alternate, count);
    const CBlowfish key(TextExportKeyBytes(kPassword));
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FreshVault();
        state.ResumeTiming();
        std::vector<std::vector<std::string>> values;
        // Each call returns the position where the next one starts. The walk ends at the end of
        // the text or at the first line that yields no fields.
        for (std::size_t pos = 0; pos < text.size();) {
            ExportLine line;
            pos = ParseExportText(ExportFormat::kTwx3, text, pos, &key, line);
            if (line.fields.empty())
                break;
            // Type lines are parsed, and so paid for, but then dropped, since AddDirectly gives
            // all records one type.
            if (!line.typeLine)
                values.push_back(std::move(line.fields));
        }
        AddDirectly(*db, values);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Hands the stored key straight to the reader and works on the data in memory, without unpacking a
// folder.
void BM_ImportArchiveReference(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    const Archive& archive = ArchiveData(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FreshVault();
        state.ResumeTiming();
        std::vector<std::string> categories, types, records;
        ImportStwxTextFile(archive.data, archive.key, categories, types, records);
        ArchiveItems items = ReadArchiveItems(categories, types, records);
        std::vector<std::vector<std::string>> values;
        // The notes go in after the values because AddDirectly expects them at position 10, which
        // relies on ten values per record. The texts become UTF-8 since it takes narrow strings.
        for (const ImportedArchiveRecord& record : items.records) {
            std::vector<std::string> fields;
            for (const std::wstring& value : record.values)
                fields.push_back(WideToUtf8(value));
            fields.push_back(WideToUtf8(record.notes));
            values.push_back(std::move(fields));
        }
        AddDirectly(*db, values);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Arguments: alternate type lines, records.
void TextArguments(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"alternate", "records"});
    // The alternating text runs at 10000 records only, to be compared with the plain text of that
    // size. The plain text runs at all three sizes to show growth.
    bench->Args({0, 10000})->Args({1, 10000})->Args({0, 20000})->Args({0, 50000});
}

BENCHMARK(BM_ImportProtectedText)->Apply(TextArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTextReference)->Apply(TextArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportArchive)->ArgName("records")->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportArchiveReference)
    ->ArgName("records")
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

} // namespace
