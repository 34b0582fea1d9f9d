#pragma once

#include <cstddef>
#include <cstdint>

// What one import takes at most. Beyond these a file is refused whole with a
// message that says which bound it passed; nothing of it is imported.

// The file itself (a text export, or an archive's data file): an export of
// many thousands of records is a few megabytes.
inline constexpr std::uintmax_t kMaxImportFileBytes = 256ull << 20;
// Item lines of one file. A line costs far more in memory than in the file
// (a short line of a few bytes becomes a record), so the byte caps alone
// would let a small file exhaust the memory.
inline constexpr std::size_t kMaxImportItemLines = 100000;
// No bound of its own on one value, label, name or notes text: a record
// keeps any length the editor takes, and an import takes back what an
// export wrote. The file bound above bounds them all.
// One custom icon, as the PNG file it becomes: icons are drawn at 48 and 64
// pixels, a few kilobytes each.
inline constexpr std::size_t kMaxImportedIconBytes = 1u << 20;
