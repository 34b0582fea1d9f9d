#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/ProgramSettings.h"

// What one import takes at most. Beyond these a file is refused whole with a
// message that says which bound it passed; nothing of it is imported. Every
// export holds itself to the same bounds and refuses, before it writes, a
// file its import would refuse.

// The file itself (a text export, an archive's data file, or one entry of
// an archive): 256 MiB unless the settings say otherwise.
inline std::uint64_t ImportFileCap()
{
    return GetProgramSettings()->importFileCap;
}
// Records of one file: 250,000, well above the largest vault the program is
// built for (100,000 records). Counted apart from the type lines a text
// export puts before a record whenever the type changes and from an
// archive's types and categories, which are each bounded by the same number.
// A line costs far more in memory than in the file (a short line of a few
// bytes becomes a record), so the byte cap alone would let a small file
// exhaust the memory.
inline std::size_t ImportRecordCap()
{
    return GetProgramSettings()->importRecordCap;
}
// No bound of its own on one value, label, name or notes text: a record
// keeps any length the editor takes, and an import takes back what an
// export wrote. The file bound above bounds them all.
// An attached file is kept and carried by every backup and export as its
// bytes padded to whole cipher blocks, one archive entry of at most the
// attachment bound. A file beyond it is refused where it would come in, so
// that no vault holds one that every later backup must refuse.
inline std::uint64_t AttachmentFileCap()
{
    return GetProgramSettings()->attachmentFileCap;
}
inline bool BackupsCarryAttachment(std::uint64_t plainBytes)
{
    return plainBytes <= AttachmentFileCap() && (plainBytes + 7) / 8 * 8 <= AttachmentFileCap();
}
inline constexpr wchar_t kAttachmentBeyondBackupsText[] =
    L"The file is larger than a backup of your records can carry (%s bytes at most), so it was not attached. "
    L"Attach a smaller file instead, such as a compressed copy of it.";
// One custom icon, as the PNG file it becomes: icons are drawn at 48 and 64
// pixels, a few kilobytes each.
inline constexpr std::size_t kMaxImportedIconBytes = 1u << 20;

// What message 617 names as the part of an import that did not fit.
inline constexpr wchar_t kImportFileShownText[] = L"the import file";
inline constexpr wchar_t kImportRestShownText[] = L"the attached files and icons of the import file";
inline constexpr wchar_t kImportRecordsShownText[] = L"the records the import file adds to the vault";
inline constexpr wchar_t kImportRestAndRecordsShownText[] =
    L"the attached files and icons of the import file and the records it adds to the vault";
// The room a vault of `vaultBytes` asks on its disk to take the records of
// an import text (or archive data file) of `textBytes`: its save writes the
// whole vault again in one transaction, whose journal holds the file as it
// was, and the records take up to twice their text there (a plain text's
// short records cost more than their lines).
inline std::uint64_t VaultGrowthRoom(std::uint64_t textBytes, std::uint64_t vaultBytes)
{
    return vaultBytes + 2 * textBytes + (64u << 10);
}
