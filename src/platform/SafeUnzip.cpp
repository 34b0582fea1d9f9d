/*
 * Unpacks a zip archive in two passes: each directory entry is checked and remembered first, then
 * the wanted ones are written out. SafeUnzip and CheckSafeZip both open the archive and hand it to
 * a CUnpacker, which gathers the planned entries, weighs them against the folder's free space and,
 * for SafeUnzip alone, extracts them. The extraction fills a private folder beside the
 * destination, which is renamed into place at the very end. The first failure stops the run and
 * travels up as a kind and a text. Free space and block size come from statvfs unless a query sits
 * in the process-wide slot.
 */
#include "platform/SafeUnzip.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/PrivateFolder.h"
#include "platform/ProgramSettings.h"
#include "platform/SharedSlot.h"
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
    // The cut at 200 bytes bounds the message: at four characters for an escaped byte the text has
    // at most 800. The backslash is escaped as well, so a "\x" in the result always comes from an
    // escape; byte 0x1b becomes "\x1b".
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

// The key by which twins are found: without its closing slash and in lower case, "Icons/" gives
// the same key as "icons". Bytes outside A to Z stay as they are.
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
        // Tries to make the folder first and looks only when something is there already. lstat
        // does not follow links, so a link standing where a folder should be is refused. Callers
        // read errno after a false result to tell a full disk from other causes.
        if (mkdir(path.c_str(), 0700) != 0) {
            struct stat info;
            if (errno != EEXIST || lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return false;
        }
        start = slash + 1;
    }
    return true;
}

// Beyond its name, what a name takes in its folder's listing.
constexpr std::uint64_t kNameRoom = 16;
constexpr std::uint64_t kDefaultBlock = 4096;

// Counts bytes, as both limits do. For the whole path the added 1 is the slash between root and
// name, and the strict comparison leaves the byte for the terminating zero that PATH_MAX includes.
bool NameFitsFileSystem(const fs::path& root, std::string_view name)
{
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos)
            slash = name.size();
        if (slash - start > NAME_MAX)
            return false;
        start = slash + 1;
    }
    return root.native().size() + 1 + name.size() < PATH_MAX;
}

// What a tiny entry may declare beyond the ratio (deflate's few bytes of an
// empty or very short file).
constexpr std::uint64_t kRatioAllowance = 4096;

// Serves one run over one archive: the names, counts and sums only grow, so a second check on the
// same object would meet its own names as twins. The archive handle is borrowed and the folder,
// limits and filters are held by reference, so all of them must outlive the object.
class CUnpacker {
public:
    // The room is counted for the entries `counted` takes (all without it)
    // and checked in `root` unless it is empty.
    CUnpacker(unzFile zip, const fs::path& root, const SafeUnzipLimits& limits, const UnzipEntryFilter& unpacks,
              const UnzipEntryFilter& counted)
        : m_zip(zip), m_root(root), m_limits(limits), m_unpacks(unpacks), m_counted(counted)
    {
    }
    // Moves the list out, so it is called once, after the check has passed.
    std::vector<std::string> TakeFileNames() { return std::move(m_files); }
    UnzipFailure Failure() const { return m_failure; }
    // Can be asked after a failure too. When the check stops before the room is counted, the
    // needed bytes are 0, the free bytes are unset and the declared bytes cover just the entries
    // accepted so far.
    UnzipRoom Room() const { return {m_total, m_needed, m_free}; }

    // Checks the whole directory, then the room, then unpacks.
    bool Run(std::string& error);
    bool CheckAll(std::string& error) { return Check(error) && HasRoom(error); }

private:
    // What the check learned of an entry. The position lets the unpacking pass jump back to it
    // without walking the directory again, and the sizes are the ones that were held against the
    // limits.
    struct Planned {
        std::string name;
        unz64_file_pos position{};
        unz_file_info64 info{};
        bool folder = false;
    };
    bool Check(std::string& error);
    bool Entry(std::string& error);
    bool HasRoom(std::string& error);
    bool Unpack(const Planned& entry, std::string& error);
    bool Extract(const std::string& name, const unz_file_info64& info, std::string& error);
    // Always returns false, so a caller can return it directly or assign it to its loop flag.
    bool Fail(UnzipFailure failure, std::string& error, std::string why)
    {
        error = std::move(why);
        m_failure = failure;
        return false;
    }

    unzFile m_zip;
    const fs::path& m_root;
    const SafeUnzipLimits& m_limits;
    const UnzipEntryFilter& m_unpacks;
    const UnzipEntryFilter& m_counted;
    std::set<std::string> m_names;
    // File entries only, in the archive's order; m_entries holds the folders as well.
    std::vector<std::string> m_files;
    std::vector<Planned> m_entries;
    std::uint64_t m_count = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_needed = 0;
    std::optional<std::uint64_t> m_free;
    UnzipFailure m_failure = UnzipFailure::None;
};

// Sweeps the planned entries twice: names without a slash first, then the rest. With "icons/a.png"
// before "data.csv" in the archive, data.csv is still written first. A folder entry such as
// "icons/" has a slash and falls into the second sweep. Entries the filter leaves out have passed
// the check all the same. On failure, what was written stays in the root for the caller to clear
// away.
bool CUnpacker::Run(std::string& error)
{
    if (!CheckAll(error))
        return false;
    // What an import reads first (its data file or text lies at the top)
    // before the attachments and icons in folders.
    for (const bool top : {true, false})
        for (const Planned& entry : m_entries)
            if ((entry.name.find('/') == std::string::npos) == top && (!m_unpacks || m_unpacks(entry.name)) &&
                !Unpack(entry, error))
                return false;
    return true;
}

bool CUnpacker::Check(std::string& error)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_zip, &global) != UNZ_OK)
        return Fail(UnzipFailure::Damaged, error, "the archive's directory cannot be read");
    // An early refusal by the number the archive states about itself. Entry counts again while
    // walking, because the stated number need not match the headers that are really there.
    if (global.number_entry > m_limits.maxEntries)
        return Fail(UnzipFailure::TooLarge, error,
                    "the archive holds more than " + std::to_string(m_limits.maxEntries) + " entries");
    int result = unzGoToFirstFile(m_zip);
    while (result == UNZ_OK) {
        if (!Entry(error))
            return false;
        result = unzGoToNextFile(m_zip);
    }
    // Only the end-of-list code is a proper end; any other code means the walk broke off, and
    // entries behind that point would have gone unchecked.
    if (result != UNZ_END_OF_LIST_OF_FILE)
        return Fail(UnzipFailure::Damaged, error, "the archive's directory is damaged");
    return true;
}

bool CUnpacker::HasRoom(std::string& error)
{
    // Without a folder there is nothing to weigh against, and the needed room stays 0.
    if (m_root.empty())
        return true;
    const std::uint64_t block = BlockSizeOf(m_root);
    m_needed = 0;
    for (const Planned& entry : m_entries)
        if (!m_counted || m_counted(entry.name))
            m_needed += RoomForEntry(entry.name, entry.info.uncompressed_size, entry.folder, block);
    m_needed += m_limits.reserve;
    m_free = FreeSpaceOf(m_root);
    // Unknown free space does not refuse the archive; a disk that fills up is then noticed while
    // writing and reported as NoRoom. Needing exactly what is free passes.
    if (!m_free || m_needed <= *m_free)
        return true;
    return Fail(UnzipFailure::NoRoom, error,
                "the entries to unpack take " + std::to_string(m_needed) + " bytes there; the folder has " +
                    std::to_string(*m_free) + " bytes free");
}

bool CUnpacker::Entry(std::string& error)
{
    if (++m_count > m_limits.maxEntries)
        return Fail(UnzipFailure::TooLarge, error,
                    "the archive holds more than " + std::to_string(m_limits.maxEntries) + " entries");
    Planned planned;
    unz_file_info64& info = planned.info;
    // Asked twice: the first call tells the length of the name, the second fills a buffer of that
    // size.
    if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return Fail(UnzipFailure::Damaged, error, "an entry of the archive cannot be read");
    std::vector<char> buffer(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(m_zip, &info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK ||
        unzGetFilePos64(m_zip, &planned.position) != UNZ_OK)
        return Fail(UnzipFailure::Damaged, error, "an entry of the archive cannot be read");
    // Built with its length, so that a zero byte inside the name is kept and can be found by the
    // next test. System calls would stop at it: "a.txt", a zero and ".png" would be checked as one
    // name and created as "a.txt".
    const std::string name(buffer.data(), info.size_filename);
    const std::string shown = "entry \"" + Printable(name) + "\"";
    if (name.find('\0') != std::string::npos || !IsSafeZipEntryName(name))
        return Fail(UnzipFailure::UnsafeEntry, error, shown + " has a name that points outside the folder");
    if (!NameFitsFileSystem(m_root, name))
        return Fail(UnzipFailure::UnsafeEntry, error, shown + " has a name longer than this system takes");
    // The set holds folded names, so "A.txt" beside "a.txt" is refused, and so is a file "data"
    // beside a folder "data/".
    if (!m_names.insert(FoldedName(name)).second)
        return Fail(UnzipFailure::UnsafeEntry, error, shown + " is in the archive twice");
    planned.folder = name.back() == '/';
    // The high byte tells which system made the entry; for Unix the upper 16 bits of the external
    // attributes are the file mode. A mode without type bits is accepted, as some archivers store
    // none. Otherwise the type must agree with the name: a directory needs the closing slash and a
    // regular file must not have it.
    if ((info.version >> 8) == kUnixHost) {
        const auto mode = static_cast<mode_t>(info.external_fa >> 16);
        const mode_t type = mode & S_IFMT;
        if (type != 0 && !(type == S_IFREG && !planned.folder) && !(type == S_IFDIR && planned.folder))
            return Fail(UnzipFailure::UnsafeEntry, error,
                        shown + (S_ISLNK(mode) ? " is a link" : " is neither a file nor a folder"));
    }
    // Folder entries are never extracted as data, so method, size and ratio matter for files
    // alone.
    if (!planned.folder) {
        if ((info.flag & kEncryptedFlag) != 0)
            return Fail(UnzipFailure::Damaged, error, shown + " is enciphered");
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
            return Fail(UnzipFailure::Damaged, error, shown + " is packed by an unknown method");
        if (info.uncompressed_size > m_limits.maxEntrySize)
            return Fail(UnzipFailure::TooLarge, error,
                        shown + " is larger than " + std::to_string(m_limits.maxEntrySize) + " bytes");
        // With a ratio of 4, an entry packed into 1000 bytes may declare up to 4 * 1000 + 4096 =
        // 8096 bytes; 8097 is refused.
        if (m_limits.maxFolderEntryRatio != 0 && name.find('/') != std::string::npos &&
            info.uncompressed_size > info.compressed_size * m_limits.maxFolderEntryRatio + kRatioAllowance)
            return Fail(UnzipFailure::TooLarge, error,
                        shown + " declares " + std::to_string(info.uncompressed_size) + " bytes packed into " +
                            std::to_string(info.compressed_size) + ", more than " +
                            std::to_string(m_limits.maxFolderEntryRatio) + " times, which no backup's file packs to");
        // Compares with what is left instead of adding first: the sum never passes the maximum, so
        // the subtraction cannot wrap, while adding a huge declared size could. With a maximum of
        // 100 and 90 taken, 10 more pass and 11 do not.
        if (info.uncompressed_size > m_limits.maxTotalSize - m_total)
            return Fail(UnzipFailure::TooLarge, error,
                        "the archive unpacks to more than " + std::to_string(m_limits.maxTotalSize) + " bytes");
        m_total += info.uncompressed_size;
        m_files.push_back(name);
    }
    planned.name = name;
    // Reached only when all tests passed, so the unpacking pass meets checked entries alone.
    m_entries.push_back(std::move(planned));
    return true;
}

bool CUnpacker::Unpack(const Planned& entry, std::string& error)
{
    const std::string shown = "entry \"" + Printable(entry.name) + "\"";
    if (entry.folder) {
        // Drops the closing slash. A folder that exists already is fine, since a file inside it
        // may have been written earlier and brought it along.
        if (!MakeFolders(m_root, std::string_view(entry.name).substr(0, entry.name.size() - 1)))
            return Fail(errno == ENOSPC || errno == EDQUOT ? UnzipFailure::NoRoom : UnzipFailure::UnsafeEntry, error,
                        shown + ": the folder cannot be made");
        return true;
    }
    // The check left the archive's cursor at the end of the directory, and the two sweeps do not
    // follow its order, so each file is sought by its stored position.
    unz64_file_pos position = entry.position;
    if (unzGoToFilePos64(m_zip, &position) != UNZ_OK)
        return Fail(UnzipFailure::Damaged, error, shown + " cannot be found");
    return Extract(entry.name, entry.info, error);
}

bool CUnpacker::Extract(const std::string& name, const unz_file_info64& info, std::string& error)
{
    const std::string shown = "entry \"" + Printable(name) + "\"";
    // Sorts an errno: a full disk or a used-up quota is a lack of room, anything else a local
    // fault.
    const auto local = [](int code) {
        return code == ENOSPC || code == EDQUOT ? UnzipFailure::NoRoom : UnzipFailure::Local;
    };
    // An archive need not list the folders its files lie in, so they are made here when missing.
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && !MakeFolders(m_root, std::string_view(name).substr(0, slash)))
        return Fail(errno == ENOSPC || errno == EDQUOT ? UnzipFailure::NoRoom : UnzipFailure::UnsafeEntry, error,
                    shown + ": its folder cannot be made");
    const fs::path target = m_root / name;
    // O_EXCL makes the call fail when the name is there already and O_NOFOLLOW refuses a link as
    // the last part, so the bytes go into a file made by this very call.
    const CUniqueFd fd(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        // Saved at once, because building the message may change errno.
        const int code = errno;
        return Fail(local(code), error, shown + " cannot be written: " + std::strerror(code));
    }
    if (unzOpenCurrentFile(m_zip) != UNZ_OK)
        return Fail(UnzipFailure::Damaged, error, shown + " cannot be opened");
    std::vector<char> chunk(kChunk);
    // Never more than the declared size: each chunk is compared with what is left before it is
    // written and added, so that subtraction cannot wrap. For 100000 declared bytes, a first chunk
    // of 65536 leaves 34464; a second one of 34465 would be refused unwritten.
    std::uint64_t written = 0;
    bool ok = true;
    while (ok) {
        const int got = unzReadCurrentFile(m_zip, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got < 0) {
            ok = Fail(UnzipFailure::Damaged, error, shown + " is damaged");
        } else if (got == 0) {
            break;
        } else if (static_cast<std::uint64_t>(got) > info.uncompressed_size - written) {
            // The declared size was checked against the limits; more is a lie.
            ok = Fail(UnzipFailure::Damaged, error, shown + " holds more than its declared size");
        } else if (const int code = WriteAllToFd(fd.Get(), std::string_view(chunk.data(), std::size_t(got)));
                   code != 0) {
            ok = Fail(local(code), error, shown + " cannot be written: " + std::strerror(code));
        } else {
            written += static_cast<std::uint64_t>(got);
        }
    }
    // Runs after a failure too, as the entry is open by now. Once all bytes have been read,
    // closing also reports a wrong CRC, so its result counts along with the size below.
    const int closed = unzCloseCurrentFile(m_zip);
    if (!ok)
        return false;
    // The loop catches entries that are too long; this catches those that end short of their
    // declared size.
    if (written != info.uncompressed_size || closed != UNZ_OK)
        return Fail(UnzipFailure::Damaged, error, shown + " is damaged");
    return true;
}

} // namespace

SafeUnzipLimits ImportUnzipLimits()
{
    const auto settings = GetProgramSettings();
    SafeUnzipLimits limits;
    // An attachment for every record an import takes, with room for the
    // custom icons and the folders. No bound of its own on all the bytes: a
    // vault may hold more attached bytes than any fixed bound, and its backup
    // must restore; the room where they go bounds them (checked before the
    // first byte, and the bytes against what each entry declares).
    limits.maxEntries = settings->importRecordCap + 12000;
    // The data file or text is held to the import's own bound once read.
    limits.maxEntrySize = std::max(settings->importFileCap, settings->attachmentFileCap);
    // The product is reached only when every entry has its largest size, so the total refuses
    // nothing that the two bounds above let through.
    limits.maxTotalSize = limits.maxEntries * limits.maxEntrySize;
    // Attached files and icons are enciphered: they pack to about their own
    // size (an icon's Base64 text to three quarters).
    limits.maxFolderEntryRatio = 4;
    return limits;
}

CSharedSlot<FreeSpaceQuery>& FreeSpaceSlot()
{
    // Null means that the file system itself is asked.
    static CSharedSlot<FreeSpaceQuery> slot(nullptr);
    return slot;
}

void SetFreeSpaceQuery(FreeSpaceQuery query)
{
    // An empty function is stored as null and not as a pointer to it: the readers test the pointer
    // alone, and calling an empty function would throw.
    FreeSpaceSlot().Set(query ? std::make_shared<FreeSpaceQuery>(std::move(query)) : nullptr);
}

std::uint64_t RoomForEntry(std::string_view name, std::uint64_t size, bool folder, std::uint64_t block)
{
    // A block of 0 would divide by zero below.
    block = std::max<std::uint64_t>(block, 1);
    // Rounds up by quotient and remainder, since adding block - 1 first could wrap for sizes near
    // the top of the range. With blocks of 4096, a file of 10000 bytes named "a.txt" takes 3
    // blocks, 12288 bytes, plus 5 for the name and 16, together 12309. An empty file takes no
    // block, only the room of its name.
    const std::uint64_t blocks = folder ? 1 : size / block + (size % block != 0 ? 1 : 0);
    return blocks * block + name.size() + kNameRoom;
}

std::uint64_t BlockSizeOf(const fs::path& folder)
{
    // An installed query gives free bytes but no block size, so the count uses the fixed one.
    if (FreeSpaceSlot().Get())
        return kDefaultBlock;
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0 || info.f_frsize == 0)
        return kDefaultBlock;
    return std::uint64_t(info.f_frsize);
}

std::optional<std::uint64_t> FreeSpaceOf(const fs::path& folder)
{
    if (const auto query = FreeSpaceSlot().Get())
        return (*query)(folder);
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    // f_bavail leaves out the blocks kept for the superuser and is counted in units of f_frsize.
    // Both are widened before the multiplication.
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

bool CheckSafeZip(const fs::path& zip, const fs::path& folder, const SafeUnzipLimits& limits, std::string& error,
                  std::vector<std::string>& fileNames, UnzipFailure& failure, UnzipRoom& room,
                  const UnzipEntryFilter& counted)
{
    error.clear();
    room = {};
    CZipArchiveReader reader;
    const int opened = reader.Open(zip);
    if (opened != kZipOk) {
        failure = opened == kZipCannotRead ? UnzipFailure::Unreadable : UnzipFailure::NotZip;
        error = opened == kZipCannotRead ? "the archive cannot be read" : "the file is not a zip archive";
        LogPrintf("Archive %s refused: %s", zip.c_str(), error.c_str());
        return false;
    }
    // A named object, because the checker keeps a reference to its filter and a temporary would be
    // gone before CheckAll runs.
    const UnzipEntryFilter none;
    CUnpacker checker(static_cast<unzFile>(reader.Handle()), folder, limits, none, counted);
    const bool whole = checker.CheckAll(error);
    // Taken before the verdict is looked at, so that a refusal for lack of room still reports its
    // numbers.
    room = checker.Room();
    failure = whole ? UnzipFailure::None : checker.Failure();
    if (!whole) {
        LogPrintf("Archive %s refused: %s", zip.c_str(), error.c_str());
        return false;
    }
    // The caller's list is replaced on success alone.
    fileNames = checker.TakeFileNames();
    return true;
}

bool SafeUnzip(const fs::path& zip, const fs::path& destFolder, const SafeUnzipLimits& limits, std::string& error,
               std::vector<std::string>* fileNames, UnzipFailure* failure, UnzipRoom* room,
               const UnzipEntryFilter& unpacks)
{
    error.clear();
    UnzipFailure ignored = UnzipFailure::None;
    UnzipFailure& kind = failure != nullptr ? *failure : ignored;
    // The kind for the failures below that set none of their own: a bad destination, no staging
    // folder, a failed rename.
    kind = UnzipFailure::Local;
    const auto fail = [&](const std::string& why) {
        error = why;
        LogPrintf("Archive %s not unpacked: %s", zip.c_str(), why.c_str());
        return false;
    };
    // A path ending in a slash, like "out/", has no file name and is refused; the staging folder's
    // name is made from it.
    if (destFolder.empty() || !destFolder.has_filename())
        return fail("no folder to unpack into");
    struct stat info;
    // lstat also sees a link that leads nowhere, which counts as existing. This is the early
    // answer; the rename at the end tests again.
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
    // The same filter is passed twice, so room is counted for exactly the entries that get
    // written.
    CUnpacker unpacker(static_cast<unzFile>(reader.Handle()), staging.Path(), limits, unpacks, unpacks);
    const bool unpacked = unpacker.Run(why);
    if (room != nullptr)
        *room = unpacker.Room();
    if (!unpacked) {
        kind = unpacker.Failure() == UnzipFailure::None ? UnzipFailure::Damaged : unpacker.Failure();
        return fail(why);
    }
    // RENAME_NOREPLACE makes the call fail if something has taken the destination's name since the
    // first look, where a plain rename would replace an empty folder.
    if (renameat2(AT_FDCWD, staging.Path().c_str(), AT_FDCWD, destFolder.c_str(), RENAME_NOREPLACE) != 0)
        return fail(std::string("the unpacked folder cannot be put in place: ") + std::strerror(errno));
    // Only after the rename: up to here every return leaves the staging folder to be cleared away.
    staging.Keep();
    kind = UnzipFailure::None;
    if (fileNames != nullptr)
        *fileNames = unpacker.TakeFileNames();
    return true;
}
