#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "EmptyVault.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/TwxImporter.h"
#include "items/CategoryItem.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "storage/DatabaseObj.h"

// A comma-separated import in which every line names a type and a category
// the vault does not hold, from 1,000 to 50,000 lines, beside a lean
// reference that builds the same types, categories and records straight from
// a plain split of the lines and saves them once. The "line" counter is the
// time per line: it must not grow with the number of new names.
namespace {

namespace fs = std::filesystem;

fs::path NamesFolder()
{
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("tw-bench-csv-names-" + std::to_string(::getpid()));
        fs::create_directories(path / "Files");
        fs::create_directories(path / "Icons");
        InstallBenchPassword();
        return path;
    }();
    return folder;
}

// Descriptions out of order, so that the sort has work to do.
std::string NamesLine(std::int64_t i, std::int64_t count)
{
    const std::string n = std::to_string(i);
    return "Kind " + n + ",Entry " + std::to_string(i * 7919 % count) + ",user" + n + ",secret" + n +
           ",,,,,,,,notes of " + n + ",Shelf " + n + "\r\n";
}

const fs::path& NamesFile(std::int64_t count)
{
    static std::map<std::int64_t, fs::path> files;
    fs::path& path = files[count];
    if (path.empty()) {
        path = NamesFolder() / ("names-" + std::to_string(count) + ".csv");
        std::ofstream out(path, std::ios::binary);
        out << "Tarnwick Export File\r\n";
        for (std::int64_t i = 0; i < count; ++i)
            out << NamesLine(i, count);
    }
    return path;
}

std::shared_ptr<CDatabaseObj> EmptyNamesVault()
{
    return EmptyVaultAt(NamesFolder() / "target.tdb");
}

void SetPerLine(benchmark::State& state, std::int64_t count)
{
    state.counters["line"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CsvNewNamesImport(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    const fs::path& path = NamesFile(count);
    const ImportFolders folders{NamesFolder() / "Files", NamesFolder() / "Icons", NamesFolder()};
    for (auto _ : state) {
        state.PauseTiming();
        auto db = EmptyNamesVault();
        const auto types = db->GetTypesList().GetCount();
        state.ResumeTiming();
        CRecordList records;
        Require(CTwxImporter(db, folders).ImportTextFile(1, path, records, L""));
        Require(records.GetCount() == count && db->GetTypesList().GetCount() == types + count);
    }
    SetPerLine(state, count);
}

// What no import of these lines avoids: reading them, enciphering every
// text into new items found again through a hash map, one sort and one save.
void BM_CsvNewNamesReference(benchmark::State& state)
{
    const std::int64_t count = state.range(0);
    const fs::path& path = NamesFile(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto db = EmptyNamesVault();
        state.ResumeTiming();
        std::ifstream in(path, std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        const std::string text = whole.str();
        std::unordered_map<std::string, CTypeItem*> types;
        std::unordered_map<std::string, CCategoryItem*> categories;
        auto duids = db->GetRecordList().GetDUIDs();
        std::size_t pos = text.find('\n') + 1;
        std::vector<std::string> fields;
        while (pos < text.size()) {
            const std::size_t end = text.find("\r\n", pos);
            fields.clear();
            for (std::size_t start = pos;;) {
                const std::size_t comma = text.find(',', start);
                if (comma == std::string::npos || comma > end) {
                    fields.push_back(text.substr(start, end - start));
                    break;
                }
                fields.push_back(text.substr(start, comma - start));
                start = comma + 1;
            }
            pos = end + 2;
            CTypeItem*& type = types[fields[0]];
            if (type == nullptr) {
                auto made = std::make_shared<CTypeItem>();
                Require(made->SetNameRaw(fields[0]) && made->SetDefaultFieldNames());
                made->SetIconId(24);
                type = db->AddTypeItem(made);
            }
            CCategoryItem*& category = categories[fields[12]];
            if (category == nullptr) {
                auto made = std::make_shared<CCategoryItem>();
                Require(made->SetNameRaw(fields[12]));
                category = db->AddCategoryItem(made);
            }
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(DrawFreeDUID(duids));
            record->SetUid(GenerateUid());
            record->SetTypeItem(type);
            record->SetCategoryItem(category);
            for (int f = 0; f < 10; ++f)
                Require(record->SetFieldValueRaw(f, fields[std::size_t(f) + 1]));
            Require(record->SetNotes(fields[11]));
            Require(db->AddRecordItem(std::move(record)) != nullptr);
        }
        db->GetRecordList().SetSortOrder(kSortByName, 0);
        db->GetTypesList().SortByName();
        db->GetCategoryList().SortByName();
        Require(db->SaveAll());
    }
    SetPerLine(state, count);
}

// Ours and the reference one after the other at each size.
const bool registered = [] {
    for (const std::int64_t lines : {1000, 4000, 20000, 50000}) {
        benchmark::RegisterBenchmark("BM_CsvNewNamesImport", BM_CsvNewNamesImport)
            ->ArgName("lines")
            ->Arg(lines)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_CsvNewNamesReference", BM_CsvNewNamesReference)
            ->ArgName("lines")
            ->Arg(lines)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
