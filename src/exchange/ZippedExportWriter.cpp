/*
 * Packs an export into one zip archive, after first settling whatever can be known to refuse it.
 * WriteZippedExport gathers attachments and staged icons into one list of entries, opens and sizes
 * them, and holds the totals against the import limits and the free space before it creates the
 * writer. Folder entries go in first, then the files, then the main text; Commit ends a good run
 * and Abandon a failed one. A refusal is logged and told on the way out, so the caller gets just
 * true or false.
 */
#include "exchange/ZippedExportWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "exchange/ExportBounds.h"
#include "exchange/TextExport.h"
#include "exchange/TextFields.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "platform/UniqueFd.h"
#include "platform/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// A local header, a directory entry and their zip64 fields, besides the
// name written twice.
constexpr std::uint64_t kEntryOverhead = 30 + 46 + 2 * 32;
// The end records, zip64 ones included.
constexpr std::uint64_t kEndOverhead = 22 + 56 + 20;

// One file to pack. An empty id marks a staged icon, which WriteZippedExport relies on twice: to
// size those entries in its second loop, and to choose the message when the packer cannot read a
// file.
struct Entry {
    std::string name;
    fs::path source;
    std::uint64_t size = 0;
    std::string id; // an attachment's, for naming its record
};

// Deflate grows bytes it cannot shrink (enciphered files) by a few bytes a
// block; a thousandth covers it with room to spare.
std::uint64_t PackedBound(std::uint64_t size)
{
    // For 1,000,000 bytes this gives 1,000,000 + 1,000 + 64 = 1,001,064. Under 1,000 bytes the
    // division yields 0 and the fixed 64 alone is the margin.
    return size + size / 1000 + 64;
}

// Puts the arguments in place of the "%s" marks from left to right, so their order must match the
// text's. Arguments beyond the last mark are dropped, and marks beyond the last argument stay as
// they are.
std::wstring Filled(std::wstring text, std::initializer_list<std::wstring> args)
{
    std::size_t at = 0;
    for (const std::wstring& arg : args) {
        at = text.find(L"%s", at);
        if (at == std::wstring::npos)
            break;
        text.replace(at, 2, arg);
        // Searching on after the inserted text keeps a "%s" inside an argument, such as a record's
        // title, from being taken for the next mark.
        at += arg.size();
    }
    return text;
}

// For refusals only. TellMissing shows its message directly, because by then the archive has been
// written and nothing was refused.
void Tell(const std::wstring& text)
{
    NoteExportRefusalTold();
    (void)GetUIServices()->ShowMessageText(text, {}, UIButtons::Ok);
}

// Falls back to the file name when there is no owners map, the id is not in it or its title is
// empty, so a message has something to name: id "a1" gives "a1.tfa".
std::wstring RecordOf(const ZippedExport& request, const std::string& id)
{
    if (request.owners != nullptr)
        if (const auto found = request.owners->find(id); found != request.owners->end() && !found->second.empty())
            return Utf8ToWide(found->second);
    return Utf8ToWide(id + ".tfa");
}

// The log gets the path and the message gets the record's title. The error is an errno value,
// worded the same way in both.
void TellUnreadable(const ZippedExport& request, const Entry& entry, int error)
{
    LogPrintf("Export: the attached file %s cannot be read (%s); nothing was written", entry.source.c_str(),
              std::generic_category().message(error).c_str());
    Tell(Filled(kExportAttachmentUnreadableText,
                {RecordOf(request, entry.id), Utf8ToWide(std::generic_category().message(error)),
                 ExportFormatName(request.kind)}));
}

// An empty free means the folder's room could not be found out. That can only come from the call
// after a failed write, since the check before writing needs a value to refuse.
void TellNoRoom(const ZippedExport& request, const fs::path& folder, std::uint64_t needed,
                std::optional<std::uint64_t> free)
{
    LogPrintf("Export: %s needs about %llu bytes in %s, which has %s free; nothing was written",
              request.zipPath.filename().c_str(), static_cast<unsigned long long>(needed), folder.c_str(),
              free ? std::to_string(*free).c_str() : "unknown");
    Tell(Filled(kExportNoRoomText, {PathToWide(folder), ExportFormatName(request.kind), GroupedNumber(needed),
                                    free ? GroupedNumber(*free) : std::wstring(L"no")}));
}

// Lists at most ten names so that the message stays short: 13 missing files give ten titles and a
// last line counting the other 3.
void TellMissing(const ZippedExport& request, const std::vector<std::wstring>& records)
{
    constexpr std::size_t kNamed = 10;
    std::wstring names;
    for (std::size_t i = 0; i < records.size() && i < kNamed; ++i)
        names += L"\n\"" + records[i] + L"\"";
    if (records.size() > kNamed)
        names += L"\n" + Filled(kExportMoreRecordsText, {GroupedNumber(records.size() - kNamed)});
    (void)GetUIServices()->ShowMessageText(
        Filled(kExportAttachmentsMissingText, {ExportFormatName(request.kind), GroupedNumber(records.size()), names}),
        {}, UIButtons::Ok);
}

// Opens each source as the packer will, so that a missing or unreadable
// file is found before anything is written; the size it has now.
int SizeSource(Entry& entry)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test below
    // then turns it away.
    const CUniqueFd fd(open(entry.source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // EIO stands in for an errno of 0, because a 0 returned here would read as success.
    if (!fd)
        return errno != 0 ? errno : EIO;
    if (fstat(fd.Get(), &info) != 0)
        return errno != 0 ? errno : EIO;
    // A folder or device can open without error yet has no file content to pack. EINVAL also keeps
    // it apart from ENOENT, which the caller treats as merely missing.
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    entry.size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

// Appends to entries only after the whole listing succeeded, so a failure leaves them as they
// were. An empty folder path means there are no icons and counts as success.
bool ListStagedFiles(const fs::path& folder, const std::string& prefix, std::vector<Entry>& entries)
{
    if (folder.empty())
        return true;
    std::vector<Entry> found;
    std::error_code error;
    // The error_code forms report a failure in error instead of throwing; it also ends the loop,
    // hence the test after it. A file whose type cannot be read is skipped through typeError
    // without ending the listing, and symbolic links are skipped too, as symlink_status does not
    // follow them.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == fs::file_type::regular)
            found.push_back({prefix + it->path().filename().string(), it->path(), 0, {}});
    }
    if (error) {
        LogPrintf("Cannot list %s: %s", folder.c_str(), error.message().c_str());
        return false;
    }
    // Directory order is unspecified; sorting gives the archive the same order each time.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    entries.insert(entries.end(), found.begin(), found.end());
    return true;
}

} // namespace

// A kind other than kCsv is named TWX. The error is an errno value, and WriteZippedExport passes
// EIO where it has none, so the reason does not read as success.
void ReportExportCreateFailure(int kind, const fs::path& path, int error)
{
    const std::string what = kind == ExportFormat::kCsv ? "CSV" : "TWX";
    const std::string reason = std::generic_category().message(error);
    LogPrintf("Failed to create %s file : %s - %s ", what.c_str(), path.string().c_str(), reason.c_str());
    NoteExportRefusalTold();
    GetUIServices()->ShowMessageText(L"Failed to create " + Utf8ToWide(what) + L".\nReason: " + Utf8ToWide(reason), {},
                                     UIButtons::Ok);
}

bool WriteZippedExport(const ZippedExport& request)
{
    const SafeUnzipLimits limits = ImportUnzipLimits();
    // A bare file name has no parent path, so the current folder is the one checked for room.
    const fs::path folder = request.zipPath.has_parent_path() ? request.zipPath.parent_path() : fs::current_path();

    // An id given twice would pack two entries of the same name and count its size twice. Sorting
    // comes first because unique drops only neighbouring duplicates.
    std::vector<std::string> ids = request.attachmentIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<Entry> files;
    files.reserve(ids.size());
    std::vector<std::wstring> missing;
    for (const std::string& id : ids) {
        Entry entry{"Files/" + id + ".tfa", request.attachmentFolder / (id + ".tfa"), 0, id};
        const int sized = SizeSource(entry);
        if (sized == ENOENT) {
            // Not on this computer (a file the sync has yet to bring): the
            // rest is carried, and the person told which records lack theirs.
            LogPrintf("Export: the attached file %s is missing; written without it", entry.source.c_str());
            missing.push_back(RecordOf(request, id));
            continue;
        }
        if (const int error = sized; error != 0) {
            TellUnreadable(request, entry, error);
            return false;
        }
        if (entry.size > limits.maxEntrySize) {
            LogPrintf("Export: the attached file %s has %llu bytes, more than an import unpacks", entry.source.c_str(),
                      static_cast<unsigned long long>(entry.size));
            Tell(Filled(kExportAttachmentTooLargeText,
                        {RecordOf(request, id), GroupedNumber(limits.maxEntrySize), ExportFormatName(request.kind)}));
            return false;
        }
        files.push_back(std::move(entry));
    }
    if (!ListStagedFiles(request.stagedIcons, "Icons/", files)) {
        ReportExportCreateFailure(request.kind, request.stagedIcons, EIO);
        return false;
    }
    // ListStagedFiles leaves the sizes at 0, so icons are sized here. Unlike an attachment, an
    // icon that has gone missing refuses the export.
    for (Entry& entry : files)
        if (entry.id.empty() && SizeSource(entry) != 0) {
            ReportExportCreateFailure(request.kind, entry.source, EIO);
            return false;
        }

    // The import's bounds on the entries, and the room the archive takes.
    const std::uint64_t entries = request.folders.size() + files.size() + 1;
    // The total counts unpacked bytes, for the import's limit; needed counts packed bytes at their
    // worst, for the disk.
    std::uint64_t total = request.mainText.size();
    // A main text of 2,000 bytes named with 8 characters needs 98 + 2,066 + 16 + 140 = 2,320
    // bytes.
    std::uint64_t needed =
        kEndOverhead + PackedBound(request.mainText.size()) + 2 * request.mainName.size() + kEntryOverhead;
    // The added 1 is the slash that AddFolder's name gets below.
    for (const std::string& name : request.folders)
        needed += kEntryOverhead + 2 * (name.size() + 1);
    for (const Entry& entry : files) {
        total += entry.size;
        needed += PackedBound(entry.size) + 2 * entry.name.size() + kEntryOverhead;
    }
    if (entries > limits.maxEntries || total > limits.maxTotalSize) {
        LogPrintf("Export: %llu entries of %llu bytes are more than an import unpacks",
                  static_cast<unsigned long long>(entries), static_cast<unsigned long long>(total));
        Tell(Filled(kExportEntriesTooLargeText, {ExportFormatName(request.kind)}));
        return false;
    }
    // Rounds up to whole blocks: with blocks of 4,096 bytes, 2,320 becomes 4,096 and 4,097 becomes
    // 8,192. The block size is a divisor and must not be 0.
    const std::uint64_t block = BlockSizeOf(folder);
    needed = (needed + block - 1) / block * block;
    // When the free space is unknown the export goes ahead, and a full disk shows up as a write
    // error instead.
    if (const std::optional<std::uint64_t> free = FreeSpaceOf(folder); free && *free < needed) {
        TellNoRoom(request, folder, needed, free);
        return false;
    }

    CZipArchiveWriter writer(request.zipPath);
    int error = 0;
    // Saves errno at once, before a later call can change it. As ok stops the steps that follow,
    // error keeps the cause of the first failure.
    const auto failed = [&](int result) {
        if (result == kZipOk)
            return false;
        error = errno;
        return true;
    };
    // Cleared so that a value left by an earlier call is not reported as the cause; this one
    // covers Open and the folders.
    errno = 0;
    bool ok = !failed(writer.Open());
    for (std::size_t i = 0; ok && i < request.folders.size(); ++i)
        ok = !failed(writer.AddFolder(request.folders[i] + "/"));
    for (const Entry& entry : files) {
        if (!ok)
            break;
        errno = 0;
        const int result = writer.AddFile(entry.name, entry.source);
        if (result == kZipCannotRead && !entry.id.empty()) {
            // Gone or changed since it was sized.
            writer.Abandon();
            TellUnreadable(request, entry, ENOENT);
            return false;
        }
        ok = !failed(result);
    }
    if (ok) {
        errno = 0;
        ok = !failed(writer.AddData(request.mainName, request.mainText));
    }
    if (ok) {
        errno = 0;
        ok = !failed(writer.Commit());
    }
    if (ok) {
        // Told only after Commit, since the message says that the file was written.
        if (!missing.empty())
            TellMissing(request, missing);
        return true;
    }
    writer.Abandon();
    // The disk may have filled meanwhile (another program writing there):
    // told as the room it lacks, not as a write error.
    const std::optional<std::uint64_t> free = FreeSpaceOf(folder);
    // EDQUOT is tested as well because a quota can run out while the disk itself still has room.
    if (error == ENOSPC || error == EDQUOT || (free && *free < needed)) {
        TellNoRoom(request, folder, needed, free);
        return false;
    }
    ReportExportCreateFailure(request.kind, request.zipPath, error != 0 ? error : EIO);
    return false;
}
