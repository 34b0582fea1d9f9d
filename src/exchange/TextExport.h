#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ExportBounds.h"
#include "exchange/ImportLimits.h"
#include "items/Uid.h"

class CBlowfish;

// Format kinds shared by the exports, the imports and the detection.
namespace ExportFormat {
inline constexpr int kCsv = 1;
inline constexpr int kTwx1 = 2;
inline constexpr int kTwx2 = 3;
inline constexpr int kTwx3 = 4;
inline constexpr int kTwx4 = 5;
inline constexpr int kTwxOther = 6;
inline constexpr int kCryptInfo = 7;
inline constexpr int kYaps = 9;
inline constexpr int kMobileAm = 10;
inline constexpr int kUnknownText = 13;
inline constexpr int kNotText = 14;
inline constexpr int kProtectedArchive = 15;
} // namespace ExportFormat

inline constexpr char kCsvMagic[] = "Tarnwick Export File";
inline constexpr char kTwxMagicStem[] = "Tarnwick tWX File";
inline constexpr char kTwx1Magic[] = "Tarnwick tWX File -v1.0";
inline constexpr char kTwx2Magic[] = "Tarnwick tWX File -v2.0";
inline constexpr char kTwx3Magic[] = "Tarnwick tWX File -v3.0";
inline constexpr char kTwx4Magic[] = "Tarnwick tWX File -v4.0";
inline constexpr char kProtectedArchiveMagic[] = "Tarnwick sTWX File -v1.0";
inline constexpr char kUnfiledName[] = "Unfiled";
inline constexpr std::uint16_t kUnfiledIcon = 24;
// Callers look at no more than this many characters to detect a format.
inline constexpr std::size_t kFormatProbeLength = 512;

// The kind of a text from its first `length` characters.
int DetectImportFormat(std::string_view text, std::size_t length);

// What one line of a text export holds.
struct ExportLine {
    std::vector<std::string> fields; // type line: name and field names; record: values, then notes
    std::vector<std::string> labels;
    std::string category;
    std::vector<std::string> attachment; // version 4.0: name, key, id
    int mask = 0;
    int icon = 0; // -1 when unset
    bool typeLine = false;
    bool unclosedQuote = false; // a quoted field ran to the end of the text
    bool damaged = false;       // an enciphered field held more than hexadecimal digits
    std::size_t start = 0;      // where the line's fields begin in the text
};

// Reads the line at `pos` by the reader of the kind (1, 4 or 5) into a
// cleared `line`; returns where the next line starts, the end of the text for
// any other kind.
std::size_t ParseExportText(int kind, std::string_view text, std::size_t pos, const CBlowfish* key, ExportLine& line);
std::size_t ReadTwxV3Line(std::string_view text, std::size_t pos, const CBlowfish* key, ExportLine& line);
std::size_t ReadTwxV4Line(std::string_view text, std::size_t pos, const CBlowfish* key, ExportLine& line);
std::size_t ReadCsvExportLine(std::string_view text, std::size_t pos, ExportLine& line);

// True when the second line's first field begins with "T".
bool HasPasswordLine(std::string_view text);
// -1 not a tWX text, 0 no password or the key opens it, 1 a wrong or no key.
int CheckLegacyExportPassword(std::string_view text, const CBlowfish* key);

// The key bytes of a text export password: an ASCII password's own bytes,
// for any other the SHA-256 digest of all its UTF-8 bytes.
std::string TextExportKeyBytes(std::wstring_view password);
// The key older exports were written under: the UTF-8 bytes cut to as many
// as the password has UTF-16 code units (the same for ASCII).
std::string LegacyTextExportKeyBytes(std::wstring_view password);
// The keys a password may have been exported under, each tried in turn: its
// ANSI code-page bytes, the export key bytes, its UTF-8 bytes and the older
// export key bytes (without repeats).
std::vector<std::string> ImportPasswordCandidates(std::wstring_view password);

// Plain copies of what an export writes, taken from the vault under its lock.
struct ExportTypeData {
    UID uid;
    std::uint16_t icon = 0;
    std::string name;
    std::array<std::string, 10> fieldNames;
    std::uint16_t mask = 0;
};

struct ExportRecordData {
    UID typeUid;
    std::string typeName = kUnfiledName; // the comma-separated export's first field
    std::uint16_t icon = 0;
    std::array<std::string, 10> values;
    std::uint16_t mask = 0;
    std::array<std::string, 10> labels;
    std::string category = kUnfiledName;
    std::string notes;
    std::string attachmentName;
    std::string attachmentKey;
    std::string attachmentId; // empty without an attachment
};

// The magic line and, for the tWX kinds, the password line.
void WriteExportHeader(int kind, std::string& out, const CBlowfish* key);
void WriteExportPasswordLine(std::string& out, const CBlowfish* key);
// The whole text of an export of kind 1, 4 or 5; the attachment ids of the
// records written are added to `attachmentIds` (kind 5). With a `check`, a
// text its import would refuse stops where the check says (the text is then
// not to be written).
std::string FormatTextExport(int kind, const std::vector<ExportRecordData>& records,
                             const std::vector<ExportTypeData>& types, const CBlowfish* key,
                             std::vector<std::string>& attachmentIds, ExportLimitCheck* check = nullptr);
// The sizes of the records' texts, for the formats that would take them.
ExportTextSize TextSizeOf(const std::vector<ExportRecordData>& records);
