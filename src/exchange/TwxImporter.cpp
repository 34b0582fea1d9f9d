/*
 * Checks an import, opens it with its password and hands the deciphered content to a merge,
 * refusing bad input before the vault is touched. Text goes through format detection, the zero
 * byte check and the password prompt, then is merged from raw text or from lines already read; an
 * archive is opened from its data file's header and merged from its items. Prompts run on the
 * window thread while the importing thread waits. MergeIntoVault points m_database at the copy
 * being changed, and SortAndSave, which works on that same pointer, reports a failed save back
 * through m_saveFailed. ReportProgress stays silent unless a ProgressScope is alive, and it
 * carries a cancel back to whoever calls it.
 */
#include "exchange/TwxImporter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "exchange/Exchange.h"
#include "exchange/ImportLimits.h"
#include "exchange/ImportStaging.h"
#include "exchange/PasswordDialogModels.h"
#include "exchange/ProtectedArchive.h"
#include "exchange/TextFields.h"
#include "items/Blowfish.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/PathNames.h"
#include "platform/PrivateFolder.h"
#include "platform/Resources.h"
#include "platform/SafeUnzip.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/DatabaseObj.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSampleTextResource = 381;
constexpr int kSampleZipResource = 382;

// Compares against the six ASCII space characters directly, so the result does not depend on the
// locale, and a byte of 0x80 or more, negative where char is signed, just compares unequal.
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns a view into the same bytes, so the caller's buffer must outlive it. A text of nothing
// but spaces gives an empty view.
std::string_view SkipLeadingSpace(std::string_view text)
{
    while (!text.empty() && IsCSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// Runs the prompt on the window thread; nothing when cancelled or when the
// program is closing.
template <typename Ask> auto AskOnWindowThread(Ask ask) -> decltype(ask())
{
    // A call that brought no answer becomes a default-constructed result. For the prompts here,
    // which return an optional, that is an empty one, so closing the program looks the same to the
    // caller as a cancel.
    auto answer = GetDispatcher()->InvokeAndWait(ask);
    return answer ? std::move(*answer) : decltype(ask()){};
}

// Asks until the model accepts a password (telling why each refused one
// was refused); false when the person cancels. A dialog that can stay open
// checks with the model itself; the worker waits meanwhile, so the model is
// used by one thread at a time.
template <typename Ask> bool AskUntilAccepted(ImportPasswordModel& model, Ask ask)
{
    // Holds the model by reference, so the check may be used only while this function runs.
    const IImportPasswordPrompt::PasswordCheck check = [&model](std::wstring_view password, bool overwrite) {
        return model.Accept(password, overwrite);
    };
    for (;;) {
        auto answer = AskOnWindowThread([&] { return ask(check); });
        if (!answer)
            return false;
        std::wstring& password = answer->password;
        // Accept runs here even when the dialog has already checked the password, since a prompt
        // need not use the check it was given. Zero means accepted; any other value is the message
        // to show before asking again.
        const int message = model.Accept(password, answer->overwrite);
        // Cleared before the result is looked at, so the password does not stay in memory while a
        // refusal message waits to be closed.
        SecureClear(password);
        if (message == 0)
            return true;
        ShowMessage(message);
    }
}

// The lines a password check reads, from `start` on: the models keep their
// own copy, and a copy of the whole file would double what an import holds.
std::string LeadingLines(std::string_view text, std::size_t start, int lines)
{
    // `start` is clamped so that a position past the end is harmless. The copy begins at the
    // text's first byte, not at `start`: with start 2 and one line it holds the two bytes before
    // the line as well as the line itself.
    std::size_t end = std::min(start, text.size());
    for (int i = 0; i < lines && end < text.size(); ++i)
        end = SkipToNextLine(text, end);
    return std::string(text.substr(0, end));
}

// The key of a protected text export: each key the password may have been
// exported under is tried; only the check value decides.
std::unique_ptr<CBlowfish> AskTextKey(std::string_view text, const std::wstring& prompt)
{
    const auto promptService = GetImportPasswordPrompt();
    // The magic line and the password line.
    auto model = ImportPasswordModel::ForText(LeadingLines(text, 0, 2));
    // Fits the plain password prompt to the answer type the loop expects. A text export offers no
    // overwrite choice, so that part is fixed to false.
    const bool accepted = AskUntilAccepted(model, [&](const auto& check) -> std::optional<ArchivePasswordAnswer> {
        std::optional<std::wstring> password = promptService->AskCheckedPassword(prompt, check);
        if (!password)
            return std::nullopt;
        return ArchivePasswordAnswer{std::move(*password), false};
    });
    // The key is taken from the model only after a password was accepted. Null therefore means the
    // person gave up, and both callers end the import on it.
    return accepted ? model.TakeKey() : nullptr;
}

// What an accepted archive password yields. The key is plain key material: whoever receives this
// clears it after use, as ImportBackupArchive does.
struct ArchiveOpening {
    std::string key;
    bool overwrite = false;
};

// Needs a `file` that ReadArchiveDataFile filled without an error, because header[1] and header[2]
// are read unchecked. Nothing is returned when the person cancels.
std::optional<ArchiveOpening> AskArchiveKey(const ArchiveDataFile& file, const std::wstring& prompt)
{
    const auto promptService = GetImportPasswordPrompt();
    // The first item line, which a short check value needs.
    const std::size_t first = std::min(file.items.find_first_not_of("\r\n"), file.items.size());
    // `first` was clamped because the search gives npos for items that are empty or only line
    // ends; it then equals the size and no further line is added.
    auto model = ImportPasswordModel::ForArchive(file.header[1], file.header[2], LeadingLines(file.items, first, 1),
                                                 file.sameAccount);
    if (!AskUntilAccepted(model, [&](const auto& check) {
            return promptService->AskCheckedArchivePassword(prompt, file.sameAccount, check);
        }))
        return std::nullopt;
    return ArchiveOpening{model.ArchiveKey(), model.Overwrite()};
}

// The gate both text imports pass after detection. The archive kind and the marker kinds for
// unknown, foreign or non-text input are not in it.
bool IsImportedTextKind(int kind)
{
    return kind == ExportFormat::kCsv || kind == ExportFormat::kTwx3 || kind == ExportFormat::kTwx4;
}

} // namespace

bool ImportTextIsWhole(std::string_view text)
{
    // Zero stands for "no zero byte found", so a real line number is never 0 and can be shown to
    // the person as it is.
    const std::size_t line = ZeroByteLine(text);
    if (line == 0)
        return true;
    LogPrintf("Import: line %zu of the file holds a zero byte; nothing was imported", line);
    ShowMessage(kMsgImportZeroByte, {std::to_wstring(line)});
    return false;
}

void TellUnplacedImportFiles(int count)
{
    if (count > 0)
        ShowMessage(kMsgImportFilesNotPlaced, {std::to_wstring(count)});
}

void TellImportedWithoutFiles(const std::vector<std::wstring>& records)
{
    if (records.empty())
        return;
    // Keeps the message box to a readable height. With 12 records, ten titles are listed and the
    // last line reads "and 2 more".
    constexpr std::size_t kNamed = 10;
    std::wstring names;
    for (std::size_t i = 0; i < records.size() && i < kNamed; ++i)
        names += L"\n\"" + records[i] + L"\"";
    if (records.size() > kNamed)
        names += L"\nand " + GroupedNumber(records.size() - kNamed) + L" more";
    // The text has two "%s" and each replace takes the first one left, so the count must go in
    // before the names. The names go in last, so a "%s" inside a record's title is never taken for
    // a placeholder. A text with fewer than two would make replace throw.
    std::wstring text = kImportedWithoutFilesText;
    text.replace(text.find(L"%s"), 2, GroupedNumber(records.size()));
    text.replace(text.find(L"%s"), 2, names);
    // Only the number is logged; the titles come from the vault's records and stay out of the log.
    LogPrintf("Import: %zu records came without their attached files, which the file does not hold", records.size());
    (void)GetUIServices()->ShowMessageText(text, {}, UIButtons::Ok);
}

bool RefuseUnstagedImportFile(const std::wstring& name, const fs::path& source, const fs::path& folder, int code)
{
    LogPrintf("Import: an attached file (%s) could not be staged in %s: %s; nothing was imported",
              source.filename().c_str(), folder.c_str(), std::strerror(code));
    // A full disk and an exhausted quota get the message that names the room needed and the room
    // free. Other errors show the system's own text for the code.
    if (code == ENOSPC || code == EDQUOT) {
        std::error_code ignored;
        // On failure file_size returns the largest possible number, so the error code is looked at
        // below and the size counted as 0 instead.
        const std::uintmax_t size = fs::file_size(source, ignored);
        const std::optional<std::uint64_t> free = FreeSpaceOf(folder);
        ShowMessage(kMsgImportNoRoom, {PathToWide(folder), L"the attached file \"" + name + L"\"",
                                       GroupedNumber(RoomForEntry(source.filename().native(), ignored ? 0 : size, false,
                                                                  BlockSizeOf(folder))),
                                       free ? GroupedNumber(*free) : std::wstring(L"no")});
    } else {
        ShowMessage(kMsgImportFileNotWritten, {name, PathToWide(folder), Utf8ToWide(std::strerror(code))});
    }
    return false;
}

// Refuses only on a known shortage: without a vault, or when the free space cannot be found out,
// the import goes on and the save itself decides.
bool CTwxImporter::VaultHasRoomFor(std::uint64_t textBytes) const
{
    if (!m_database)
        return true;
    const fs::path vault = m_database->GetPath();
    const fs::path folder = vault.parent_path();
    std::error_code sized;
    const std::uintmax_t vaultBytes = fs::file_size(vault, sized);
    // A vault whose size cannot be read counts as 0 bytes, which leaves the estimate to the text's
    // size.
    const std::uint64_t needed = VaultGrowthRoom(textBytes, sized ? 0 : vaultBytes);
    const std::optional<std::uint64_t> free = FreeSpaceOf(folder);
    if (!free || *free >= needed)
        return true;
    LogPrintf("Import: the vault's folder %s has %llu bytes free, the records take about %llu; nothing was imported",
              folder.c_str(), static_cast<unsigned long long>(*free), static_cast<unsigned long long>(needed));
    ShowMessage(kMsgImportNoRoom,
                {PathToWide(folder), kImportRecordsShownText, GroupedNumber(needed), GroupedNumber(*free)});
    return false;
}

void ShowImportTooManyRecords()
{
    const std::size_t cap = ImportRecordCap();
    LogPrintf("Import: the file holds more than %zu records or type lines; nothing was imported", cap);
    ShowMessage(kMsgImportTooManyRecords, {GroupedNumber(cap)});
}

ImportFolders ImportFolders::Current()
{
    // The data folder serves as the staging place, so it has to share a file system with the other
    // two.
    const auto manager = CAppPrefMgr::GetInstance();
    return {manager->GetFilesFolder(), manager->GetIconsFolder(), manager->GetDataFolder()};
}

std::string StagedAttachmentName(std::string_view id)
{
    // The prefixes of this and StagedIconName keep the two sorts of file apart: attachment "7"
    // becomes "a-7.tfa" and icon 7 becomes "i-7.png".
    return "a-" + std::string(id) + ".tfa";
}

std::string StagedIconName(std::int32_t icon)
{
    return "i-" + std::to_string(icon) + ".png";
}

// Shows "Importing <name>..." with a Cancel button until the scope ends.
struct CTwxImporter::ProgressScope {
    ProgressScope(CTwxImporter& importer, const fs::path& path) : m_importer(importer)
    {
        // The text is set first because ReportProgress does nothing while it is empty, and the
        // percent starts at -1 so that the first report of 0 differs and is shown. That report's
        // result can be dropped: a cancel is remembered in m_cancelled and the next report returns
        // false.
        m_importer.m_progressText = L"Importing " + path.filename().wstring() + L"...";
        m_importer.m_shownPercent = -1;
        m_importer.m_cancelled = false;
        (void)m_importer.ReportProgress(0, 1, 0, 0);
    }
    ~ProgressScope()
    {
        // Runs on every way out of the import, refusals included. With the text emptied, later
        // reports show nothing and return true.
        GetUIServices()->ShowProgress(100, {});
        m_importer.m_progressText.clear();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    CTwxImporter& m_importer;
};

bool CTwxImporter::ReportProgress(std::size_t done, std::size_t total, int from, int to)
{
    if (m_progressText.empty())
        return true;
    // Tested before the percent is compared, so that once cancelled, each later report in this
    // scope says so, even at an unchanged percent.
    if (m_cancelled)
        return false;
    // Maps the step onto its share of the bar, rounding towards `from`: step 30 of 120 between 10
    // and 50 gives 10 + 40 * 30 / 120 = 20. With no steps at all the share counts as done, which
    // also avoids dividing by zero.
    const int percent = from + (total == 0 ? to - from : int(double(to - from) * double(done) / double(total)));
    // Skips the window call for steps that do not move the bar. A cancel is thus noticed only when
    // the percent next changes.
    if (percent == m_shownPercent)
        return true;
    m_shownPercent = percent;
    if (GetUIServices()->ShowCancellableProgress(percent, m_progressText))
        return true;
    m_cancelled = true;
    LogPrintf("Import: cancelled by the person; nothing was imported");
    return false;
}

CTwxImporter::CTwxImporter(std::shared_ptr<CDatabaseObj> database, ImportFolders folders)
    : m_database(std::move(database)), m_folders(std::move(folders))
{
}

CTwxImporter::~CTwxImporter() = default;

bool CTwxImporter::ImportSampleData()
{
    return ImportText(LoadResourceData(kSampleTextResource, "TWX"));
}

bool CTwxImporter::ImportText(std::string_view text)
{
    // Detection looks at no more than the first kFormatProbeLength bytes, and at fewer when the
    // text is shorter.
    const int kind = DetectImportFormat(text, std::min(text.size(), kFormatProbeLength));
    if (kind == ExportFormat::kNotText) {
        ShowMessage(kMsgInvalidTwxFile);
        return false;
    }
    if (kind == ExportFormat::kTwxOther)
        return false;
    if (!IsImportedTextKind(kind)) {
        ShowMessage(kMsgUnsupportedTwxFormat);
        return false;
    }
    if (!ImportTextIsWhole(text))
        return false;
    // Stays null for a text without a password line, and the merge then gets no key. The password
    // is asked before the sample files are unpacked, so a cancel leaves no folder behind.
    std::unique_ptr<CBlowfish> key;
    if (kind != ExportFormat::kCsv && HasPasswordLine(text)) {
        key = AskTextKey(text, kTwxPasswordPrompt);
        if (!key)
            return false;
    }
    const fs::path folder = PrepareSampleFolder();
    // The sample files lie in a folder made for this import and removed below, so the merge may
    // move them away.
    m_takesFiles = true;
    CRecordList records;
    const bool merged = MergeImportedRecords(kind, text, key.get(), folder / "Sample.twx", records);
    // The private folder is the parent of the "data" folder returned, so the parent is what has to
    // go, and only after the merge has taken its files. An empty path means nothing was unpacked,
    // and the records are still merged.
    if (!folder.empty()) {
        std::error_code ignored;
        fs::remove_all(folder.parent_path(), ignored);
    }
    return merged;
}

fs::path CTwxImporter::PrepareSampleFolder()
{
    const std::string zip = LoadResourceData(kSampleZipResource, "ZIP");
    const fs::path temp = CAppPrefMgr::GetInstance()->GetTempFolder();
    if (zip.empty() || temp.empty())
        return {};
    CPrivateFolder work(temp, "sample");
    if (work.Path().empty())
        return {};
    {
        // The inner block closes the stream, and so writes out its buffer, before the unzip opens
        // the same file.
        std::ofstream out(work.Path() / "sample.zip", std::ios::binary);
        out.write(zip.data(), std::streamsize(zip.size()));
        if (!out)
            return {};
    }
    std::string error;
    if (!SafeUnzip(work.Path() / "sample.zip", work.Path() / "data", ImportUnzipLimits(), error)) {
        LogPrintf("The sample attachments could not be unpacked: %s", error.c_str());
        return {};
    }
    std::error_code ignored;
    fs::remove(work.Path() / "sample.zip", ignored);
    // Keep leaves the folder in place when `work` goes out of scope; from here on its removal is
    // the caller's task.
    return work.Keep() / "data";
}

bool CTwxImporter::ImportTextFile(int kind, const fs::path& path, CRecordList& records, const std::wstring& prompt,
                                  const UnpackImportRest& rest)
{
    std::string buffer;
    if (const int message = ReadImportFile(path, buffer); message != 0) {
        ShowMessage(message);
        return false;
    }
    // A view into `buffer`, so it must not be used once the buffer is cleared further down.
    const std::string_view text = SkipLeadingSpace(buffer);
    // Chosen as comma-separated or not, a file that names another format is
    // refused; a text without any known first line reads as comma-separated
    // only when that is what was chosen.
    const int found = DetectImportFormat(text, std::min(text.size(), kFormatProbeLength));
    if (kind != ExportFormat::kCsv)
        kind = found;
    else if (found != ExportFormat::kUnknownText && found != ExportFormat::kCsv)
        kind = found == ExportFormat::kTwx3 || found == ExportFormat::kTwx4 ? ExportFormat::kTwxOther : found;
    if (!IsImportedTextKind(kind)) {
        ShowMessage(kMsgUnsupportedTwxFormat);
        return false;
    }
    // These checks need no key, so a file that is damaged or too large is refused before the
    // person is asked for a password.
    if (!ImportTextIsWhole(text) || !ImportLinesWithinBound(kind, text))
        return false;
    // An archive's unpack asked this room with its files already.
    if (!rest && !VaultHasRoomFor(text.size()))
        return false;
    std::unique_ptr<CBlowfish> key;
    if (kind != ExportFormat::kCsv && HasPasswordLine(text)) {
        key = AskTextKey(text, prompt.empty() ? std::wstring(kTwxPasswordPrompt) : prompt);
        if (!key)
            return false;
    }
    fs::path source = path;
    m_takesFiles = static_cast<bool>(rest);
    // Begins after the password prompt, so the cancellable progress window covers only the reading
    // and the merge.
    const ProgressScope progress(*this, path);
    std::vector<ExportLine> lines;
    if (!ReadImportLines(kind, text, key.get(), lines))
        return false;
    // The lines must be deciphered first, as only they tell which files are wanted. An identifier
    // becomes part of a path, so one that fails IsSafeAttachmentId is left out; "ab12" would ask
    // for "Files/ab12.tfa".
    if (rest) {
        // Only the files its records name are unpacked.
        std::set<std::string> named;
        for (const ExportLine& line : lines)
            if (!line.typeLine && line.attachment.size() == 3 && IsSafeAttachmentId(line.attachment[2]))
                named.insert("Files/" + line.attachment[2] + ".tfa");
        const std::optional<fs::path> folder = rest([&](const std::string& name) { return named.count(name) != 0; });
        if (!folder)
            return false;
        // The merge looks for "Files" beside this path, so it is pointed into the unpacked folder
        // while keeping the file's own name.
        source = *folder / path.filename();
    }
    // The lines hold all of it: the file's bytes, as large again or twice
    // as large in hexadecimal, go before the merge makes its records.
    SecureClear(buffer);
    // Clearing a string need not give back its memory; this asks for that. From here `text` points
    // at bytes that are gone.
    buffer.shrink_to_fit();
    return MergeImportedLines(kind, lines, source, records);
}

bool CTwxImporter::ImportBackupArchive(int kind, const fs::path& folder, std::map<std::string, int>& counts,
                                       std::vector<std::wstring>& texts, const std::wstring& prompt,
                                       const UnpackImportRest& rest)
{
    ArchiveDataFile file;
    const int message =
        ReadArchiveDataFile(folder, WideToUtf8(CAppPrefMgr::GetInstance()->GetPrefs()->GetAccountUuid()), file);
    // A read error is told in preference to an unsuited kind, as its message says more and may
    // have arguments of its own.
    if (message != 0 || kind != ExportFormat::kProtectedArchive) {
        ShowMessage(message != 0 ? message : kMsgUnsupportedStwxFormat, file.messageArgs);
        return false;
    }
    std::optional<ArchiveOpening> opening =
        AskArchiveKey(file, prompt.empty() ? std::wstring(kStwxPasswordPrompt) : prompt);
    if (!opening)
        return false;
    m_takesFiles = static_cast<bool>(rest);
    const ProgressScope progress(*this, folder);
    // Stays empty without `rest`, in which case the merge takes the files and icons from `folder`
    // itself.
    ArchiveFiles files;
    if (rest)
        // Once its items are read: only the files and icons they name.
        files = [&](const std::set<std::string>& named) {
            return rest([&](const std::string& name) { return named.count(name) != 0; });
        };
    // The result is held back so that the archive key is cleared whether the merge succeeded or
    // not.
    const bool merged = ImportArchiveData(file.items, folder, opening->key, opening->overwrite, counts, texts, files);
    SecureClear(opening->key);
    return merged;
}

bool CTwxImporter::MergeIntoVault(const std::function<bool()>& merge, const std::function<void()>& beforeAgain)
{
    m_saveFailed = false;
    if (!m_database)
        return merge();
    // Keeps the vault alive, and remembers it, while m_database points elsewhere.
    const std::shared_ptr<CDatabaseObj> vault = m_database;
    // The merge reaches its target through m_database; a copy is not owned.
    struct Restore {
        CTwxImporter& importer;
        std::shared_ptr<CDatabaseObj> vault;
        ~Restore() { importer.m_database = vault; }
    } restore{*this, vault};
    const bool saved = vault->ChangeWholeCopy(
        [&](CDatabaseObj& target) {
            // Sharing with an empty pointer gives one that owns nothing, so dropping it never
            // deletes `target`. `restore` puts the real vault back on return and on an exception
            // alike, before the pointer could dangle.
            m_database = std::shared_ptr<CDatabaseObj>(std::shared_ptr<CDatabaseObj>(), &target);
            return merge();
        },
        [&] {
            // The flag must tell of the last try only. Otherwise a retry that ended for another
            // reason, such as a cancel, would be reported as a failed save.
            m_saveFailed = false;
            beforeAgain();
        });
    if (!saved && m_saveFailed)
        (void)GetUIServices()->ShowMessageText(kImportNotSavedText, {}, UIButtons::Ok);
    return saved;
}

// Called at the end of a merge with m_database set, which is not checked here. Sorting comes
// before the save so that the lists are in their final order when they are written.
bool CTwxImporter::SortAndSave()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    m_database->GetRecordList().SetSortOrder(prefs->GetSortField(), prefs->GetSortDescending());
    m_database->GetTypesList().SortByName();
    m_database->GetCategoryList().SortByName();
    if (!m_database->SaveAll()) {
        LogPrintf("Import: the vault could not be saved; nothing was imported");
        // Lets MergeIntoVault tell a failed save, which it reports to the person, from a merge
        // that stopped for another reason.
        m_saveFailed = true;
        return false;
    }
    return true;
}
