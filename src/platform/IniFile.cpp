#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/UniqueFd.h"

namespace fs = std::filesystem;

namespace {

// What tells one state of a file from another without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::int64_t changed = 0;  // nanoseconds

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::int64_t Nanoseconds(const timespec& time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp StampOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// A content is kept only when the file's last change is older than this when
// it is read: a change after the read then gets a later time stamp even on a
// file system whose stamps are coarse (2 s on the coarsest).
constexpr std::int64_t kSettledNanoseconds = 2'000'000'000;

struct CacheEntry {
    FileStamp stamp;
    std::shared_ptr<const CIniDocument> document;
};

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, CacheEntry> entries;
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

std::atomic<bool> g_cacheEnabled{true};

// Serialises every write of every INI file of the process.
std::mutex& WriteMutex()
{
    static std::mutex mutex;
    return mutex;
}

const std::shared_ptr<const CIniDocument>& EmptyDocument()
{
    static const auto empty = std::make_shared<const CIniDocument>();
    return empty;
}

bool IsMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// Reads the whole file. 0 or an errno value; `stable` tells that the file did
// not change while it was read.
int ReadWholeFile(const fs::path& path, std::string& bytes, FileStamp& stamp, bool& stable)
{
    const CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return errno;
    struct stat before {};
    if (::fstat(fd.Get(), &before) != 0)
        return errno;
    if (S_ISDIR(before.st_mode))
        return EISDIR;
    if (!S_ISREG(before.st_mode))
        return EINVAL;
    if (std::uintmax_t(before.st_size) > CIniFile::kMaxFileSize)
        return EFBIG;
    if (const int error = ReadAllFromFd(fd.Get(), CIniFile::kMaxFileSize, bytes); error != 0)
        return error;
    struct stat after {};
    if (::fstat(fd.Get(), &after) != 0)
        return errno;
    stamp = StampOf(before);
    stable = StampOf(after) == stamp && bytes.size() == std::size_t(before.st_size);
    return 0;
}

bool IsSettled(const FileStamp& stamp, std::int64_t readTime)
{
    return std::max(stamp.modified, stamp.changed) + kSettledNanoseconds < readTime;
}

std::int64_t Now()
{
    return NowNanoseconds();
}

// The current content, or null with the errno value when the file exists but
// cannot be read.
std::shared_ptr<const CIniDocument> LoadDocument(const fs::path& path, int& error)
{
    error = 0;
    const bool useCache = g_cacheEnabled.load(std::memory_order_relaxed);
    auto& cache = TheCache();
    if (useCache) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            error = errno;
            if (IsMissing(error)) {
                error = 0;
                return EmptyDocument();
            }
            return nullptr;
        }
        std::lock_guard lock(cache.mutex);
        const auto found = cache.entries.find(path.native());
        if (found != cache.entries.end() && found->second.stamp == StampOf(st))
            return found->second.document;
    }

    const std::int64_t readTime = Now();
    std::string bytes;
    FileStamp stamp;
    bool stable = false;
    error = ReadWholeFile(path, bytes, stamp, stable);
    if (error != 0) {
        if (IsMissing(error)) {
            error = 0;
            return EmptyDocument();
        }
        return nullptr;
    }
    auto document = std::make_shared<const CIniDocument>(CIniDocument::Parse(bytes));
    if (useCache) {
        std::lock_guard lock(cache.mutex);
        if (stable && IsSettled(stamp, readTime))
            cache.entries[path.native()] = CacheEntry{stamp, document};
        else
            cache.entries.erase(path.native());
    }
    return document;
}

void Forget(const fs::path& path)
{
    auto& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.entries.erase(path.native());
}

void ReportWriteFailure(const fs::path& path, std::string_view what, int error)
{
    CFileLog::Write("Cannot write " + path.string() + ": " + std::string(what) +
                    (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
}

} // namespace

CIniFile::CIniFile(fs::path path) : m_path(std::move(path)) {}

std::shared_ptr<const CIniDocument> CIniFile::Read() const
{
    int error = 0;
    auto document = LoadDocument(m_path, error);
    return document ? document : EmptyDocument();
}

std::wstring CIniFile::GetString(std::string_view section, std::string_view key, std::wstring_view defaultText,
                                 std::size_t maxChars) const
{
    return Read()->GetString(section, key, defaultText, maxChars);
}

int CIniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const
{
    return Read()->GetInt(section, key, defaultValue);
}

std::optional<std::vector<std::uint8_t>> CIniFile::GetStruct(std::string_view section, std::string_view key,
                                                             std::size_t size) const
{
    return Read()->GetStruct(section, key, size);
}

bool CIniFile::WriteString(std::string_view section, std::string_view key, std::wstring_view value)
{
    return Update([&](CIniDocument& document) { return document.SetString(section, key, value); });
}

bool CIniFile::WriteStruct(std::string_view section, std::string_view key, std::span<const std::uint8_t> data)
{
    return Update([&](CIniDocument& document) { return document.SetStruct(section, key, data); });
}

bool CIniFile::Update(const std::function<bool(CIniDocument&)>& change)
{
    if (m_path.empty()) {
        CFileLog::Write("Cannot write the settings: no file path");
        return false;
    }
    std::lock_guard lock(WriteMutex());
    int error = 0;
    const auto current = LoadDocument(m_path, error);
    if (!current) {
        // Replacing a file we could not read would lose every other value in it.
        ReportWriteFailure(m_path, "the file cannot be read", error);
        return false;
    }
    CIniDocument document = *current;
    if (!change(document)) {
        ReportWriteFailure(m_path, "invalid section or key name", 0);
        return false;
    }
    std::string text = document.Serialize();
    // A value set again as it stands writes nothing: each write waits for the
    // disk, and the window thread sets some values at every view change.
    if (text == current->Serialize())
        return true;
    error = WriteFileAtomically(m_path, text, S_IRUSR | S_IWUSR);
    Forget(m_path);
    if (error != 0) {
        ReportWriteFailure(m_path, "the file cannot be replaced", error);
        return false;
    }
    return true;
}

void CIniFile::SetCacheEnabled(bool enabled)
{
    g_cacheEnabled.store(enabled, std::memory_order_relaxed);
    if (!enabled) {
        auto& cache = TheCache();
        std::lock_guard lock(cache.mutex);
        cache.entries.clear();
    }
}
