/*
 * Runs two benchmarks that share one pattern. CloudBench sets up the password, scratch folder,
 * server and settings; Installation makes vaults inside that folder; and Fill supplies the
 * records. The sync driver runs on the benchmark's clock, and the reference runs while that clock
 * is paused, so its time appears only in the counters. The send's reference replays bodies taken
 * from the server's request log, while the receive's reference asks the same endpoints again.
 * Installation::Use must come before work on a vault with attachments, because the attachment
 * folder is set for the whole program.
 */
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LocalCloudServer.h"
#include "cloudsync/SyncDriver.h"
#include "items/AttachmentCipher.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

// A cloud sync of 10,000 records (100 with attachments) against the local
// test server: the send from a vault where all are pending, and the first
// receive into an empty vault. Each is timed beside a reference in the same
// run: the same request and reply bytes carried by plain libcurl, plus one
// transaction inserting the same records into an empty vault.
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 10'000;
// The records with index 0 to 99 get a file, together 100 x 20,000 = 2,000,000 bytes before any
// packing.
constexpr int kWithAttachment = 100;

// The double representation keeps fractions: 1,500 ms gives 1.5, where a cast to whole seconds
// would give 1.
double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// One installation: a vault and its side-file folders.
struct Installation {
    explicit Installation(const fs::path& root)
        : path(root / "TarnwickDatabase.tdb"), folders{root / "Files", root / "Icons", root / "temp"}
    {
        // The folders come first, since the vault file is created directly under the root that
        // these calls make.
        for (const fs::path& folder : {folders.files, folders.icons, folders.temp})
            fs::create_directories(folder);
        db = std::make_unique<CDatabaseObj>(path);
        // Saving here keeps the first write of an empty vault out of the timed part.
        Require(db->SaveAll());
    }
    // Points the program's attachment lookup at this installation. The last call wins, so a
    // benchmark with several installations calls it on the one about to work.
    void Use() const
    {
        // The lambda holds its own copy of the path, so the provider stays valid after this
        // Installation is destroyed.
        const fs::path files = folders.files;
        SetAttachmentFolderProvider([files] { return files; });
    }

    fs::path path;
    SideFileFolders folders;
    std::unique_ptr<CDatabaseObj> db;
};

// Builds record i from its number alone, so every run sends the same data. Local ids start at 1,
// and the uid is 65,536 + i, so neither repeats within a vault.
std::unique_ptr<CRecord> MakeRecord(int i)
{
    auto record = std::make_unique<CRecord>();
    record->SetLocalId(i + 1);
    record->SetUid(MakeUidFromNumber(std::uint64_t(0x10000 + i)));
    // 7919 shares no factor with 10,000, so each name occurs once but out of order: i = 1 gives
    // 7919, and i = 2 gives 15,838 % 10,000 = 5838.
    Require(record->SetFieldValueRaw(0, "Record " + std::to_string(i * 7919 % kRecords)));
    Require(record->SetFieldValueRaw(1, "user" + std::to_string(i) + "@example.com"));
    Require(record->SetFieldValueRaw(2, "p@ss-" + std::to_string(i * 31337)));
    Require(record->SetFieldValueRaw(3, "https://example.com/login"));
    Require(record->SetNotes("some notes about this record"));
    record->SetModTime(1'600'000'000 + i);
    record->SetAddedTime(1'500'000'000);
    return record;
}

// The sender: every record pending, the first hundred with a 20 KB file.
void Fill(Installation& sender)
{
    std::vector<std::unique_ptr<CRecord>> records;
    for (int i = 0; i < kRecords; ++i) {
        auto record = MakeRecord(i);
        if (i < kWithAttachment) {
            Require(record->SetAttachmentNameRaw("scan-" + std::to_string(i) + ".pdf"));
            // Eight equal bytes, one of seven letters: i = 8 gives 8 % 7 = 1, so eight times 'l'.
            record->SetAttachmentKeyBytes(Bytes(std::vector<std::uint8_t>(8, std::uint8_t('k' + i % 7))));
            // The file's place is derived from the record's attachment name, so the name has to be
            // set before this line.
            std::ofstream(sender.folders.files / WideToPath(record->GetAttachmentFileName()), std::ios::binary)
                << std::string(20'000, char('a' + i % 26));
        }
        records.push_back(std::move(record));
    }
    Require(sender.db->InsertRecords(records, true));
}

// Plain libcurl: one POST with the given body, the reply kept.
class CPlainCurl {
public:
    // One handle serves all posts of a benchmark. Resetting it clears the options but keeps open
    // connections, so later posts can reuse them.
    CPlainCurl() : m_handle(curl_easy_init()) {}
    ~CPlainCurl() { curl_easy_cleanup(m_handle); }

    std::string Post(const std::string& url, const std::string& contentType, const std::string& body)
    {
        std::string reply;
        curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
        curl_easy_reset(m_handle);
        curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_handle, CURLOPT_CAINFO, CLocalCloudServer::TrustedCaFile().c_str());
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, body.data());
        // The explicit size is needed for zip bodies: without it libcurl would measure the body
        // with strlen and stop at the first zero byte.
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        // The plus turns the lambda into a plain function pointer, which the variadic setopt
        // needs. libcurl passes 1 as the size, so n is the byte count, and returning anything else
        // would abort the transfer.
        curl_easy_setopt(
            m_handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
                static_cast<std::string*>(out)->append(data, n);
                return n;
            });
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &reply);
        const CURLcode code = curl_easy_perform(m_handle);
        // The list must outlive the transfer, because libcurl keeps only a pointer to it.
        curl_slist_free_all(headers);
        Require(code == CURLE_OK);
        return reply;
    }

private:
    CURL* m_handle;
};

// The reference's write: the same records inserted into an empty vault in
// one transaction.
double InsertIntoEmptyVault(const fs::path& folder, const std::vector<std::unique_ptr<CRecord>>& records)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    CDatabaseObj empty(folder / "Reference.tdb");
    Require(empty.SaveAll());
    // Copies are made before the clock starts, so the caller's records stay available and only the
    // insert itself is timed.
    std::vector<std::unique_ptr<CRecord>> copies;
    copies.reserve(records.size());
    for (const auto& record : records)
        copies.push_back(std::make_unique<CRecord>(*record));
    const auto start = Clock::now();
    Require(empty.InsertRecords(copies, true));
    return Seconds(Clock::now() - start);
}

// The bodies of the last request the server received at an endpoint.
std::string LastBody(const CLocalCloudServer& server, const std::string& endpoint)
{
    // Each match replaces the one before, so the last in the log remains. Without a match the
    // result is empty.
    std::string body;
    for (const auto& request : server.Requests()) {
        if (request["endpoint"] == endpoint)
            body = DecodeBase64(request["body"].get<std::string>());
    }
    return body;
}

struct CloudBench {
    CloudBench()
    {
        settings.Change([](ProgramSettings& s) {
            // Two minutes for each request, so that a slow machine lengthens the figure instead of
            // cutting the sync short.
            s.jsonTimeoutMs = 120'000;
            s.transferTimeoutMs = 120'000;
            s.stallSeconds = 30;
        });
        Prefs()->SetSyncMethod(1);
    }
    // The order of these members matters: the settings refer to the server, so they are built
    // after it and destroyed before it.
    CScopedMasterPassword password;
    CScratchFolder scratch;
    CLocalCloudServer server;
    CScopedCloudSettings settings{server};
};

void BM_CloudSendPending(benchmark::State& state)
{
    CloudBench bench;
    Installation sender(bench.scratch / "sender");
    sender.Use();
    Fill(sender);
    // Taken once before the loop, since the records the reference inserts are the same in every
    // round.
    std::vector<std::unique_ptr<CRecord>> copies;
    for (auto* item : sender.db->GetRecordList().Items())
        copies.push_back(std::make_unique<CRecord>(*static_cast<CRecord*>(item)));

    double driver = 0;
    double reference = 0;
    CPlainCurl curl;
    for (auto _ : state) {
        state.PauseTiming();
        sender.Use();
        // The round before left nothing pending, so all records are marked again; otherwise the
        // next send would have nothing to carry.
        sender.db->GetRecordList().MarkAllPending(true);
        Require(sender.db->SaveAll());
        Prefs()->SetPasswordTime(true, 0);
        state.ResumeTiming();

        const auto start = Clock::now();
        CCloudSyncDriver send(*sender.db, sender.folders);
        // The check for leftovers lies within the timed span, so its small cost counts for the
        // driver.
        if (send.SendChanges() != kSyncComplete || HasPendingChanges(*sender.db))
            state.SkipWithError("the send did not complete");
        driver += Seconds(Clock::now() - start);

        state.PauseTiming();
        // Both bodies are fetched before the reference clock starts, which keeps the search and
        // the Base64 decoding out of its time.
        const std::string changes = LastBody(bench.server, "saveSyncDiff.php");
        const std::string files = LastBody(bench.server, "saveAttachment.php");
        const auto referenceStart = Clock::now();
        benchmark::DoNotOptimize(
            curl.Post(bench.server.EndpointUrl("saveSyncDiff.php"), "application/json", changes).size());
        benchmark::DoNotOptimize(
            curl.Post(bench.server.EndpointUrl("saveAttachment.php"), "application/zip", files).size());
        reference += Seconds(Clock::now() - referenceStart);
        // The insert times itself, so wiping the folder and copying the records are not added.
        reference += InsertIntoEmptyVault(bench.scratch / "reference", copies);
        state.ResumeTiming();
    }
    // The sum over all rounds is divided by their number: 6 s over 3 rounds shows as 2000 ms.
    state.counters["reference_ms"] = benchmark::Counter(reference * 1000, benchmark::Counter::kAvgIterations);
    // Both sums cover the same rounds, so they divide directly: 6 s against 4 s gives 1.5.
    state.counters["ratio_to_reference"] = reference > 0 ? driver / reference : 0;
}
// Real time is used because a sync spends part of its time waiting for the server, which this
// thread's CPU time would miss.
BENCHMARK(BM_CloudSendPending)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CloudFirstReceive(benchmark::State& state)
{
    CloudBench bench;
    {
        // The service's copy, sent once.
        Installation sender(bench.scratch / "sender");
        sender.Use();
        Fill(sender);
        CCloudSyncDriver send(*sender.db, sender.folders);
        Require(send.SendChanges() == kSyncComplete);
    }

    double driver = 0;
    double reference = 0;
    CPlainCurl curl;
    for (auto _ : state) {
        state.PauseTiming();
        // The receiver of the round before was destroyed at the end of the loop body, so its vault
        // is closed by now. In the first round there is nothing to remove.
        fs::remove_all(bench.scratch / "receiver");
        Installation receiver(bench.scratch / "receiver");
        receiver.Use();
        Prefs()->SetPasswordTime(true, 0);
        state.ResumeTiming();

        const auto start = Clock::now();
        CCloudSyncDriver receive(*receiver.db, receiver.folders);
        // The count shows that the whole vault arrived, beyond the driver's own report of
        // completion.
        if (receive.ReceiveSyncDiff() != kSyncComplete || receiver.db->GetRecordList().GetCount() != kRecords)
            state.SkipWithError("the receive did not complete");
        driver += Seconds(Clock::now() - start);

        state.PauseTiming();
        // The reference inserts what this round received, so both sides write the same records.
        std::vector<std::unique_ptr<CRecord>> copies;
        for (auto* item : receiver.db->GetRecordList().Items())
            copies.push_back(std::make_unique<CRecord>(*static_cast<CRecord*>(item)));
        const std::string query = "?lastUpdatedTimestamp=0&passwordChanged=0";
        const auto referenceStart = Clock::now();
        // The three replies are fetched one after another through the same handle, with an empty
        // body each.
        for (const char* endpoint : {"getSyncDiff.php", "getAttachment.php", "getCustomIcon.php"})
            benchmark::DoNotOptimize(
                curl.Post(bench.server.EndpointUrl(endpoint) + query, "application/json", "").size());
        reference += Seconds(Clock::now() - referenceStart);
        reference += InsertIntoEmptyVault(bench.scratch / "reference", copies);
        state.ResumeTiming();
    }
    state.counters["reference_ms"] = benchmark::Counter(reference * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio_to_reference"] = reference > 0 ? driver / reference : 0;
}
BENCHMARK(BM_CloudFirstReceive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
