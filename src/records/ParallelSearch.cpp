#include "records/ParallelSearch.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "items/Record.h"

namespace {

// Below this many records per thread, starting a thread costs more than
// the slice it would search.
constexpr std::size_t kRecordsPerThread = 1000;
// A few threads: the window thread waits for them, and the machine has
// other work.
constexpr int kMostSearchThreads = 4;

void SearchSlice(CRecordSearch& search, const CRecord* const* first, const CRecord* const* last,
                 std::vector<CRecord*>& found)
{
    for (; first != last; ++first)
        if (search.Matches(**first))
            found.push_back(const_cast<CRecord*>(*first));
}

} // namespace

int SearchThreadCount(std::size_t records)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto bySize = static_cast<int>(std::min<std::size_t>(records / kRecordsPerThread, kMostSearchThreads));
    return std::clamp(std::min(cores, bySize), 1, kMostSearchThreads);
}

std::vector<CRecord*> FindMatchingRecords(const std::vector<CRecord*>& source, std::wstring_view words, int threads)
{
    std::vector<CRecord*> found;
    const std::size_t count = source.size();
    threads = static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                                        std::max<std::size_t>(count, 1)));
    const CRecord* const* records = source.data();
    if (threads == 1) {
        CRecordSearch search(words);
        SearchSlice(search, records, records + count, found);
        return found;
    }
    // Every search is made here, so that the key store is asked once, by
    // the window thread, and each thread only reads its own.
    struct Slice {
        std::unique_ptr<CRecordSearch> search;
        std::size_t first = 0;
        std::size_t last = 0;
        std::vector<CRecord*> found;
        bool failed = false;
    };
    std::vector<Slice> slices(static_cast<std::size_t>(threads));
    for (std::size_t i = 0; i < slices.size(); ++i) {
        slices[i].search = std::make_unique<CRecordSearch>(words);
        slices[i].first = count * i / slices.size();
        slices[i].last = count * (i + 1) / slices.size();
    }
    std::vector<std::thread> running;
    running.reserve(slices.size());
    for (Slice& slice : slices) {
        try {
            running.emplace_back([&slice, records] {
                try {
                    SearchSlice(*slice.search, records + slice.first, records + slice.last, slice.found);
                } catch (...) {
                    // Out of memory in the thread: searched again below, where
                    // a failure reaches the caller.
                    slice.failed = true;
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: this slice is searched after the others.
            slice.failed = true;
        }
    }
    for (std::thread& thread : running)
        thread.join();
    std::size_t total = 0;
    for (Slice& slice : slices) {
        if (slice.failed) {
            slice.found.clear();
            SearchSlice(*slice.search, records + slice.first, records + slice.last, slice.found);
        }
        total += slice.found.size();
    }
    found.reserve(total);
    for (const Slice& slice : slices)
        found.insert(found.end(), slice.found.begin(), slice.found.end());
    return found;
}
