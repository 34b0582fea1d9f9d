/*
 * Times the protected export and its reference on the same cached vault, so that both work on
 * equal records. Folder comes first in every path: it makes the directory and installs the
 * password before Vault creates a database. DataFile runs the exporter's own writers once, ahead
 * of the timed loop, and the reference then only deciphers and deflates.
 */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>

#include "exchange/ProtectedArchive.h"
#include "exchange/TwxExporter.h"
#include "items/Blowfish.h"
#include "items/RecordList.h"
#include "storage/DatabaseObj.h"

// The archive export of a large vault, beside the work nothing can avoid:
// deciphering every text it writes once, and deflating the same data file
// with minizip.
namespace {

namespace fs = std::filesystem;

// The lambda runs on the first call only. The process id keeps two programs running at once out of
// each other's files.
fs::path Folder()
{
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("tw-bench-archive-" + std::to_string(::getpid()));
        fs::create_directories(path);
        InstallBenchPassword();
        return path;
    }();
    return folder;
}

// Built once per size and kept until the program ends, because the library may call a benchmark
// function several times while it looks for an iteration count.
std::shared_ptr<CDatabaseObj> Vault(std::int64_t count)
{
    static std::map<std::int64_t, std::shared_ptr<CDatabaseObj>> vaults;
    auto& db = vaults[count];
    if (!db) {
        db = std::make_shared<CDatabaseObj>(Folder() / ("vault-" + std::to_string(count) + ".tdb"));
        // Must precede the filling: each record picks its type and category by a remainder of the
        // list counts, which would divide by zero on empty lists.
        Require(db->AddDefaultItems());
        realistic::FillVault(*db, std::size_t(count), 7);
    }
    return db;
}

// The data file the export writes, made once per size.
const std::string& DataFile(std::int64_t count)
{
    // An empty text means not made yet. Map entries do not move, so a returned reference stays
    // valid when another size is added.
    static std::map<std::int64_t, std::string> texts;
    std::string& text = texts[count];
    if (text.empty()) {
        const auto db = Vault(count);
        std::vector<ArchiveCategory> categories;
        std::vector<ArchiveType> types;
        std::vector<ArchiveRecord> records;
        bool all = false;
        CTwxExporter(db).CollectArchiveData(db->GetRecordList(), categories, types, records, all);
        // The header and the cipher get the same key, and the parts go into one string in the
        // order of the calls below.
        const std::string key = MakeArchiveKey();
        WriteArchiveHeader(text, "password", key, "");
        const CBlowfish cipher(key);
        std::vector<std::string> ids, icons;
        WriteArchiveCategories(text, cipher, categories, records, all);
        WriteArchiveTypes(text, cipher, types, records, all, icons);
        WriteArchiveRecords(text, cipher, records, ids, icons);
    }
    return text;
}

void BM_ArchiveExport(benchmark::State& state)
{
    const auto db = Vault(state.range(0));
    const fs::path target = Folder() / "export.stwx.zip";
    for (auto _ : state) {
        // A fresh copy each round, so nothing the call does to its path argument can carry over.
        fs::path path = target;
        Require(CTwxExporter(db).WriteProtectedArchive(db->GetRecordList(), path, L"export password"));
    }
    // Counts records, so the rate reads as records per second: 5 rounds of 1000 give 5000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Deciphers each text the export reads, then deflates the data file into a
// zip with minizip.
void BM_ArchiveExportReference(benchmark::State& state)
{
    const auto db = Vault(state.range(0));
    const std::string& data = DataFile(state.range(0));
    const fs::path target = Folder() / "reference.zip";
    const CRecordList& records = db->GetRecordList();
    for (auto _ : state) {
        // Summing the lengths and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the deciphering. Each record adds twelve texts: ten values, the notes and the
        // attachment name.
        std::size_t bytes = 0;
        for (std::int32_t i = 0; i < records.GetCount(); ++i) {
            const CRecord* record = records.GetRecordAt(i);
            for (int f = 0; f < CRecord::kFieldCount; ++f)
                bytes += record->GetFieldValue(f).GetRaw().size();
            bytes += record->GetNotes().GetRaw().size();
            bytes += record->GetAttachmentName().GetRaw().size();
        }
        benchmark::DoNotOptimize(bytes);
        // The create mode starts the archive anew, so rounds do not pile up entries in one file.
        zipFile zip = zipOpen64(target.c_str(), APPEND_STATUS_CREATE);
        Require(zip != nullptr);
        zip_fileinfo info{};
        Require(zipOpenNewFileInZip64(zip, "data.stwx", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 1) == ZIP_OK);
        // The length is an unsigned int and the data goes in one call, so the data file must stay
        // below 4 GiB.
        Require(zipWriteInFileInZip(zip, data.data(), unsigned(data.size())) == ZIP_OK);
        Require(zipCloseFileInZip(zip) == ZIP_OK);
        // Closing writes the zip's central directory, so it belongs to the timed work.
        Require(zipClose(zip, nullptr) == ZIP_OK);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Both use the same sizes, so their figures pair up, and the tenfold step shows how the cost
// grows.
BENCHMARK(BM_ArchiveExport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveExportReference)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
