#include "platform/SafeUnzip.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PrivateFolder.h"
#include "platform/UniqueFd.h"
#include "platform/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kUnixHost = 3;
constexpr unsigned long kEncryptedFlag = 1;
constexpr std::size_t kChunk = 64 * 1024;

// The entry name as the message shows it: printable ASCII, the rest escaped.
std::string Printable(std::string_view name)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : name.substr(0, 200)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text += c;
        } else {
            text += "\\x";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 15];
        }
    }
    return text;
}

std::string FoldedName(std::string_view name)
{
    std::string folded(name);
    if (!folded.empty() && folded.back() == '/')
        folded.pop_back();
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Makes the folders of a relative "/" path inside the staging folder; a part
// that exists must be a real folder.
bool MakeFolders(const fs::path& root, std::string_view relative)
{
    fs::path path = root;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos)
            slash = relative.size();
        path /= std::string(relative.substr(start, slash - start));
        if (mkdir(path.c_str(), 0700) != 0) {
            struct stat info;
            if (errno != EEXIST || lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return false;
        }
        start = slash + 1;
    }
    return true;
}

class CUnpacker {
public:
    CUnpacker(unzFile zip, const fs::path& root, const SafeUnzipLimits& limits)
        : m_zip(zip), m_root(root), m_limits(limits)
    {
    }
    std::vector<std::string> TakeFileNames() { return std::move(m_files); }
    UnzipFailure Failure() const { return m_failure; }

    bool Run(std::string& error);

private:
    bool Entry(std::string& error);
    bool Extract(const std::string& name, const unz_file_info64& info, std::string& error);

    unzFile m_zip;
    const fs::path& m_root;
    const SafeUnzipLimits& m_limits;
    std::set<std::string> m_names;
    std::vector<std::string> m_files;
    std::uint64_t m_count = 0;
    std::uint64_t m_total = 0;
    UnzipFailure m_failure = UnzipFailure::None;
};

bool CUnpacker::Run(std::string& error)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_zip, &global) != UNZ_OK) {
        error = "the archive's directory cannot be read";
        m_failure = UnzipFailure::Damaged;
        return false;
    }
    if (global.number_entry > m_limits.maxEntries) {
        error = "the archive holds more than " + std::to_string(m_limits.maxEntries) + " entries";
        m_failure = UnzipFailure::TooLarge;
        return false;
    }
    int result = unzGoToFirstFile(m_zip);
    while (result == UNZ_OK) {
        if (!Entry(error))
            return false;
        result = unzGoToNextFile(m_zip);
    }
    if (result != UNZ_END_OF_LIST_OF_FILE) {
        error = "the archive's directory is damaged";
        m_failure = UnzipFailure::Damaged;
        return false;
    }
    return true;
}

bool CUnpacker::Entry(std::string& error)
{
    if (++m_count > m_limits.maxEntries) {
        error = "the archive holds more than " + std::to_string(m_limits.maxEntries) + " entries";
        m_failure = UnzipFailure::TooLarge;
        return false;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        error = "an entry of the archive cannot be read";
        m_failure = UnzipFailure::Damaged;
        return false;
    }
    std::vector<char> buffer(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(m_zip, &info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        error = "an entry of the archive cannot be read";
        m_failure = UnzipFailure::Damaged;
        return false;
    }
    const std::string name(buffer.data(), info.size_filename);
    const std::string shown = "entry \"" + Printable(name) + "\"";
    if (name.find('\0') != std::string::npos || !IsSafeZipEntryName(name)) {
        error = shown + " has a name that points outside the folder";
        m_failure = UnzipFailure::UnsafeEntry;
        return false;
    }
    if (!m_names.insert(FoldedName(name)).second) {
        error = shown + " is in the archive twice";
        m_failure = UnzipFailure::UnsafeEntry;
        return false;
    }
    const bool folder = name.back() == '/';
    if ((info.version >> 8) == kUnixHost) {
        const auto mode = static_cast<mode_t>(info.external_fa >> 16);
        const mode_t type = mode & S_IFMT;
        if (type != 0 && !(type == S_IFREG && !folder) && !(type == S_IFDIR && folder)) {
            error = shown + (S_ISLNK(mode) ? " is a link" : " is neither a file nor a folder");
            m_failure = UnzipFailure::UnsafeEntry;
            return false;
        }
    }
    if (folder) {
        if (!MakeFolders(m_root, std::string_view(name).substr(0, name.size() - 1))) {
            error = shown + ": the folder cannot be made";
            m_failure = UnzipFailure::UnsafeEntry;
            return false;
        }
        return true;
    }
    if ((info.flag & kEncryptedFlag) != 0) {
        error = shown + " is enciphered";
        m_failure = UnzipFailure::Damaged;
        return false;
    }
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        error = shown + " is packed by an unknown method";
        m_failure = UnzipFailure::Damaged;
        return false;
    }
    if (info.uncompressed_size > m_limits.maxEntrySize) {
        error = shown + " is larger than " + std::to_string(m_limits.maxEntrySize) + " bytes";
        m_failure = UnzipFailure::TooLarge;
        return false;
    }
    if (info.uncompressed_size > m_limits.maxTotalSize - m_total) {
        error = "the archive unpacks to more than " + std::to_string(m_limits.maxTotalSize) + " bytes";
        m_failure = UnzipFailure::TooLarge;
        return false;
    }
    m_total += info.uncompressed_size;
    m_files.push_back(name);
    return Extract(name, info, error);
}

bool CUnpacker::Extract(const std::string& name, const unz_file_info64& info, std::string& error)
{
    const std::string shown = "entry \"" + Printable(name) + "\"";
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && !MakeFolders(m_root, std::string_view(name).substr(0, slash))) {
        error = shown + ": its folder cannot be made";
        m_failure = UnzipFailure::UnsafeEntry;
        return false;
    }
    const fs::path target = m_root / name;
    const CUniqueFd fd(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        error = shown + " cannot be written: " + std::strerror(errno);
        m_failure = UnzipFailure::Local;
        return false;
    }
    if (unzOpenCurrentFile(m_zip) != UNZ_OK) {
        error = shown + " cannot be opened";
        m_failure = UnzipFailure::Damaged;
        return false;
    }
    std::vector<char> chunk(kChunk);
    std::uint64_t written = 0;
    bool ok = true;
    while (ok) {
        const int got = unzReadCurrentFile(m_zip, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got < 0) {
            error = shown + " is damaged";
            m_failure = UnzipFailure::Damaged;
            ok = false;
        } else if (got == 0) {
            break;
        } else if (static_cast<std::uint64_t>(got) > info.uncompressed_size - written) {
            // The declared size was checked against the limits; more is a lie.
            error = shown + " holds more than its declared size";
            m_failure = UnzipFailure::Damaged;
            ok = false;
        } else if (WriteAllToFd(fd.Get(), std::string_view(chunk.data(), static_cast<std::size_t>(got))) != 0) {
            error = shown + " cannot be written: " + std::strerror(errno);
            m_failure = UnzipFailure::Local;
            ok = false;
        } else {
            written += static_cast<std::uint64_t>(got);
        }
    }
    const int closed = unzCloseCurrentFile(m_zip);
    if (!ok)
        return false;
    if (written != info.uncompressed_size || closed != UNZ_OK) {
        error = shown + " is damaged";
        m_failure = UnzipFailure::Damaged;
        return false;
    }
    return true;
}

} // namespace

SafeUnzipLimits ImportUnzipLimits()
{
    SafeUnzipLimits limits;
    limits.maxEntries = 12000;
    limits.maxEntrySize = 256ull << 20;
    limits.maxTotalSize = 2048ull << 20;
    return limits;
}

bool SafeUnzip(const fs::path& zip, const fs::path& destFolder, const SafeUnzipLimits& limits, std::string& error,
               std::vector<std::string>* fileNames, UnzipFailure* failure)
{
    error.clear();
    UnzipFailure ignored = UnzipFailure::None;
    UnzipFailure& kind = failure != nullptr ? *failure : ignored;
    kind = UnzipFailure::Local;
    const auto fail = [&](const std::string& why) {
        error = why;
        LogPrintf("Archive %s not unpacked: %s", zip.c_str(), why.c_str());
        return false;
    };
    if (destFolder.empty() || !destFolder.has_filename())
        return fail("no folder to unpack into");
    struct stat info;
    if (lstat(destFolder.c_str(), &info) == 0)
        return fail("the folder to unpack into exists already");
    CZipArchiveReader reader;
    const int opened = reader.Open(zip);
    if (opened == kZipCannotRead) {
        kind = UnzipFailure::Unreadable;
        return fail("the archive cannot be read");
    }
    if (opened != kZipOk) {
        kind = UnzipFailure::NotZip;
        return fail("the file is not a zip archive");
    }
    // The entries go into a private folder beside the destination.
    const fs::path parent = destFolder.has_parent_path() ? destFolder.parent_path() : fs::path(".");
    CPrivateFolder staging(parent, "." + destFolder.filename().native());
    if (staging.Path().empty())
        return fail(std::string("no private folder can be made beside the destination: ") + std::strerror(errno));
    std::string why;
    CUnpacker unpacker(static_cast<unzFile>(reader.Handle()), staging.Path(), limits);
    if (!unpacker.Run(why)) {
        kind = unpacker.Failure() == UnzipFailure::None ? UnzipFailure::Damaged : unpacker.Failure();
        return fail(why);
    }
    if (renameat2(AT_FDCWD, staging.Path().c_str(), AT_FDCWD, destFolder.c_str(), RENAME_NOREPLACE) != 0)
        return fail(std::string("the unpacked folder cannot be put in place: ") + std::strerror(errno));
    staging.Keep();
    kind = UnzipFailure::None;
    if (fileNames != nullptr)
        *fileNames = unpacker.TakeFileNames();
    return true;
}
