/*
 * Writes zip archives through minizip and opens them for reading. A writer goes through Open, any
 * number of added or copied entries, and Commit; until then everything goes to a hidden temporary
 * file beside the target, which Commit renames into place. An error while an entry is being
 * written marks the state as failed: later additions are refused and Commit discards the file. A
 * name refused by AddFolder, AddFile or AddData leaves the archive usable. Without a Commit the
 * destructor removes the temporary file.
 */
#include "platform/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/TextConversion.h"
#include "platform/UniqueFd.h"

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;
// A 32-bit size field of all ones means "see the zip64 field", so this size itself already needs
// zip64.
constexpr std::uint64_t kZip64Threshold = 0xFFFFFFFFull;
// The general-purpose flag bit that declares an entry name to be UTF-8; it is set here only for
// names beyond ASCII, or carried over by CopyEntry.
constexpr unsigned long kUtf8NameFlag = 0x800;
constexpr unsigned long kDosFolderAttribute = 0x10;

// minizip opens its files by name; these hand it a file we opened ourselves,
// so that what it writes is the temporary file we created (no second open by
// name) and what it reads is the regular file we checked.
voidpf ZCALLBACK OpenGivenFile(voidpf opaque, const void*, int)
{
    return opaque;
}

// Flushes to the disk before closing, so a full disk shows here and not
// after the rename.
int ZCALLBACK CloseAndSyncFile(voidpf, voidpf stream)
{
    FILE* file = static_cast<FILE*>(stream);
    int result = 0;
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0)
        result = -1;
    // Runs even when the flush failed, since the stream has to be released in any case.
    if (std::fclose(file) != 0)
        result = -1;
    return result;
}

zlib_filefunc64_def FileFunctionsFor(FILE* file, bool syncOnClose)
{
    zlib_filefunc64_def functions;
    // Reading, writing and seeking stay minizip's own stdio functions; only opening and, for
    // writing, closing are replaced. Closing the minizip handle therefore closes the FILE.
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenGivenFile;
    if (syncOnClose)
        functions.zclose_file = CloseAndSyncFile;
    // OpenGivenFile gets this pointer back and returns it as the stream, whatever name minizip was
    // given.
    functions.opaque = file;
    return functions;
}

// Opens a regular file for reading; a FIFO or device in its place must not
// hang or feed us.
CUniqueFd OpenRegularFile(const std::filesystem::path& path, struct stat& info)
{
    if (path.empty())
        return CUniqueFd();
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO. The type is checked on the
    // opened descriptor and not by path, so the file checked is the file read.
    CUniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return CUniqueFd();
    const int flags = fcntl(fd.Get(), F_GETFL);
    if (flags >= 0)
        (void)fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Converts to local time, as DOS times carry no zone, and clamps years outside the range: a file
// from 1975 is dated 1 January 1980, midnight.
tm_zip ZipTime(std::int64_t unixSeconds)
{
    const LocalDateTime local = GetTimeZone()->ToLocal(unixSeconds);
    tm_zip time{};
    // DOS times cover 1980 to 2107.
    if (local.year < 1980) {
        time.tm_year = 1980;
        time.tm_mon = 0;
        time.tm_mday = 1;
        return time;
    }
    if (local.year > 2107) {
        time.tm_year = 2107;
        time.tm_mon = 11;
        time.tm_mday = 31;
        time.tm_hour = 23;
        time.tm_min = 59;
        // DOS times count seconds in steps of two, so 58 is the last one.
        time.tm_sec = 58;
        return time;
    }
    time.tm_year = static_cast<uInt>(local.year);
    // tm_zip counts months from 0, LocalDateTime from 1.
    time.tm_mon = static_cast<uInt>(local.month - 1);
    time.tm_mday = static_cast<uInt>(local.day);
    time.tm_hour = static_cast<uInt>(local.hour);
    time.tm_min = static_cast<uInt>(local.minute);
    time.tm_sec = static_cast<uInt>(local.second);
    return time;
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && ZipEntryNamesEqual(text.substr(text.size() - suffix.size()), suffix);
}

// Folds ASCII letters only; the bytes of other UTF-8 characters must match exactly, so names
// differing in the case of an accented letter count as different.
char FoldNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Checks a name part by part between slashes. "a/b" and the folder name "a/b/" pass; "/a", "a//b",
// "a/../b" and "./a" do not.
bool IsSafeZipEntryName(std::string_view stored)
{
    if (stored.empty() || stored.front() == '/' || stored.find('\0') != std::string_view::npos ||
        stored.find('\\') != std::string_view::npos)
        return false;
    // "C:name" is absolute on the systems that may unpack it.
    if (stored.size() >= 2 && stored[1] == ':')
        return false;
    std::string_view rest = stored;
    // One final slash marks a folder and is not an empty part. The name is neither empty nor led
    // by a slash here, so something is left after the removal.
    if (rest.back() == '/')
        rest.remove_suffix(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

bool MakeZipEntryName(std::wstring_view name, std::string& stored)
{
    std::wstring text(name);
    // Must come before the check, which refuses backslashes. `stored` is changed only on success.
    std::replace(text.begin(), text.end(), L'\\', L'/');
    std::string utf8 = WideToUtf8(text);
    if (text.find(L'\0') != std::wstring::npos || !IsSafeZipEntryName(utf8))
        return false;
    stored = std::move(utf8);
    return true;
}

bool ZipEntryNamesEqual(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldNameChar(x) == FoldNameChar(y); });
}

struct CZipArchiveWriter::State {
    std::string temporary;
    // Null once Commit has closed it, which tells Abandon not to close it again.
    zipFile zip = nullptr;
    bool failed = false;
    std::uint64_t entries = 0;
};

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
// The end record counts entries in 16 bits and 0xFFFF is its marker for "see zip64", so exactly
// 65,535 entries already need the extra records.
constexpr std::uint64_t kMostShortEntries = 0xFFFF;

// Reads from the highest byte down: 50 4B 05 06 gives 0x06054b50.
std::uint64_t ReadLittle(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

void PutLittle(std::string& out, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i, value >>= 8)
        out.push_back(static_cast<char>(value & 0xFF));
}

// minizip writes no zip64 end records for 65,535 entries or more unless the
// archive passes 4 GiB: its end record then counts 0xFFFF, which readers
// (minizip's own among them) cannot trust, and the directory reads as
// damaged. The zip64 end record and its locator go in before the end record,
// which keeps its 0xFFFF as the format asks.
int AddZip64EndRecords(const std::string& path, std::uint64_t entries)
{
    const CUniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat info {};
    if (!fd || fstat(fd.Get(), &info) != 0 || std::uint64_t(info.st_size) < kEndSize + kZip64LocatorSize)
        return kZipCannotWrite;
    // The end record is exactly the last 22 bytes because Commit closes the archive without a
    // comment.
    const std::uint64_t endAt = std::uint64_t(info.st_size) - kEndSize;
    unsigned char tail[kZip64LocatorSize + kEndSize];
    // One read covers the end record and the 20 bytes before it, where a zip64 locator would
    // stand.
    if (pread(fd.Get(), tail, sizeof tail, off_t(endAt - kZip64LocatorSize)) != ssize_t(sizeof tail))
        return kZipCannotWrite;
    const unsigned char* end = tail + kZip64LocatorSize;
    if (ReadLittle(end, 4) != kEndSignature)
        return kZipCannotWrite;
    if (ReadLittle(tail, 4) == kZip64LocatorSignature)
        return kZipOk; // minizip wrote them (an archive beyond 4 GiB)
    std::string records;
    PutLittle(records, kZip64EndSignature, 4);
    // 44 is the sum of the fields that follow: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8. With the signature
    // and this field the record takes 56 bytes.
    PutLittle(records, 44, 8); // the record's size after this field
    PutLittle(records, 45, 2); // made by, and needed: 4.5, zip64
    PutLittle(records, 45, 2);
    // The two disk numbers, 0 for an archive in one piece; the entry counts for this disk and in
    // total are equal for the same reason.
    PutLittle(records, 0, 4);
    PutLittle(records, 0, 4);
    PutLittle(records, entries, 8);
    PutLittle(records, entries, 8);
    PutLittle(records, ReadLittle(end + 12, 4), 8); // the directory's size
    PutLittle(records, ReadLittle(end + 16, 4), 8); // and where it begins
    PutLittle(records, kZip64LocatorSignature, 4);
    PutLittle(records, 0, 4);
    // The zip64 end record begins where the old end record stood, and the locator has to point
    // there.
    PutLittle(records, endAt, 8);
    PutLittle(records, 1, 4);
    // The old end record is written again behind the new ones: 56 + 20 + 22 = 98 bytes from endAt
    // on, so the file grows by 76.
    records.append(reinterpret_cast<const char*>(end), kEndSize);
    std::size_t done = 0;
    while (done < records.size()) {
        // A write may take only part of the data, so it goes on from `done`. An interrupted call
        // is repeated; a result of 0 counts as failure, or the loop might never end.
        const ssize_t wrote = pwrite(fd.Get(), records.data() + done, records.size() - done, off_t(endAt + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return kZipCannotWrite;
        done += std::size_t(wrote);
    }
    return kZipOk;
}

} // namespace

CZipArchiveWriter::CZipArchiveWriter(std::filesystem::path target) : m_target(std::move(target)) {}

CZipArchiveWriter::~CZipArchiveWriter()
{
    Abandon();
}

int CZipArchiveWriter::Open()
{
    // An unfinished archive of this writer is dropped first, so a writer can be opened again.
    Abandon();
    if (m_target.empty() || !m_target.has_filename())
        return kZipCannotWrite;
    const auto folder = m_target.has_parent_path() ? m_target.parent_path() : std::filesystem::path(".");
    auto state = std::make_unique<State>();
    // The temporary file lies in the target's folder because a rename works only within one file
    // system. For "x/b.zip" the pattern is "x/.b.zip.XXXXXX", and mkostemp overwrites the X's in
    // this string with the name it chose.
    state->temporary = (folder / ("." + m_target.filename().native() + ".XXXXXX")).native();
    CUniqueFd fd(mkostemp(state->temporary.data(), O_CLOEXEC));
    if (!fd) {
        LogPrintf("Cannot create an archive beside %s: %s", m_target.c_str(), std::strerror(errno));
        return kZipCannotWrite;
    }
    // Backups and exports hold the user's data.
    FILE* file = fchmod(fd.Get(), 0600) == 0 ? fdopen(fd.Get(), "wb") : nullptr;
    if (file == nullptr) {
        // The descriptor closes itself here; only the name has to be removed.
        unlink(state->temporary.c_str());
        return kZipCannotWrite;
    }
    // The FILE owns the descriptor from here on; without the release it would be closed twice.
    fd.Release();
    zlib_filefunc64_def functions = FileFunctionsFor(file, true);
    state->zip = zipOpen2_64(state->temporary.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (state->zip == nullptr) {
        // minizip has closed the file.
        unlink(state->temporary.c_str());
        return kZipCannotWrite;
    }
    // Stored only after everything worked, so after a failed Open the writer has no state and
    // refuses entries.
    m_state = std::move(state);
    return kZipOk;
}

int CZipArchiveWriter::AddFolder(std::string_view storedName)
{
    if (!m_state || m_state->failed)
        return ZIP_PARAMERROR;
    // The final slash is what makes an entry a folder, so "docs" is stored as "docs/". An empty
    // name becomes "/" and is refused by the check.
    const std::string name = storedName.ends_with('/') ? std::string(storedName) : std::string(storedName) + "/";
    if (!IsSafeZipEntryName(name))
        return kZipBadEntryName;
    zip_fileinfo info{};
    info.tmz_date = ZipTime(NowSeconds());
    info.external_fa = kDosFolderAttribute;
    // The entry is stored without data: opened and closed again with no write between.
    int result =
        zipOpenNewFileInZip4_64(m_state->zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, IsAscii(name) ? 0 : kUtf8NameFlag, 0);
    if (result == ZIP_OK)
        result = zipCloseFileInZip(m_state->zip);
    if (result != ZIP_OK)
        m_state->failed = true;
    else
        ++m_state->entries;
    return result;
}

namespace {

// An entry deflated, or stored where it is itself compressed; zip64 from
// the size that needs it.
int OpenPackedEntry(zipFile zip, const std::string& name, zip_fileinfo& info, std::uint64_t size)
{
    const bool store = EndsWithNoCase(name, ".zip") || EndsWithNoCase(name, ".gz");
    // The zip64 choice shapes the local header, which precedes the data, so the size has to be
    // known at this point. Negative window bits ask zlib for raw deflate data, the form zip
    // entries hold.
    return zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, store ? 0 : Z_DEFLATED,
                                   store ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                   nullptr, 0, 0, IsAscii(name) ? 0 : kUtf8NameFlag, size >= kZip64Threshold ? 1 : 0);
}

} // namespace

int CZipArchiveWriter::AddFile(std::string_view storedName, const std::filesystem::path& source)
{
    if (!m_state || m_state->failed)
        return ZIP_PARAMERROR;
    const std::string name(storedName);
    if (!IsSafeZipEntryName(name) || name.ends_with('/'))
        return kZipBadEntryName;
    struct stat sourceInfo;
    const CUniqueFd fd = OpenRegularFile(source, sourceInfo);
    if (!fd) {
        LogPrintf("Cannot read %s for an archive", source.c_str());
        // Unlike a refused name, an unreadable source spoils the whole archive, so Commit cannot
        // deliver one that silently lacks a file.
        m_state->failed = true;
        return kZipCannotRead;
    }
    zip_fileinfo info{};
    info.tmz_date = ZipTime(sourceInfo.st_mtim.tv_sec);
    int result = OpenPackedEntry(m_state->zip, name, info, static_cast<std::uint64_t>(sourceInfo.st_size));
    std::vector<char> buffer(kCopyChunk);
    while (result == ZIP_OK) {
        const ssize_t got = read(fd.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            LogPrintf("Cannot read %s for an archive: %s", source.c_str(), std::strerror(errno));
            result = ZIP_ERRNO;
            break;
        }
        if (got == 0)
            break;
        result = zipWriteInFileInZip(m_state->zip, buffer.data(), static_cast<unsigned>(got));
    }
    // Called after a failure as well; the first error is the one returned.
    const int closeResult = zipCloseFileInZip(m_state->zip);
    if (result == ZIP_OK)
        result = closeResult;
    if (result != ZIP_OK)
        m_state->failed = true;
    else
        ++m_state->entries;
    return result;
}

int CZipArchiveWriter::AddData(std::string_view storedName, std::string_view bytes)
{
    if (!m_state || m_state->failed)
        return ZIP_PARAMERROR;
    const std::string name(storedName);
    if (!IsSafeZipEntryName(name) || name.ends_with('/'))
        return kZipBadEntryName;
    zip_fileinfo info{};
    info.tmz_date = ZipTime(NowSeconds());
    int result = OpenPackedEntry(m_state->zip, name, info, bytes.size());
    // Writes in chunks, since minizip takes the length as an unsigned int: 150,000 bytes go as
    // 65,536, 65,536 and 18,928. Empty data skips the loop and still makes an entry.
    for (std::size_t done = 0; result == ZIP_OK && done < bytes.size(); done += kCopyChunk) {
        const std::size_t part = std::min(kCopyChunk, bytes.size() - done);
        result = zipWriteInFileInZip(m_state->zip, bytes.data() + done, static_cast<unsigned>(part));
    }
    const int closeResult = zipCloseFileInZip(m_state->zip);
    if (result == ZIP_OK)
        result = closeResult;
    if (result != ZIP_OK)
        m_state->failed = true;
    else
        ++m_state->entries;
    return result;
}

// Copies the entry at which `reader`, an open unzFile, currently stands. The compressed bytes pass
// over unchanged, without unpacking and packing again.
int CZipArchiveWriter::CopyEntry(void* reader, std::string_view storedName)
{
    if (!m_state || m_state->failed || reader == nullptr)
        return ZIP_PARAMERROR;
    unzFile from = static_cast<unzFile>(reader);
    unz_file_info64 entry{};
    int result = unzGetCurrentFileInfo64(from, &entry, nullptr, 0, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) {
        m_state->failed = true;
        return result;
    }
    int method = 0;
    int level = 0;
    // The last argument asks for raw reading: the reads below return compressed bytes, and method
    // and level are reported for the new entry's header.
    result = unzOpenCurrentFile2(from, &method, &level, 1);
    if (result != UNZ_OK) {
        m_state->failed = true;
        return result;
    }
    const std::string name(storedName);
    zip_fileinfo info{};
    // The date goes over in DOS form, so no time zone conversion can shift it.
    info.dosDate = entry.dosDate;
    info.internal_fa = entry.internal_fa;
    info.external_fa = entry.external_fa;
    const bool zip64 = entry.uncompressed_size >= kZip64Threshold || entry.compressed_size >= kZip64Threshold;
    // The 1 after the level opens the entry in raw mode, matching the raw reads. The UTF-8 flag
    // comes from the source entry and not from the new name.
    result = zipOpenNewFileInZip4_64(m_state->zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                     1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                     entry.flag & kUtf8NameFlag, zip64 ? 1 : 0);
    std::vector<char> buffer(kCopyChunk);
    while (result == ZIP_OK) {
        const int got = unzReadCurrentFile(from, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) {
            result = got;
            break;
        }
        if (got == 0)
            break;
        result = zipWriteInFileInZip(m_state->zip, buffer.data(), static_cast<unsigned>(got));
    }
    // In raw mode minizip sees only compressed bytes and cannot work out the original size and
    // CRC, so both are taken from the source entry.
    const int closeResult = zipCloseFileInZipRaw64(m_state->zip, entry.uncompressed_size, entry.crc);
    // The source entry is closed whether or not the copy worked, so the reader can move on to
    // another one.
    const int readCloseResult = unzCloseCurrentFile(from);
    if (result == ZIP_OK)
        result = closeResult;
    if (result == ZIP_OK)
        result = readCloseResult;
    if (result != ZIP_OK)
        m_state->failed = true;
    else
        ++m_state->entries;
    return result;
}

int CZipArchiveWriter::Commit()
{
    if (!m_state)
        return ZIP_PARAMERROR;
    if (m_state->failed) {
        Abandon();
        return ZIP_PARAMERROR;
    }
    // Writes the central directory and closes the file through CloseAndSyncFile, so an error in
    // flushing to the disk shows up in this result.
    int result = zipClose(m_state->zip, nullptr);
    // Cleared before the result is looked at: zipClose has released the handle either way, and
    // Abandon would otherwise close it a second time.
    m_state->zip = nullptr;
    if (result == ZIP_OK && m_state->entries >= kMostShortEntries)
        result = AddZip64EndRecords(m_state->temporary, m_state->entries);
    if (result != ZIP_OK) {
        LogPrintf("Cannot finish the archive %s", m_target.c_str());
        Abandon();
        return result;
    }
    // The rename replaces an existing target in one step, so others see either the old archive or
    // the complete new one. If it fails, the old one stays.
    if (rename(m_state->temporary.c_str(), m_target.c_str()) != 0) {
        LogPrintf("Cannot put the archive %s in place: %s", m_target.c_str(), std::strerror(errno));
        Abandon();
        return kZipCannotWrite;
    }
    const auto folder = m_target.has_parent_path() ? m_target.parent_path() : std::filesystem::path(".");
    // Syncing the folder makes the rename itself last through a power cut. The archive is already
    // in place, so a failure here is not reported.
    const CUniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd)
        fsync(folderFd.Get());
    // With the state gone, the destructor's Abandon has nothing left to remove.
    m_state.reset();
    return kZipOk;
}

void CZipArchiveWriter::Abandon()
{
    if (!m_state)
        return;
    // Closing is needed to free the handle and the FILE; its result does not matter, as the file
    // is deleted next.
    if (m_state->zip != nullptr)
        (void)zipClose(m_state->zip, nullptr);
    unlink(m_state->temporary.c_str());
    m_state.reset();
}

CZipArchiveReader::~CZipArchiveReader()
{
    (void)Close();
}

int CZipArchiveReader::Open(const std::filesystem::path& path)
{
    (void)Close();
    struct stat info;
    CUniqueFd fd = OpenRegularFile(path, info);
    if (!fd)
        return kZipCannotRead;
    FILE* file = fdopen(fd.Get(), "rb");
    if (file == nullptr)
        return kZipCannotRead;
    // As in the writer, the FILE now owns the descriptor; before this point a failed fdopen leaves
    // it to `fd` to close.
    fd.Release();
    zlib_filefunc64_def functions = FileFunctionsFor(file, false);
    // The path serves only as a name here, because OpenGivenFile returns the file opened and
    // checked above. A regular file that minizip cannot parse gives kZipNotAnArchive, as opposed
    // to kZipCannotRead.
    m_handle = unzOpen2_64(path.c_str(), &functions);
    // On failure minizip has closed the file.
    if (m_handle == nullptr)
        return kZipNotAnArchive;
    return kZipOk;
}

int CZipArchiveReader::Close()
{
    if (m_handle == nullptr)
        return UNZ_OK;
    const int result = unzClose(static_cast<unzFile>(m_handle));
    // Makes a second Close, or the destructor after one, do nothing and return UNZ_OK.
    m_handle = nullptr;
    return result;
}
