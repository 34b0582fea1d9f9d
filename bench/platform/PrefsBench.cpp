/*
 * Times repeated reads of one preference through CINIAppPrefs against bare file system calls on
 * the same file. PrefsPath writes that file on its first call and returns the same path
 * afterwards, so the four benchmarks share it. The two preference benchmarks differ in the
 * CIniFile cache switch, which belongs to no single object and therefore has to be set before each
 * of them reads.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "prefs/INIAppPrefs.h"

// 10,000 reads of one preference from a file holding every key, with and
// without the kept content, beside the system calls that a read cannot avoid:
// reading the file whole (without the kept content) and asking for its state
// (with it).
namespace {

namespace fs = std::filesystem;

// One iteration covers this many reads, so a reported 25 ms means 2.5 microseconds per read.
constexpr int kReads = 10000;

// The benchmark's own folder, removed at exit.
struct CBenchFolder {
    CBenchFolder()
    {
        // mkdtemp overwrites the six X characters in place, so the path is taken from this string
        // after the call.
        std::string pattern = (fs::temp_directory_path() / "tw-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
    }
    ~CBenchFolder()
    {
        // With an error code, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

const fs::path& PrefsPath()
{
    static const CBenchFolder folder;
    // Runs once, on the first call. Each benchmark calls PrefsPath before its timing loop, so
    // writing the file and the sleep stay out of the figures.
    static const fs::path path = [] {
        const fs::path file = folder.path / "Preferences.ini";
        CINIAppPrefs prefs(file);
        prefs.SetTypeFilter(kNoFilterUid);
        prefs.SetCategoryFilter(kNoFilterUid);
        prefs.SetAccountEmail(L"someone@example.com");
        prefs.SetAccountUuid(L"8d0c7a52-4f7e-4c55-9a53-0f8d52a1c0de");
        prefs.SetPaneWidths(180, 320, 500);
        prefs.SetDashboardCache(std::wstring(259, L'd'));
        prefs.SetBackupListCache(std::wstring(1500, L'b'));
        prefs.SetSortField(1);
        prefs.SetAutoLockMinutes(10);
        prefs.SetPasswordTime(true, 1700000000);
        prefs.SetPasswordTime(false, 1690000000);
        prefs.SetSyncMethod(1);
        prefs.SetLastBackupTime(1700000000);
        prefs.SetMaxBackups(30);
        prefs.SetKey76(L"bank");
        prefs.SetAuthStatus(13);
        // Kept content is used once the file has been left alone for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        return file;
    }();
    return path;
}

void BM_GetAuthStatus_Kept(benchmark::State& state)
{
    CIniFile::SetCacheEnabled(true);
    const CINIAppPrefs prefs(PrefsPath());
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i)
            benchmark::DoNotOptimize(prefs.GetAuthStatus());
    }
}
BENCHMARK(BM_GetAuthStatus_Kept)->Unit(benchmark::kMillisecond);

void BM_GetAuthStatus_Parsed(benchmark::State& state)
{
    CIniFile::SetCacheEnabled(false);
    const CINIAppPrefs prefs(PrefsPath());
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i)
            benchmark::DoNotOptimize(prefs.GetAuthStatus());
    }
    // The switch outlives this benchmark, so it goes back on for whatever runs next.
    CIniFile::SetCacheEnabled(true);
}
BENCHMARK(BM_GetAuthStatus_Parsed)->Unit(benchmark::kMillisecond);

void BM_Reference_ReadWholeFile(benchmark::State& state)
{
    const fs::path& path = PrefsPath();
    char buffer[8192];
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t total = 0;
            // Reading stops at 0 or an error, so a file that fits the buffer costs two reads: its
            // content, then the end.
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                total += n;
            ::close(fd);
            benchmark::DoNotOptimize(total);
        }
    }
}
BENCHMARK(BM_Reference_ReadWholeFile)->Unit(benchmark::kMillisecond);

void BM_Reference_Stat(benchmark::State& state)
{
    const fs::path& path = PrefsPath();
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i) {
            struct stat st {};
            benchmark::DoNotOptimize(::stat(path.c_str(), &st));
        }
    }
}
BENCHMARK(BM_Reference_Stat)->Unit(benchmark::kMillisecond);

} // namespace
