/*
 * Reads and writes the comma-separated and tWX text exports, tells the format of a text and
 * derives cipher keys from a password. Reading goes line by line: ParseExportText picks the reader
 * for the kind, which fills one ExportLine and returns the position to pass in for the next line.
 * Writing runs through FormatTextExport, which appends the header, type lines and record lines to
 * one string. Fields are told apart by position alone, so the order in the append functions must
 * match the order in the readers. With a key, the text fields of tWX lines are enciphered and
 * written as hexadecimal digits, while flags, icons and masks stay plain.
 */
#include "exchange/TextExport.h"

#include <algorithm>

#include "exchange/TextFields.h"
#include "items/Blowfish.h"
#include "items/Sha256.h"
#include "platform/SecureMemory.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"

namespace {

constexpr std::size_t kPasswordLineMaxChars = 200;
// Two hexadecimal digits make one byte, so 200 characters of the password line decode to at most
// 100 bytes.
constexpr std::size_t kPasswordCheckMaxBytes = kPasswordLineMaxChars / 2;

// The test on pos comes first because substr throws when pos lies past the end. At the very end
// the rest is empty, and only an empty prefix would match.
bool BeginsWith(std::string_view text, std::size_t pos, std::string_view prefix)
{
    return pos <= text.size() && StartsWith(text.substr(pos), text.size() - pos, prefix);
}

// Reads one CSV field and, with a key, deciphers it in place. A damaged field does not stop the
// reading: the flag is set on the line and whatever decodes is still deciphered. Lower-case digits
// count as damage too, since the decoder takes upper case only.
std::size_t ReadTextField(std::string_view text, std::size_t pos, const CBlowfish* key, std::string& value,
                          ExportLine& line)
{
    pos = ReadCsvField(text, pos, value, &line.unclosedQuote);
    if (key != nullptr) {
        // Deciphering stops at the first other character: the rest would be lost.
        if (value.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            line.damaged = true;
        std::vector<std::uint8_t> bytes;
        HexDecodeBytes(value, 0, bytes);
        // The digits go before the clear text is made: a value may run to
        // hundreds of megabytes, its digits to twice that.
        std::string().swap(value);
        key->DecryptInto(bytes.data(), bytes.size(), value);
    }
    return pos;
}

std::size_t ReadIconField(std::string_view text, std::size_t pos, int& icon, bool& unclosed)
{
    pos = ReadIntField(text, pos, icon, &unclosed);
    // Unset icons are written as the 16-bit form of -1.
    if (icon == 0xFFFF)
        icon = -1;
    return pos;
}

// Shared reader for both tWX versions, which differ here in the magic and the three attachment
// fields. A record runs flag, icon, ten values, attachment (version 4.0), mask, ten labels,
// category, notes. A type line runs flag, icon, name, ten field names, mask. A line that ends
// early keeps what was read and leaves the rest at its defaults.
std::size_t ReadTwxLine(std::string_view text, std::size_t pos, const CBlowfish* key, ExportLine& line,
                        std::string_view magic, bool withAttachment)
{
    // Only a position at the start of the text meets the magic. Two lines are passed over then,
    // the magic and the password line, so the first record is reached by the same call as later
    // ones.
    if (BeginsWith(text, pos, magic))
        pos = SkipToNextLine(text, SkipToNextLine(text, pos));
    pos = SkipLineBreaks(text, pos);
    line.start = pos;
    pos = ReadFlagField(text, pos, line.typeLine, &line.unclosedQuote);
    pos = ReadIconField(text, pos, line.icon, line.unclosedQuote);

    // A type line has a name and ten field names, 11 in all. A record has ten values here, and its
    // notes join as the 11th entry once the end of the line is read.
    const std::size_t textFields = line.typeLine ? 11 : 10;
    // Sized once: an import reads a line per record.
    line.fields.reserve(textFields + 1);
    if (!line.typeLine)
        line.labels.reserve(10);
    std::string value;
    // The check for the line end must come before each read: ReadCsvField skips CR and LF as
    // leading white space and would otherwise take the first field of the next line. The
    // moved-from value can be used again because the field reader clears it first.
    while (line.fields.size() < textFields && !AtLineEnd(text, pos)) {
        pos = ReadTextField(text, pos, key, value, line);
        line.fields.push_back(std::move(value));
    }
    if (withAttachment && !line.typeLine) {
        // A damaged short line leaves them empty rather than eating the next line.
        line.attachment.assign(3, std::string());
        for (auto& field : line.attachment) {
            if (AtLineEnd(text, pos))
                break;
            pos = ReadTextField(text, pos, key, field, line);
        }
    }
    // Returning at the line break itself is enough, because the next call starts by skipping line
    // breaks. The mask stays 0 and a record gets no notes entry.
    if (AtLineEnd(text, pos))
        return pos;
    pos = ReadIntField(text, pos, line.mask, &line.unclosedQuote);
    if (line.typeLine)
        return SkipToNextLine(text, pos);

    while (line.labels.size() < 10 && !AtLineEnd(text, pos)) {
        pos = ReadTextField(text, pos, key, value, line);
        line.labels.push_back(std::move(value));
    }
    if (!AtLineEnd(text, pos))
        pos = ReadTextField(text, pos, key, line.category, line);
    // The value was moved from in the label loop. Clearing it gives empty notes when the line ends
    // here, as it does for a record written with empty notes after the last comma.
    value.clear();
    if (!AtLineEnd(text, pos))
        pos = ReadTextField(text, pos, key, value, line);
    line.fields.push_back(std::move(value));
    return SkipToNextLine(text, pos);
}

// Enciphered text needs no quoting, as hexadecimal digits hold no comma, quote or line break.
// Plain text goes through the CSV quoting, which turns each line break into a vertical tab and so
// keeps the record on one line.
void AppendTextField(std::string& out, std::string_view text, const CBlowfish* key, bool comma)
{
    if (key != nullptr) {
        const std::vector<std::uint8_t> bytes = key->EncryptString(text);
        HexEncodeBytes(out, bytes.data(), bytes.size(), comma);
        return;
    }
    QuoteCsvField(text, out);
    if (comma)
        AppendChar(out, ',');
}

void AppendLineEnd(std::string& out)
{
    AppendText(out, "\r\n");
}

// A null type writes the unfiled name and icon with ten empty field names and mask 0. The line
// still has its full count of fields, so the mask stays in its place.
void AppendTypeLine(std::string& out, const ExportTypeData* type, const CBlowfish* key)
{
    static const ExportTypeData unfiled{{}, kUnfiledIcon, kUnfiledName, {}, 0};
    if (type == nullptr)
        type = &unfiled;
    AppendFlag(out, true, true);
    AppendDecimal(out, type->icon, true);
    AppendTextField(out, type->name, key, true);
    // Every type line carries its ten field names, so a reader never takes
    // the mask for a name.
    for (const auto& name : type->fieldNames)
        AppendTextField(out, name, key, true);
    AppendDecimal(out, type->mask, true);
    AppendLineEnd(out);
}

void AppendRecordLine(std::string& out, int kind, const ExportRecordData& record, const CBlowfish* key)
{
    // The comma-separated line carries no icon, mask, labels or attachment. Type name, ten values
    // and notes make the 12 fields ReadCsvExportLine collects, and the category follows as the
    // 13th. Passing a null key keeps the texts plain.
    if (kind == ExportFormat::kCsv) {
        AppendTextField(out, record.typeName, nullptr, true);
        for (const auto& value : record.values)
            AppendTextField(out, value, nullptr, true);
        AppendTextField(out, record.notes, nullptr, true);
        AppendTextField(out, record.category, nullptr, false);
        AppendLineEnd(out);
        return;
    }
    AppendFlag(out, false, true);
    AppendDecimal(out, record.icon, true);
    for (const auto& value : record.values)
        AppendTextField(out, value, key, true);
    // The attachment fields are written even when empty, because the version 4.0 reader expects
    // three fields between the values and the mask. Leaving them out would shift the mask and the
    // labels.
    if (kind == ExportFormat::kTwx4) {
        AppendTextField(out, record.attachmentName, key, true);
        AppendTextField(out, record.attachmentKey, key, true);
        AppendTextField(out, record.attachmentId, key, true);
    }
    AppendDecimal(out, record.mask, true);
    for (const auto& label : record.labels)
        AppendTextField(out, label, key, true);
    AppendTextField(out, record.category, key, true);
    // Notes come last, so no comma follows them. The reader puts them right after the ten values
    // in its fields.
    AppendTextField(out, record.notes, key, false);
    AppendLineEnd(out);
}

// Where wchar_t has 32 bits, a character above 0xFFFF is one element but two UTF-16 units.
// Counting it as 2 gives the same result as with a 16-bit wchar_t, so a password yields the same
// older key on either.
std::size_t Utf16UnitCount(std::wstring_view text)
{
    std::size_t units = 0;
    for (const wchar_t c : text)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

} // namespace

int DetectImportFormat(std::string_view text, std::size_t length)
{
    // The length is cut to the text and the text to the length, so nothing past the probed part
    // affects the result.
    length = std::min(length, text.size());
    text = text.substr(0, length);
    if (!IsTextBuffer(text))
        return ExportFormat::kNotText;
    // The stem is tried first so that a tWX text of another version is told from an unknown one. A
    // header ending in "-v5.0" matches the stem but none of the four magics and gives kTwxOther,
    // as does a probe that ends before the version.
    if (StartsWith(text, length, kTwxMagicStem)) {
        const std::pair<const char*, int> versions[] = {{kTwx1Magic, ExportFormat::kTwx1},
                                                        {kTwx2Magic, ExportFormat::kTwx2},
                                                        {kTwx3Magic, ExportFormat::kTwx3},
                                                        {kTwx4Magic, ExportFormat::kTwx4}};
        for (const auto& [magic, kind] : versions)
            if (StartsWith(text, length, magic))
                return kind;
        return ExportFormat::kTwxOther;
    }
    const std::pair<const char*, int> others[] = {{kProtectedArchiveMagic, ExportFormat::kProtectedArchive},
                                                  {kCsvMagic, ExportFormat::kCsv},
                                                  {"CryptInfo Export", ExportFormat::kCryptInfo},
                                                  {"#Yaps Data", ExportFormat::kYaps},
                                                  {"Mobile AM Export:", ExportFormat::kMobileAm}};
    for (const auto& [magic, kind] : others)
        if (StartsWith(text, length, magic))
            return kind;
    return ExportFormat::kUnknownText;
}

std::size_t ParseExportText(int kind, std::string_view text, std::size_t pos, const CBlowfish* key, ExportLine& line)
{
    // The readers only ever set the unclosedQuote and damaged flags and append to the lists, so a
    // line used again must be reset or it would carry over what the previous line left.
    line = ExportLine{};
    switch (kind) {
    case ExportFormat::kCsv:
        return ReadCsvExportLine(text, pos, line);
    case ExportFormat::kTwx3:
        return ReadTwxV3Line(text, pos, key, line);
    case ExportFormat::kTwx4:
        return ReadTwxV4Line(text, pos, key, line);
    // Returning the end of the text lets a caller that loops until the end stop, with the line
    // left at its defaults.
    default:
        return text.size();
    }
}

std::size_t ReadTwxV3Line(std::string_view text, std::size_t pos, const CBlowfish* key, ExportLine& line)
{
    return ReadTwxLine(text, pos, key, line, kTwx3Magic, false);
}

std::size_t ReadTwxV4Line(std::string_view text, std::size_t pos, const CBlowfish* key, ExportLine& line)
{
    return ReadTwxLine(text, pos, key, line, kTwx4Magic, true);
}

std::size_t ReadCsvExportLine(std::string_view text, std::size_t pos, ExportLine& line)
{
    // The comma-separated header is one line, while a version 1.0 tWX header has a password line
    // after it. Away from the start of the text neither matches and reading begins at pos.
    if (BeginsWith(text, pos, kCsvMagic))
        pos = SkipToNextLine(text, pos);
    else if (BeginsWith(text, pos, kTwx1Magic))
        pos = SkipToNextLine(text, SkipToNextLine(text, pos));
    pos = SkipLineBreaks(text, pos);
    line.start = pos;
    std::string value;
    // The 12 fields are the type name, ten values and notes. A shorter line gives fewer entries,
    // so the size must be checked before a field is used by index.
    while (line.fields.size() < 12 && !AtLineEnd(text, pos)) {
        pos = ReadCsvField(text, pos, value, &line.unclosedQuote);
        line.fields.push_back(std::move(value));
    }
    if (!AtLineEnd(text, pos))
        pos = ReadCsvField(text, pos, line.category, &line.unclosedQuote);
    // Extra fields are dropped rather than read as the next record.
    return SkipToNextLine(text, pos);
}

bool HasPasswordLine(std::string_view text)
{
    std::size_t pos = SkipToNextLine(text, 0);
    bool flag = false;
    ReadFlagField(text, pos, flag);
    return flag;
}

// Reads back what WriteExportHeader puts on the first two lines. The key fits when the deciphered
// check text equals the one in the program settings. With a plain "F" line the result is 0
// whatever the key, even a null one.
int CheckLegacyExportPassword(std::string_view text, const CBlowfish* key)
{
    const char* magics[] = {kTwx1Magic, kTwx2Magic, kTwx3Magic, kTwx4Magic};
    if (std::none_of(std::begin(magics), std::end(magics),
                     [&](const char* magic) { return BeginsWith(text, 0, magic); }))
        return -1;
    std::size_t pos = SkipToNextLine(text, 0);
    bool flag = false;
    pos = ReadFlagField(text, pos, flag);
    if (!flag)
        return 0;
    if (key == nullptr)
        return 1;
    std::string line;
    while (!AtLineEnd(text, pos) && line.size() < kPasswordLineMaxChars)
        line.push_back(text[pos++]);
    std::vector<std::uint8_t> bytes;
    // Both limits bound the work on a text whose second line is very long: at most 200 characters
    // are copied and 100 bytes deciphered.
    HexDecodeBytes(line, 0, bytes, kPasswordCheckMaxBytes);
    const std::string check = key->DecryptToString(bytes.data(), bytes.size());
    return check == GetProgramSettings()->passwordCheckText ? 0 : 1;
}

std::string TextExportKeyBytes(std::wstring_view password)
{
    std::string bytes = WideToUtf8(password);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    // Blowfish repeats a key to 72 bytes and drops the rest, so the plain
    // UTF-8 of a repeated or long password would open for a shorter one; its
    // digest carries every byte and repeats nothing.
    CSha256 digest;
    digest.Update(bytes);
    // Only the digest is needed from here on, so the clear password bytes are wiped before
    // returning.
    SecureClear(bytes);
    const std::array<std::uint8_t, 32> key = digest.Final();
    return std::string(key.begin(), key.end());
}

// A non-ASCII password loses its tail here: "é1" is three bytes in UTF-8 but two UTF-16 units, so
// only the two bytes of "é" remain. The min keeps resize from ever padding the key with zero
// bytes.
std::string LegacyTextExportKeyBytes(std::wstring_view password)
{
    std::string bytes = WideToUtf8(password);
    bytes.resize(std::min(bytes.size(), Utf16UnitCount(password)));
    return bytes;
}

std::vector<std::string> ImportPasswordCandidates(std::wstring_view password)
{
    std::vector<std::string> keys;
    // The order is the order in which the keys are tried. For an ASCII password the last three are
    // identical, so they add one entry at most.
    for (std::string key :
         {WideToAnsi(password), TextExportKeyBytes(password), WideToUtf8(password), LegacyTextExportKeyBytes(password)})
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(std::move(key));
    return keys;
}

void WriteExportPasswordLine(std::string& out, const CBlowfish* key)
{
    if (key == nullptr) {
        AppendFlag(out, false, false);
    } else {
        AppendFlag(out, true, true);
        // The check text is enciphered with the same key as the fields, which lets
        // CheckLegacyExportPassword test a password before any record is read.
        const std::vector<std::uint8_t> check = key->EncryptString(GetProgramSettings()->passwordCheckText);
        HexEncodeBytes(out, check.data(), check.size(), false);
    }
    AppendLineEnd(out);
}

void WriteExportHeader(int kind, std::string& out, const CBlowfish* key)
{
    switch (kind) {
    case ExportFormat::kCsv:
        AppendText(out, kCsvMagic);
        AppendLineEnd(out);
        return;
    case ExportFormat::kTwx1:
    case ExportFormat::kTwx2:
    case ExportFormat::kTwx3:
    case ExportFormat::kTwx4: {
        const char* magics[] = {kTwx1Magic, kTwx2Magic, kTwx3Magic, kTwx4Magic};
        // The index needs the four tWX kinds to stay consecutive and in the order of the array:
        // kTwx4 is 5, and 5 - 2 picks the last entry.
        AppendText(out, magics[kind - ExportFormat::kTwx1]);
        AppendLineEnd(out);
        WriteExportPasswordLine(out, key);
        return;
    }
    default:
        return;
    }
}

std::string FormatTextExport(int kind, const std::vector<ExportRecordData>& records,
                             const std::vector<ExportTypeData>& types, const CBlowfish* key,
                             std::vector<std::string>& attachmentIds, ExportLimitCheck* check)
{
    // The comma-separated format has no password line to announce a key, so its text is written
    // plain whatever key is passed.
    if (kind == ExportFormat::kCsv)
        key = nullptr;
    std::string out;
    // A type line goes before a record at most, so records bound them too.
    if (check != nullptr && records.size() > check->maxItems) {
        check->refusal = ExportRefusal::TooManyItems;
        return out;
    }
    WriteExportHeader(kind, out, key);
    // No type line is written yet: even an untyped first record gets one.
    bool typeLineWritten = false;
    UID lastType;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ExportRecordData& record = records[i];
        // A type line covers the records after it until the type changes. Records of types A, A,
        // B, A get three type lines, so input grouped by type gives the shortest text.
        if (kind != ExportFormat::kCsv && (!typeLineWritten || record.typeUid != lastType)) {
            const auto found = UidIsZero(record.typeUid)
                                   ? types.end()
                                   : std::find_if(types.begin(), types.end(),
                                                  [&](const ExportTypeData& t) { return t.uid == record.typeUid; });
            // An untyped record and one whose type is not in the list both end up under the
            // unfiled type line, so no record is lost for want of its type.
            AppendTypeLine(out, found == types.end() ? nullptr : &*found, key);
            lastType = record.typeUid;
            typeLineWritten = true;
        }
        AppendRecordLine(out, kind, record, key);
        // The size is tested after each record, so the text passes the limit by one step at most
        // before the loop stops. The attachment id is added below this test and so is missing for
        // the refused record.
        if (check != nullptr && out.size() > check->maxBytes) {
            check->refusal = ExportRefusal::TooLarge;
            check->record = i;
            return out;
        }
        if (kind == ExportFormat::kTwx4 && !record.attachmentId.empty())
            attachmentIds.push_back(record.attachmentId);
    }
    return out;
}

// Adds up the bytes of the texts as stored, without the commas, quotes or hexadecimal digits an
// export adds. Icons and masks are not counted.
ExportTextSize TextSizeOf(const std::vector<ExportRecordData>& records)
{
    ExportTextSize size;
    size.records = records.size();
    for (const ExportRecordData& record : records) {
        std::uint64_t bytes = record.typeName.size() + record.category.size() + record.notes.size() +
                              record.attachmentName.size() + record.attachmentKey.size() + record.attachmentId.size();
        // One index serves both arrays, which relies on values and labels having the same length
        // of ten.
        for (std::size_t f = 0; f < record.values.size(); ++f)
            bytes += record.values[f].size() + record.labels[f].size();
        size.textBytes += bytes;
    }
    return size;
}
