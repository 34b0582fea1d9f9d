#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unpacking of archives that come from outside (downloads, imports): what an
// archive may hold before anything of it is taken.
struct SafeUnzipLimits {
    std::uint64_t maxEntries = 10000;
    std::uint64_t maxEntrySize = 256ull << 20;  // unpacked bytes of one entry
    std::uint64_t maxTotalSize = 1024ull << 20; // unpacked bytes of all entries
    // An entry inside a folder (an attached file or icon, enciphered bytes
    // that deflate cannot shrink) may declare at most this many times its
    // packed size, plus a block; 0: no bound. Entries at the top (the data
    // file or text, whose repeated lines pack past any ratio) are bounded by
    // the sizes above alone, which are also held against the bytes as they
    // are unpacked.
    std::uint64_t maxFolderEntryRatio = 0;
    // Room the folder must keep beyond the entries, for what the unpack is
    // for (a vault on the same disk that grows by what it brings).
    std::uint64_t reserve = 0;
};

// What the file system holding `folder` has free for this user, which the
// sizes an archive declares must leave room in; nothing when unknown.
std::optional<std::uint64_t> FreeSpaceOf(const std::filesystem::path& folder);
// The room a file of `size` bytes named `name` takes on a file system of
// `block`-byte blocks: its whole blocks, and its name in its folder. A folder
// takes a block. Writers and readers of archives count room by this alone.
std::uint64_t RoomForEntry(std::string_view name, std::uint64_t size, bool folder, std::uint64_t block);
// The block the file system holding `folder` allocates by (4096 when the free
// space is played by a test or unknown).
std::uint64_t BlockSizeOf(const std::filesystem::path& folder);
// Replaces the file system's count (tests play a small folder); empty
// restores it.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
void SetFreeSpaceQuery(FreeSpaceQuery query);

// The caps of an import file (a protected archive or a zipped text export):
// an entry for every record the import takes, each an attachment of at most
// the import's file bound, its custom icons and data file; all of it within
// the room where it is unpacked.
SafeUnzipLimits ImportUnzipLimits();

// The room an unpack asks: what its entries declare, the room they take in
// the folder, and what the folder had free (nothing when unknown).
struct UnzipRoom {
    std::uint64_t declared = 0;
    std::uint64_t needed = 0;
    std::optional<std::uint64_t> free;
};

// Why an archive was not unpacked, for the message a person sees.
enum class UnzipFailure {
    None,
    Unreadable,  // the file could not be read
    NotZip,      // it is no zip archive
    Damaged,     // its directory or an entry is damaged, or packed in a way not read
    UnsafeEntry, // a name that leaves the folder, a twin, a link or a device
    TooLarge,    // beyond the limits: entries, sizes, compression
    Local,       // the unpacked files could not be written here
    NoRoom,      // the folder has no room for what the archive declares, or filled
};

// Unpacks every entry of `zip` into `destFolder`, which must not exist yet
// (its parent must). The entries go into a private folder (0700, files 0600)
// made beside it, which is renamed to `destFolder` only when the whole
// archive unpacked; on any failure nothing is left behind and `error` says
// why. Refused: a name that is absolute, holds "..", "." or an empty part or
// a backslash; two entries whose names differ at most in the case of ASCII
// letters; a link or any other entry that is not a file or a folder; an
// enciphered entry or an unknown method; an archive over the limits (checked
// against the declared sizes first, then against the bytes as they are read:
// an entry that unpacks to more than it declares is refused at once); a
// damaged entry (CRC); a name longer than the file system takes; the room
// the entries to unpack take (RoomForEntry) beyond the folder's free space. Every entry of the directory is
// checked before the first byte is written. The files at the archive's top
// (an export's data file or text) are unpacked before those in folders.
// `fileNames`, when given, receives the names of the file entries in the
// archive's order; `failure` the kind of refusal; `room` what the entries
// declared in all and the room asked. With `unpacks`, only the entries it
// takes are unpacked and counted for room (every entry is still checked).
using UnzipEntryFilter = std::function<bool(const std::string& name)>;
[[nodiscard]] bool SafeUnzip(const std::filesystem::path& zip, const std::filesystem::path& destFolder,
                             const SafeUnzipLimits& limits, std::string& error,
                             std::vector<std::string>* fileNames = nullptr, UnzipFailure* failure = nullptr,
                             UnzipRoom* room = nullptr, const UnzipEntryFilter& unpacks = {});
// The same checks, against the room in `folder` (none when it is empty) for
// the entries `counted` takes (all without it), without unpacking: the file
// entries' names, or false and why not.
[[nodiscard]] bool CheckSafeZip(const std::filesystem::path& zip, const std::filesystem::path& folder,
                                const SafeUnzipLimits& limits, std::string& error, std::vector<std::string>& fileNames,
                                UnzipFailure& failure, UnzipRoom& room, const UnzipEntryFilter& counted = {});
