#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ExportBounds.h"
#include "items/Uid.h"

class CBlowfish;

// The password-protected archive: a zip holding "data.stwx" (a header line,
// then one enciphered JSON object per category, type and record), the
// attachment files under "Files/" and the custom icons, enciphered, under
// "Icons/".

inline constexpr char kArchiveDataName[] = "data.stwx";
inline constexpr std::size_t kArchiveKeyLength = 32;
// The Base64 length of a whole check digest and of the enciphered key.
inline constexpr std::size_t kArchiveCheckLength = 44;
// Icon numbers above this are custom icons.
inline constexpr std::int32_t kFirstCustomIcon = 1001;

// Plain copies of what the archive holds, taken from the vault under its
// lock. Texts are the items' UTF-8 texts.
struct ArchiveCategory {
    UID uid;
    std::string name;
    std::int32_t modTime = 0;
    bool deleted = false;
};

struct ArchiveType {
    UID uid;
    std::string name;
    std::array<std::string, 9> fieldNames; // fields 1 to 9
    std::int32_t icon = -1;
    std::int32_t mask = 0;
    std::int32_t modTime = 0;
    bool deleted = false;
};

struct ArchiveRecord {
    UID uid;
    UID categoryUid;
    UID typeUid;
    std::array<std::string, 10> values;
    std::string notes;
    bool favorite = false;
    bool custom = false;
    std::int32_t ownIcon = 0;
    std::int32_t ownMask = 0;
    std::array<std::string, 8> ownLabels; // labels 2 to 9
    std::string attachmentName;           // empty without an attachment
    std::string attachmentKey;
    std::string attachmentId; // the DUID in lower-case hexadecimal
    std::int32_t modTime = 0;
    bool deleted = false;
};

// A fresh key of 32 characters from a-z and 0-9, from the secure random source.
std::string MakeArchiveKey();
// The bytes a typed password keys the archive with: the legacy code page's
// when it holds every character, else UTF-8.
std::string ArchivePasswordBytes(std::wstring_view password);

// The bytes zero-padded to a multiple of 8 (nothing added to a multiple),
// Blowfish ECB, Base64.
std::string EncipherToBase64(std::string_view bytes, const CBlowfish& key);
std::string EncipherToBase64(std::string_view bytes, std::string_view key);
// The reverse; the text ends at its first zero byte.
std::string DecipherFromBase64(std::string_view base64, const CBlowfish& key);

// The check digest (SHA-256 of password bytes, archive key and the program's
// check text, cut before its first zero byte) in Base64.
std::string ArchiveCheckValue(std::string_view passwordBytes, std::string_view archiveKey);
// True when the whole digest (no zero byte) goes into the check value.
bool IsWholeArchiveCheck(std::string_view passwordBytes, std::string_view archiveKey);

// Each writer appends its lines, each ended by CR LF.
void WriteArchiveHeader(std::string& out, std::string_view passwordBytes, std::string_view archiveKey,
                        std::string_view account);
// Categories (types) of the vault in their order, skipping deleted ones and,
// unless all records are exported, those no live exported record uses.
// With a `check`, each writer stops where the data file would pass what its
// import takes (a writer after a refusal writes nothing).
void WriteArchiveCategories(std::string& out, const CBlowfish& key, const std::vector<ArchiveCategory>& categories,
                            const std::vector<ArchiveRecord>& records, bool allRecords,
                            ExportLimitCheck* check = nullptr);
// Adds the number of every custom icon a written type uses to `icons`.
void WriteArchiveTypes(std::string& out, const CBlowfish& key, const std::vector<ArchiveType>& types,
                       const std::vector<ArchiveRecord>& records, bool allRecords, std::vector<std::string>& icons,
                       ExportLimitCheck* check = nullptr);
// Live records only; adds the attachment ids and the records' own custom
// icons to the lists.
void WriteArchiveRecords(std::string& out, const CBlowfish& key, const std::vector<ArchiveRecord>& records,
                         std::vector<std::string>& attachmentIds, std::vector<std::string>& icons,
                         ExportLimitCheck* check = nullptr);
// The sizes of the live records' texts, for the formats that would take them.
ExportTextSize ArchiveTextSizeOf(const std::vector<ArchiveRecord>& records);

// The JSON text of one item: compact, members sorted, every value a string.
std::string ArchiveCategoryJson(const ArchiveCategory& category);
std::string ArchiveTypeJson(const ArchiveType& type);
std::string ArchiveRecordJson(const ArchiveRecord& record, std::size_t position);

// The icon number an icons-folder file name stands for: "<n>.png" with n in
// its own shortest decimal form; nothing for any other name.
std::optional<std::string> ArchiveIconNumber(std::string_view fileName);
// Enciphers the icons of the icons folder that go into the archive into
// `iconsFolder` (created when missing), each named by its number: all of them
// when all records are exported, else those listed. False (logged) when one
// cannot be read or written.
[[nodiscard]] bool CopyArchiveIcons(const std::filesystem::path& iconsFolder, std::string_view archiveKey,
                                    bool allRecords, const std::vector<std::string>& icons,
                                    const std::filesystem::path& sourceFolder);

// Reader side.

// The header line split at every comma into at most four fields; empty
// fields keep their place, missing ones read as empty.
std::array<std::string, 4> SplitArchiveHeader(std::string_view line);
// The archive key when the typed password opens the archive, trying each key
// the password may have been exported under. A short check value (written
// by old exports when the digest held a zero byte) also needs the first item
// line of `items` to decipher to a JSON object, so that a wrong password whose
// digest is cut short as well cannot pass.
std::optional<std::string> CheckArchivePassword(std::string_view encipheredKey, std::string_view checkValue,
                                                std::wstring_view password, std::string_view items);
// The data file of an unpacked archive, as the import reads it before it
// asks for the password.
struct ArchiveDataFile {
    std::array<std::string, 4> header;
    std::string items; // the text after the header line
    bool sameAccount = false;
    std::vector<std::wstring> messageArgs; // what the refusal message names
};
inline constexpr int kArchiveUnreadableMessage = 43;
inline constexpr int kArchiveInvalidMessage = 83;
// Reads an import file whole, zero bytes included: 0, or the message that
// tells why not (43 unreadable, or too large for an import).
int ReadImportFile(const std::filesystem::path& path, std::string& text);
// Reads "data.stwx" of `folder` (white space at its start skipped): 0 and the
// parts, or the message to show (with `messageArgs`): 43 when it cannot be
// read, 83 when it is not a protected archive's data file, or the import
// refusal when it is too large, holds a zero byte or more item lines than an
// import takes. The account is the same when the
// header's fourth field equals `account` exactly.
int ReadArchiveDataFile(const std::filesystem::path& folder, std::string_view account, ArchiveDataFile& file);
// Deciphers the item lines of a data file (with or without its header line)
// into JSON texts in file order; lines of any other letter are passed over.
// Returns how many item lines there were, read or not.
std::size_t ImportStwxTextFile(std::string_view text, std::string_view archiveKey, std::vector<std::string>& categories,
                               std::vector<std::string>& types, std::vector<std::string>& records);
