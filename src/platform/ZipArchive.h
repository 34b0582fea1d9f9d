#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// Zip archives of backups and exports, written with minizip.
//
// An archive is written once, entry after entry, to a temporary file beside
// its target and renamed over the target only when every entry and the
// central directory were written and flushed; until then the old file at the
// target stays as it was.

// Result codes shared by the archive operations: 0, one of these, or a
// (negative) code of the zip library.
inline constexpr int kZipOk = 0;
inline constexpr int kZipCannotRead = 512;    // archive or source missing, or not readable
inline constexpr int kZipCannotWrite = 1024;  // the new archive cannot be created or put in place
inline constexpr int kZipNotAnArchive = 2048; // the existing file is not an archive we can rewrite
inline constexpr int kZipBadEntryName = -102; // the library's parameter error

// Turns a name given with "/" or "\" into its stored form: "/" separators,
// UTF-8. Refused (false): an empty name, an absolute name ("/x", "C:x"), a
// name with an empty, "." or ".." component, or with a zero character. A
// trailing separator marks a folder entry and stays.
[[nodiscard]] bool MakeZipEntryName(std::wstring_view name, std::string& stored);
// The same check for a name read from an archive (already in stored form).
[[nodiscard]] bool IsSafeZipEntryName(std::string_view stored);

// ASCII letters folded, as names are compared everywhere in the program.
bool ZipEntryNamesEqual(std::string_view a, std::string_view b);

class CZipArchiveWriter {
public:
    // Nothing is created until Open.
    explicit CZipArchiveWriter(std::filesystem::path target);
    ~CZipArchiveWriter();
    CZipArchiveWriter(const CZipArchiveWriter&) = delete;
    CZipArchiveWriter& operator=(const CZipArchiveWriter&) = delete;

    // Creates the temporary file (private to the user) beside the target.
    [[nodiscard]] int Open();
    // A folder entry; the stored name ends with "/".
    [[nodiscard]] int AddFolder(std::string_view storedName);
    // A file entry read from `source`, deflated (stored for names that end in
    // ".zip" or ".gz"). kZipCannotRead when the source is not a readable
    // regular file.
    [[nodiscard]] int AddFile(std::string_view storedName, const std::filesystem::path& source);
    // A file entry of bytes held in memory (a text that never touches a
    // disk before it is packed), deflated as AddFile would.
    [[nodiscard]] int AddData(std::string_view storedName, std::string_view bytes);
    // Copies the current entry of an open reader (an unzFile) as it stands,
    // compressed bytes and all, under the same name.
    [[nodiscard]] int CopyEntry(void* reader, std::string_view storedName);
    // Finishes the archive and renames it over the target. After a failure
    // (here or in any step before) the temporary file is gone and the target
    // is untouched.
    [[nodiscard]] int Commit();
    // Drops the temporary file; the destructor does this unless committed.
    void Abandon();

    const std::filesystem::path& Target() const { return m_target; }

private:
    struct State;
    std::filesystem::path m_target;
    std::unique_ptr<State> m_state;
};

// A readable archive (minizip's unzFile) over an open regular file.
class CZipArchiveReader {
public:
    CZipArchiveReader() = default;
    ~CZipArchiveReader();
    CZipArchiveReader(const CZipArchiveReader&) = delete;
    CZipArchiveReader& operator=(const CZipArchiveReader&) = delete;

    // kZipCannotRead when the file is missing or not a readable regular file,
    // kZipNotAnArchive when it is not a zip archive.
    [[nodiscard]] int Open(const std::filesystem::path& path);
    void* Handle() const { return m_handle; }
    // The library's close code; 0 when nothing was open.
    int Close();

private:
    void* m_handle = nullptr;
};
