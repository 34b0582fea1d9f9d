#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Writes the zipped exports (a TWX 4.0 backup, the protected archive) in one
// pass: each attached file is read where it lies and deflated straight into
// a temporary file beside the target, the data text goes in from memory, and
// the archive is renamed over the target once whole. Nothing of the records
// is copied anywhere else, so only the target's disk needs room, about the
// size of the archive itself (the older file at the target stays until the
// new one is in place).
//
// Before a byte is written every attached file is opened and sized: one
// that cannot be read or is beyond what an import unpacks refuses the export
// and names its record; one not on this computer at all (a file the sync has
// yet to bring) is left out and, once the archive is written, the person is
// told which records came without theirs; the entries are held to the import's bounds; and
// what the archive will take is checked against the room of the target's
// folder. Each refusal is told once, naming what stopped it, and noted
// (NoteExportRefusalTold) so that the caller adds no second message.

// The title of the record each attachment id belongs to, for messages.
using AttachmentOwners = std::map<std::string, std::string>;

struct ZippedExport {
    int kind = 0;                           // the export kind messages name
    std::filesystem::path zipPath;          // the archive to write
    std::vector<std::string> folders;       // folder entries, in order ("Files" first)
    std::vector<std::string> attachmentIds; // "<id>.tfa" of the attachments folder, as "Files/<id>.tfa"
    std::filesystem::path attachmentFolder;
    const AttachmentOwners* owners = nullptr;
    std::filesystem::path stagedIcons; // files packed as "Icons/<name>" (the archive's), or empty
    std::string mainName;              // the data entry, written last
    std::string_view mainText;
};

[[nodiscard]] bool WriteZippedExport(const ZippedExport& request);
// Tells (and notes) that the file of `kind` at `path` could not be written,
// and why.
void ReportExportCreateFailure(int kind, const std::filesystem::path& path, int error);

inline constexpr wchar_t kExportNoRoomText[] =
    L"The folder %s has not enough free space for the %s file: it needs about %s bytes and has %s bytes free. "
    L"Nothing was written.";
inline constexpr wchar_t kExportAttachmentUnreadableText[] =
    L"The attached file of the record \"%s\" cannot be read (%s), so the %s file was not written. Attach the file "
    L"to the record again, or remove the attachment, then try again.";
inline constexpr wchar_t kExportAttachmentTooLargeText[] =
    L"The attached file of the record \"%s\" is larger than an import can take back (%s bytes at most), so the %s "
    L"file was not written. Attach a smaller file to the record, such as a compressed copy of it.";
inline constexpr wchar_t kExportAttachmentsMissingText[] =
    L"The %s file was written, but without the attached files of %s records: they are not on this computer."
    L"%s";
inline constexpr wchar_t kExportMoreRecordsText[] = L"and %s more";
