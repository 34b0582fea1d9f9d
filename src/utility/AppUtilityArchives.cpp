/*
 * Packs staging folders into zip archives, and rewrites an existing archive with one entry added,
 * replaced or removed. Both packing methods go through PackStagingFolder and differ only in the
 * main file's name and the list of subfolders. A failure travels up as false or as a code, and it
 * returns before the writer's Commit, the step that puts the new archive in place. A rewrite reads
 * the old archive while the writer fills a temporary file beside it, so the reader is closed just
 * before Commit.
 */
#include <sys/stat.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "platform/TextConversion.h"
#include "platform/ZipArchive.h"
#include "utility/AppUtility.h"

namespace fs = std::filesystem;

namespace {

// Serves both as the entry name in the export and as the file looked up in the staging folder.
constexpr const char* kExportDataName = "data.stwx";

// The regular files of a folder, by name. A missing folder has none; a folder
// that cannot be listed fails, since its files would be missing unnoticed.
bool ListRegularFiles(const fs::path& folder, std::vector<fs::path>& files)
{
    files.clear();
    struct stat info;
    // lstat does not follow links, so a link in the folder's place counts as a folder without
    // files, even when it leads to a real one. Only a missing path is a quiet success; another
    // error, such as denied access, fails the listing.
    if (lstat(folder.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISDIR(info.st_mode))
        return true;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Links and folders are not packed.
        if (it->symlink_status(error).type() == fs::file_type::regular)
            files.push_back(it->path());
        error.clear();
    }
    if (error) {
        LogPrintf("Cannot list %s: %s", folder.c_str(), error.message().c_str());
        return false;
    }
    // Directory order is arbitrary. Comparing the raw path bytes gives the same entry order for
    // the same files in any locale.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return true;
}

fs::path ZipPathFor(const fs::path& stagingFolder, const fs::path& zipPath)
{
    if (!zipPath.empty())
        return zipPath;
    std::string text = stagingFolder.native();
    // With its slash kept, "/tmp/stage/" would give "/tmp/stage/.zip", inside the folder, instead
    // of "/tmp/stage.zip". The size check keeps a lone "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text + ".zip");
}

// The staging folder's own name, the text export's name in a backup.
std::wstring StagingName(const fs::path& stagingFolder)
{
    std::string text = stagingFolder.native();
    // Unlike ZipPathFor, this strips even a lone "/", since the root has no name to give;
    // PackStagingFolder refuses an empty main name.
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return GetFileNamePart(PathToWide(fs::path(text)));
}

bool AddFolderEntry(CZipArchiveWriter& writer, const char* name)
{
    const int result = writer.AddFolder(name);
    if (result != kZipOk)
        LogPrintf("Cannot add the folder entry %s to %s (%d)", name, writer.Target().c_str(), result);
    return result == kZipOk;
}

bool AddFileEntry(CZipArchiveWriter& writer, const std::wstring& name, const fs::path& source)
{
    std::string stored;
    if (!MakeZipEntryName(name, stored)) {
        LogPrintf("Refused the archive entry name of %s", source.c_str());
        return false;
    }
    const int result = writer.AddFile(stored, source);
    if (result != kZipOk)
        LogPrintf("Cannot add %s to %s (%d)", source.c_str(), writer.Target().c_str(), result);
    return result == kZipOk;
}

bool AddFolderFiles(CZipArchiveWriter& writer, const fs::path& stagingFolder, const wchar_t* folderName)
{
    std::vector<fs::path> files;
    if (!ListRegularFiles(stagingFolder / WideToPath(folderName), files))
        return false;
    // For the folder name "Files", the file "a.txt" is stored as "Files/a.txt". The first failure
    // ends the packing, so an archive with gaps is not committed.
    for (const fs::path& file : files) {
        if (!AddFileEntry(writer, std::wstring(folderName) + L"/" + PathToWide(file.filename()), file))
            return false;
    }
    return true;
}

// Writes the archive in one pass: the folder entries, the files of each
// folder, then the main file last.
bool PackStagingFolder(const fs::path& stagingFolder, const fs::path& zipPath, const std::wstring& mainName,
                       std::initializer_list<const wchar_t*> folders)
{
    if (stagingFolder.empty() || mainName.empty()) {
        LogPrintf("No staging folder to pack");
        return false;
    }
    CZipArchiveWriter writer(ZipPathFor(stagingFolder, zipPath));
    if (writer.Open() != kZipOk)
        return false;
    // A pass of its own puts the folder entries ahead of the file entries, and gives an empty or
    // missing folder its entry too.
    for (const wchar_t* folder : folders) {
        if (!AddFolderEntry(writer, (::WideToUtf8(folder) + "/").c_str()))
            return false;
    }
    for (const wchar_t* folder : folders) {
        if (!AddFolderFiles(writer, stagingFolder, folder))
            return false;
    }
    if (!AddFileEntry(writer, mainName, stagingFolder / WideToPath(mainName)))
        return false;
    return writer.Commit() == kZipOk;
}

} // namespace

bool CAppUtility::CreateBackupZip(const fs::path& stagingFolder, const fs::path& zipPath) const
{
    return PackStagingFolder(stagingFolder, zipPath, StagingName(stagingFolder), {L"Files"});
}

bool CAppUtility::CreateExportZip(const fs::path& stagingFolder, const fs::path& zipPath) const
{
    return PackStagingFolder(stagingFolder, zipPath, ::Utf8ToWide(kExportDataName), {L"Files", L"Icons"});
}

int CAppUtility::AddFileToZip(const fs::path& zipPath, std::wstring_view entryName, const fs::path& source) const
{
    std::string stored;
    if (!MakeZipEntryName(entryName, stored))
        return kZipBadEntryName;

    if (!source.empty()) {
        struct stat info;
        // stat follows links, so a link to a regular file is accepted as the source, whereas
        // ListRegularFiles leaves links out.
        if (stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return kZipCannotRead;
    }
    CZipArchiveReader reader;
    if (const int opened = reader.Open(zipPath); opened != kZipOk)
        return opened;

    unzFile old = static_cast<unzFile>(reader.Handle());
    unz_global_info64 global{};
    if (const int result = unzGetGlobalInfo64(old, &global); result != UNZ_OK)
        return result;

    CZipArchiveWriter writer(zipPath);
    if (writer.Open() != kZipOk)
        return kZipCannotWrite;

    // In an archive without entries the loop does not run and this result is not looked at, so a
    // first entry can still be added.
    int result = unzGoToFirstFile(old);
    for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
        if (index > 0)
            result = unzGoToNextFile(old);
        if (result != UNZ_OK)
            return result;
        unz_file_info64 info{};
        result = unzGetCurrentFileInfo64(old, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (result != UNZ_OK)
            return result;
        // The first query fetched only the sizes. The buffer gets exactly the stored name's
        // length, and the second query fills it.
        std::string name(info.size_filename, '\0');
        result =
            unzGetCurrentFileInfo64(old, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0);
        if (result != UNZ_OK)
            return result;
        // Entries that could escape the folder they are unpacked into, and
        // enciphered ones, are not ours: such a file is not rewritten.
        if (!IsSafeZipEntryName(name) || (info.flag & 1) != 0) {
            LogPrintf("Refused to rewrite the archive %s", zipPath.c_str());
            return kZipNotAnArchive;
        }
        // Not copying is what removes or replaces an entry, and duplicates of the name go with it.
        // With no source and no match, the archive is rewritten with the same entries.
        if (ZipEntryNamesEqual(name, stored))
            continue;
        result = writer.CopyEntry(old, name);
        if (result != kZipOk)
            return result;
    }
    if (!source.empty()) {
        result = writer.AddFile(stored, source);
        if (result != kZipOk)
            return result;
    }
    result = reader.Close();
    if (result != UNZ_OK)
        return result;
    return writer.Commit();
}

std::wstring CAppUtility::GetLocalBackupFileName(const LocalDateTime& date) const
{
    char name[64];
    // 7 March 2024 gives "Backup-2024-03-07.twx.zip". The zero padding makes names of four-digit
    // years sort by date.
    std::snprintf(name, sizeof name, "Backup-%04lld-%02d-%02d.twx.zip", static_cast<long long>(date.year), date.month,
                  date.day);
    return ::Utf8ToWide(name);
}
