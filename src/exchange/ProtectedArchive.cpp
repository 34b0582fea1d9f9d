/*
 * Writes and reads the data file of a password-protected archive. On export a random archive key
 * enciphers the item lines, and the password enciphers only that key, in the header line. The
 * header is written first, then the category, type and record writers append to the same text and
 * share one ExportLimitCheck, so a refusal in one silences those after it. The type and record
 * writers also collect the icon numbers that CopyArchiveIcons needs, so it comes after them. On
 * import ReadArchiveDataFile checks the form without a password, CheckArchivePassword recovers the
 * key, and ImportStwxTextFile deciphers the items with it.
 */
#include "exchange/ProtectedArchive.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "exchange/ArchiveItems.h"
#include "exchange/TextExport.h"
#include "exchange/TextFields.h"
#include "items/AttachmentCipher.h"
#include "items/Base64.h"
#include "items/Blowfish.h"
#include "items/PasswordGenerator.h"
#include "items/Sha256.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/MessageIds.h"
#include "platform/ProgramSettings.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "session/JsonNesting.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Takes 64 bits so that signed 32-bit fields and the unsigned time of a record both fit without
// change.
std::string Decimal(std::int64_t number)
{
    return std::to_string(number);
}

// Export and import both come through here, so the order of the three parts and the check text are
// part of the file format: a change to either makes existing archives refuse their right password.
std::array<std::uint8_t, 32> CheckDigest(std::string_view passwordBytes, std::string_view archiveKey)
{
    CSha256 sha;
    sha.Update(passwordBytes);
    sha.Update(archiveKey);
    sha.Update(GetProgramSettings()->passwordCheckText);
    return sha.Final();
}

// The object as text. A text that is not UTF-8 cannot be written as it is:
// its bad bytes become U+FFFD, and the log says where, never what.
std::string DumpJson(const Json& object, const char* what, std::size_t position)
{
    try {
        // Strict comes first because it throws on bad UTF-8, which is the only way to learn that
        // the log line is due; the replace handler alone would alter the text silently.
        return object.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::type_error&) {
        LogPrintf("The %s at position %zu holds a text that is not UTF-8; exported with replacement characters", what,
                  position);
        return object.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// Takes the JSON by value so that the plain text can be wiped here once its enciphered form is in
// `out`. The Base64 alphabet has no comma, so the letter and the payload stay two clear fields, as
// in "R,<payload>".
void AppendItemLine(std::string& out, char letter, std::string json, const CBlowfish& key)
{
    out.push_back(letter);
    out.push_back(',');
    out += EncipherToBase64(json, key);
    out += "\r\n";
    SecureClear(json);
}

// False when an earlier writer refused, or these items are more than an
// import takes (the check then says so).
bool ItemsFit(ExportLimitCheck* check, std::size_t count)
{
    if (check == nullptr)
        return true;
    // A count equal to maxItems still fits. An earlier refusal is kept, so the caller sees the
    // first reason and not a later one.
    if (check->refusal == ExportRefusal::None && count > check->maxItems)
        check->refusal = ExportRefusal::TooManyItems;
    return check->refusal == ExportRefusal::None;
}

// False once the data file passes the bound; `record` is the record that
// made it (the records' count for a category or type).
bool BytesFit(ExportLimitCheck* check, const std::string& out, std::size_t record)
{
    // Called after a line was appended, so on refusal `out` already holds the line that passed the
    // bound and is not fit to be used. The size covers everything in `out`, the header and earlier
    // writers' lines included.
    if (check == nullptr || out.size() <= check->maxBytes)
        return true;
    check->refusal = ExportRefusal::TooLarge;
    check->record = record;
    return false;
}

// The identifiers that live exported records use, by `field`.
std::set<UID> UsedUids(const std::vector<ArchiveRecord>& records, UID ArchiveRecord::*field)
{
    // The member pointer lets one function serve both categoryUid and typeUid. Deleted records do
    // not count, so a category used only by them is left out of a partial export.
    std::set<UID> used;
    for (const ArchiveRecord& record : records)
        if (!record.deleted)
            used.insert(record.*field);
    return used;
}

// The lines of a data file without their line ends, the header skipped.
template <typename Visit> void ForEachItemLine(std::string_view text, Visit visit)
{
    text = text.substr(0, text.find('\0'));
    std::size_t pos = 0;
    if (text.starts_with(kProtectedArchiveMagic))
        pos = SkipToNextLine(text, pos);
    while (pos < text.size()) {
        // CR and LF each end a line, and the empty stretch between them is dropped by the `end >
        // pos` test. In "R,x\r\nT,y" the first line ends at 3, position 4 gives nothing, and the
        // next line starts at 5. Visitors therefore never get an empty line and may read its first
        // character; returning false stops the walk.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        if (end > pos && !visit(text.substr(pos, end - pos)))
            return;
        pos = end + 1;
    }
}

// The letter and the deciphered payload of one item line.
char ReadItemLine(std::string_view line, const CBlowfish& key, std::string& json)
{
    char letter = '\0';
    std::string payload;
    const std::size_t pos = ReadCharField(line, 0, letter);
    ReadCsvField(line, pos, payload);
    json = DecipherFromBase64(payload, key);
    return letter;
}

// The enciphered key in whole blocks, a check value of a digest or less
// (cut short before a zero byte by old writers, even to nothing).
bool IsWholeArchiveHeader(const std::array<std::string, 4>& header)
{
    std::string key;
    std::string check;
    // Blowfish works on blocks of 8 bytes, so an enciphered key of any other length was cut or
    // altered. The check value may decode to nothing, since a digest that starts with a zero byte
    // is written as an empty field.
    const bool whole = DecodeBase64Strict(header[1], key) && !key.empty() && key.size() % 8 == 0 &&
                       DecodeBase64Strict(header[2], check) && check.size() <= 32;
    SecureClear(key);
    return whole;
}

// Must accept exactly what MakeArchiveKey can produce; widening the alphabet or length there
// without changing this would refuse right passwords wherever the check value is short.
bool IsArchiveKeyShape(std::string_view key)
{
    return key.size() == kArchiveKeyLength &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

bool FirstItemIsObject(std::string_view items, std::string_view archiveKey)
{
    const CBlowfish key(archiveKey);
    bool isObject = true; // no item line: nothing to garble
    ForEachItemLine(items, [&](std::string_view line) {
        std::string json;
        ReadItemLine(line, key, json);
        // The nesting is bounded before the parser sees the text, since a wrong key or a damaged
        // file can yield anything. Parsing with exceptions off gives a discarded value on bad
        // input, which is not an object.
        isObject = JsonNestingWithin(json, kMaxArchiveItemNesting) && Json::parse(json, nullptr, false).is_object();
        SecureClear(json);
        // Only the first line is wanted, so the walk ends here whatever it showed.
        return false;
    });
    return isObject;
}

} // namespace

// The key has no zero byte and fills four whole blocks, so it needs no padding and
// DecipherFromBase64 gives it back uncut.
std::string MakeArchiveKey()
{
    return GeneratePassword(kArchiveKeyLength, kPasswordLower | kPasswordDigits);
}

// The choice made here has to stay among those ImportPasswordCandidates offers, or
// CheckArchivePassword would never try the bytes the archive was written with.
std::string ArchivePasswordBytes(std::wstring_view password)
{
    return IsRepresentableInAnsi(password) ? WideToAnsi(password) : WideToUtf8(password);
}

std::string EncipherToBase64(std::string_view bytes, const CBlowfish& key)
{
    // Rounds up to whole blocks: 13 bytes give 16, 16 stay 16, and none stay none. The length is
    // not stored, so the reader drops the padding by stopping at the first zero byte. JSON items
    // survive this because a zero character is written there as an escape.
    std::string block((bytes.size() + 7) & ~std::size_t(7), '\0');
    std::memcpy(block.data(), bytes.data(), bytes.size());
    BlowfishCryptBlocks(key.State(), reinterpret_cast<std::uint8_t*>(block.data()), block.size(), true);
    return Base64EncodeBytes(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
}

// Sets up the cipher for this one call; loops over many items use the other overload with a key
// built once.
std::string EncipherToBase64(std::string_view bytes, std::string_view key)
{
    return EncipherToBase64(bytes, CBlowfish(key));
}

// The result is the shorter of the text before the first zero byte and the whole blocks: 20
// decoded bytes give at most 16. A wrong key raises no error here but yields garbled or shortened
// text, so callers must judge the result themselves.
std::string DecipherFromBase64(std::string_view base64, const CBlowfish& key)
{
    std::string block = Base64Decode(base64);
    BlowfishCryptBlocks(key.State(), reinterpret_cast<std::uint8_t*>(block.data()), block.size(), false);
    // A partial last block cannot be deciphered: it ends the text.
    std::string text(block.data(), std::min(block.find('\0'), block.size() & ~std::size_t(7)));
    SecureClear(block);
    return text;
}

std::string ArchiveCheckValue(std::string_view passwordBytes, std::string_view archiveKey)
{
    const auto digest = CheckDigest(passwordBytes, archiveKey);
    const auto zero = std::find(digest.begin(), digest.end(), std::uint8_t(0));
    // A digest of 32 nonzero bytes gives 44 characters. With its first zero at index 5 only 5
    // bytes go in, giving 8 characters, and with a zero at the start the value is empty.
    return Base64Encode(digest.data(), std::size_t(zero - digest.begin()));
}

// When this is false, the check value falls short of kArchiveCheckLength and CheckArchivePassword
// has to look at the key's shape and the first item as well.
bool IsWholeArchiveCheck(std::string_view passwordBytes, std::string_view archiveKey)
{
    const auto digest = CheckDigest(passwordBytes, archiveKey);
    return std::find(digest.begin(), digest.end(), std::uint8_t(0)) == digest.end();
}

void WriteArchiveHeader(std::string& out, std::string_view passwordBytes, std::string_view archiveKey,
                        std::string_view account)
{
    out += kProtectedArchiveMagic;
    out.push_back(',');
    // Here the archive key is the text and the password bytes are the cipher key, the reverse of
    // what the parameter order may suggest.
    out += EncipherToBase64(archiveKey, passwordBytes);
    out.push_back(',');
    out += ArchiveCheckValue(passwordBytes, archiveKey);
    out.push_back(',');
    // A separator in the account would move the fields after it.
    for (const char c : account)
        if (c != ',' && c != '\r' && c != '\n' && c != '\0')
            out.push_back(c);
    out += "\r\n";
}

std::string ArchiveCategoryJson(const ArchiveCategory& category)
{
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, not
    // an array.
    const Json object{
        {"cid", UidToHexString(category.uid)}, {"name", category.name}, {"ts", Decimal(category.modTime)}};
    return DumpJson(object, "category", 0);
}

std::string ArchiveTypeJson(const ArchiveType& type)
{
    Json object{{"tid", UidToHexString(type.uid)}, {"name", type.name},       {"l10", ""},
                {"iid", Decimal(type.icon)},       {"m", Decimal(type.mask)}, {"ts", Decimal(type.modTime)}};
    // The names count from 1 in the file: fieldNames[0] becomes "l1" and fieldNames[8] "l9". "l10"
    // has no source here and stays empty.
    for (std::size_t i = 0; i < type.fieldNames.size(); ++i)
        object["l" + std::to_string(i + 1)] = type.fieldNames[i];
    return DumpJson(object, "type", 0);
}

std::string ArchiveRecordJson(const ArchiveRecord& record, std::size_t position)
{
    // The time passes through an unsigned type, so a negative modTime is written as a large
    // positive number: -1 becomes "4294967295". `position` goes only to the log, not into the
    // object.
    Json object{{"rid", UidToHexString(record.uid)},
                {"cid", UidToHexString(record.categoryUid)},
                {"tid", UidToHexString(record.typeUid)},
                {"notes", record.notes},
                {"fav", record.favorite ? "1" : "0"},
                {"isCustom", record.custom ? "1" : "0"},
                {"hasAttach", record.attachmentName.empty() ? "0" : "1"},
                {"ts", Decimal(std::uint32_t(record.modTime))}};
    for (std::size_t i = 0; i < record.values.size(); ++i)
        object["f" + std::to_string(i + 1)] = record.values[i];
    if (record.custom) {
        Json custom{{"iid", Decimal(record.ownIcon)}, {"m", Decimal(record.ownMask)}, {"l1", ""}, {"l10", ""}};
        // Own labels start at the second field, so ownLabels[0] becomes "l2" and ownLabels[7]
        // "l9"; "l1" and "l10" are written empty above.
        for (std::size_t i = 0; i < record.ownLabels.size(); ++i)
            custom["l" + std::to_string(i + 2)] = record.ownLabels[i];
        object["customType"] = std::move(custom);
    }
    // The same test sets "hasAttach", so the flag and the "attach" object appear together or not
    // at all.
    if (!record.attachmentName.empty())
        object["attach"] =
            Json{{"n", record.attachmentName}, {"k", record.attachmentKey}, {"aid", record.attachmentId}};
    return DumpJson(object, "record", position);
}

void WriteArchiveCategories(std::string& out, const CBlowfish& key, const std::vector<ArchiveCategory>& categories,
                            const std::vector<ArchiveRecord>& records, bool allRecords, ExportLimitCheck* check)
{
    const std::set<UID> used = UsedUids(records, &ArchiveRecord::categoryUid);
    // One test serves both the count and the loop below, so the number checked against the limit
    // is the number of lines written.
    const auto written = [&](const ArchiveCategory& category) {
        return (allRecords || used.contains(category.uid)) && !category.deleted;
    };
    if (!ItemsFit(check, std::size_t(std::count_if(categories.begin(), categories.end(), written))))
        return;
    for (const ArchiveCategory& category : categories) {
        if (!written(category))
            continue;
        AppendItemLine(out, 'C', ArchiveCategoryJson(category), key);
        // records.size() is one past the last record's index, which tells the caller that no
        // single record caused the refusal.
        if (!BytesFit(check, out, records.size()))
            return;
    }
}

void WriteArchiveTypes(std::string& out, const CBlowfish& key, const std::vector<ArchiveType>& types,
                       const std::vector<ArchiveRecord>& records, bool allRecords, std::vector<std::string>& icons,
                       ExportLimitCheck* check)
{
    const std::set<UID> used = UsedUids(records, &ArchiveRecord::typeUid);
    const auto written = [&](const ArchiveType& type) {
        return (allRecords || used.contains(type.uid)) && !type.deleted;
    };
    if (!ItemsFit(check, std::size_t(std::count_if(types.begin(), types.end(), written))))
        return;
    for (const ArchiveType& type : types) {
        if (!written(type))
            continue;
        // Types that share an icon add its number more than once; CopyArchiveIcons reduces the
        // list to a set.
        if (type.icon >= kFirstCustomIcon)
            icons.push_back(Decimal(type.icon));
        AppendItemLine(out, 'T', ArchiveTypeJson(type), key);
        if (!BytesFit(check, out, records.size()))
            return;
    }
}

void WriteArchiveRecords(std::string& out, const CBlowfish& key, const std::vector<ArchiveRecord>& records,
                         std::vector<std::string>& attachmentIds, std::vector<std::string>& icons,
                         ExportLimitCheck* check)
{
    const auto live = std::count_if(records.begin(), records.end(), [](const ArchiveRecord& r) { return !r.deleted; });
    if (!ItemsFit(check, std::size_t(live)))
        return;
    // `i` counts deleted records too, so the position in the log and in a refusal is the index in
    // `records`, not the number of the written line.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ArchiveRecord& record = records[i];
        if (record.deleted)
            continue;
        // ownIcon matters only for a custom record; otherwise its type's icon is the one listed,
        // by WriteArchiveTypes.
        if (record.custom && record.ownIcon >= kFirstCustomIcon)
            icons.push_back(Decimal(record.ownIcon));
        if (!record.attachmentName.empty())
            attachmentIds.push_back(record.attachmentId);
        AppendItemLine(out, 'R', ArchiveRecordJson(record, i), key);
        if (!BytesFit(check, out, i))
            return;
    }
}

// Counts the raw text bytes, without JSON names, escapes, padding or Base64 growth, so the data
// file comes out larger than this sum.
ExportTextSize ArchiveTextSizeOf(const std::vector<ArchiveRecord>& records)
{
    ExportTextSize size;
    for (const ArchiveRecord& record : records) {
        if (record.deleted)
            continue;
        ++size.records;
        size.textBytes += record.notes.size() + record.attachmentName.size() + record.attachmentKey.size() +
                          record.attachmentId.size();
        for (const std::string& value : record.values)
            size.textBytes += value.size();
        for (const std::string& label : record.ownLabels)
            size.textBytes += label.size();
    }
    return size;
}

std::optional<std::string> ArchiveIconNumber(std::string_view fileName)
{
    const std::size_t dot = fileName.find('.');
    if (dot == std::string_view::npos || fileName.substr(dot) != ".png")
        return std::nullopt;
    const std::string_view digits = fileName.substr(0, dot);
    long long number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Writing the number back and comparing refuses other spellings of it: "01001" reads as 1001
    // but does not match. The `end` test refuses "12a", where reading stops early. A name with two
    // dots already failed above, because the suffix is taken from the first dot.
    if (error != std::errc() || end != digits.data() + digits.size() || std::to_string(number) != digits)
        return std::nullopt;
    return std::string(digits);
}

bool CopyArchiveIcons(const fs::path& iconsFolder, std::string_view archiveKey, bool allRecords,
                      const std::vector<std::string>& icons, const fs::path& sourceFolder)
{
    // The folder is made even when no icon follows, so it exists whenever this function returns
    // true.
    if (const int error = CreateDirectoryPath(iconsFolder, kPrivateFolderMode); error != 0) {
        LogPrintf("Cannot create %s: %s", iconsFolder.c_str(), std::generic_category().message(error).c_str());
        return false;
    }
    std::error_code error;
    if (sourceFolder.empty() || !fs::is_directory(sourceFolder, error))
        return true; // no custom icons
    const std::set<std::string> listed(icons.begin(), icons.end());
    // The error-code forms keep the walk from throwing. A failed step also ends the loop, so
    // `error` is looked at again after it to tell a broken listing from a finished one.
    for (fs::directory_iterator it(sourceFolder, error), end; !error && it != end; it.increment(error)) {
        // Has its own error code so that one entry whose status cannot be read is skipped without
        // ending the whole listing. The status is that of the entry itself, so symbolic links are
        // passed over, even those to regular files.
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != fs::file_type::regular)
            continue;
        const std::optional<std::string> number = ArchiveIconNumber(it->path().filename().native());
        if (!number || (!allRecords && !listed.contains(*number)))
            continue;
        CAttachmentCipher cipher(archiveKey, *number, iconsFolder);
        // The output is named by the bare number, without ".png". On failure the icons already
        // enciphered stay in the folder, and clearing them is left to the caller.
        if (!cipher.EncryptToBase64File(it->path(), iconsFolder / *number)) {
            LogPrintf("Cannot add the icon %s to the archive: %s", it->path().c_str(), cipher.LastError().c_str());
            return false;
        }
    }
    if (error) {
        LogPrintf("Cannot list %s: %s", sourceFolder.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

std::array<std::string, 4> SplitArchiveHeader(std::string_view line)
{
    std::array<std::string, 4> fields;
    std::size_t pos = 0;
    // "a,,c" gives "a", "", "c" and "". Whatever follows a fourth comma is dropped.
    for (std::string& field : fields) {
        const std::size_t comma = std::min(line.find(',', pos), line.size());
        field.assign(line.substr(std::min(pos, line.size()), comma - std::min(pos, line.size())));
        if (comma == line.size())
            break;
        pos = comma + 1;
    }
    return fields;
}

std::optional<std::string> CheckArchivePassword(std::string_view encipheredKey, std::string_view checkValue,
                                                std::wstring_view password, std::string_view items)
{
    if (password.empty())
        return std::nullopt;
    std::vector<std::string> candidates = ImportPasswordCandidates(password);
    std::optional<std::string> found;
    for (const std::string& passwordBytes : candidates) {
        if (passwordBytes.empty())
            continue;
        // A wrong password also yields some key; only the check value computed from both tells
        // whether it is the right one.
        std::string key = DecipherFromBase64(encipheredKey, CBlowfish(passwordBytes));
        // A check value of full length settles it alone. A shorter one proves less: an empty one
        // is matched by any digest that starts with a zero byte, about one in 256, so the key's
        // shape and the first item must agree too.
        if (ArchiveCheckValue(passwordBytes, key) == checkValue &&
            (checkValue.size() >= kArchiveCheckLength || (IsArchiveKeyShape(key) && FirstItemIsObject(items, key)))) {
            found = std::move(key);
            break;
        }
        // Rejected keys are wiped at once; the accepted one has been moved out and is the caller's
        // to wipe.
        SecureClear(key);
    }
    // Runs after a match as well, so candidates that were never tried are cleared too.
    for (std::string& bytes : candidates)
        SecureClear(bytes);
    return found;
}

int ReadImportFile(const std::filesystem::path& path, std::string& text)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) {
        LogPrintf("Import: %s cannot be read (%s)", path.filename().c_str(), error.message().c_str());
        return kMsgImportFileUnreadable;
    }
    if (size > ImportFileCap()) {
        LogPrintf("Import: %s is larger than an import takes", path.filename().c_str());
        return kMsgImportTooLarge;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return kMsgImportFileUnreadable;
    // One buffer of the size found, and one byte more to see a file that
    // grew: never more than the bound is read, nor the buffer regrown.
    text.assign(std::size_t(size) + 1, '\0');
    // Asking for one byte more than the file has ends the read early and sets the stream's fail
    // state in the normal case. That is why the test below uses bad() and the count rather than
    // the stream itself.
    in.read(text.data(), std::streamsize(text.size()));
    const auto got = std::size_t(in.gcount());
    // For a size of 100, 101 bytes are asked for: 100 means unchanged, 101 that the file grew, and
    // fewer that it shrank.
    if (in.bad() || got != size) {
        text.clear();
        text.shrink_to_fit();
        LogPrintf("Import: %s could not be read whole", path.filename().c_str());
        return kMsgImportFileUnreadable;
    }
    text.resize(got);
    return 0;
}

int ReadArchiveDataFile(const fs::path& folder, std::string_view account, ArchiveDataFile& file)
{
    std::string text;
    if (const int message = ReadImportFile(folder / kArchiveDataName, text); message != 0)
        return message;
    const std::size_t start = SkipSpaces(text, 0, false);
    // `data` looks into `text`, so `text` must not change until the last use of `data`. Line
    // numbers in messages are counted in `text`, so they match the file with its leading white
    // space.
    const std::string_view data = std::string_view(text).substr(start);
    if (DetectImportFormat(data, kFormatProbeLength) != ExportFormat::kProtectedArchive)
        return kArchiveInvalidMessage;
    // Readers stop at a zero byte: the lines after one would be lost unseen.
    if (const std::size_t zeroLine = ZeroByteLine(text); zeroLine != 0) {
        LogPrintf("Line %zu of the archive's data file in %s holds a zero byte", zeroLine, folder.c_str());
        file.messageArgs = {std::to_wstring(zeroLine)};
        return kMsgImportZeroByte;
    }
    std::string line;
    // `items` is an offset in `data`, not in `text`; the cut at the end therefore adds `start`.
    const std::size_t items = ReadNextLine(data, 0, line, 500);
    // Records, types and categories each, as the writer bounds them; lines
    // of any other letter are passed over unread.
    const std::size_t cap = ImportRecordCap();
    std::size_t records = 0;
    std::size_t types = 0;
    std::size_t categories = 0;
    ForEachItemLine(data.substr(items), [&](std::string_view item) {
        std::size_t& count = item[0] == 'R' ? records : item[0] == 'T' ? types : categories;
        if (item[0] == 'R' || item[0] == 'T' || item[0] == 'C')
            ++count;
        // Stops at the first count past the cap, so an oversized file is not walked to its end.
        // The letters are readable without the key, which lets this refusal come before the
        // password is asked for.
        return count <= cap;
    });
    if (records > cap || types > cap || categories > cap) {
        LogPrintf("The archive's data file in %s holds more than %zu records, types or categories", folder.c_str(),
                  cap);
        file.messageArgs = {GroupedNumber(cap)};
        return kMsgImportTooManyRecords;
    }
    file.header = SplitArchiveHeader(line);
    // A header no writer makes is damaged: no password could open it, and
    // it is not told as a wrong one.
    if (!IsWholeArchiveHeader(file.header)) {
        LogPrintf("The header of the archive's data file in %s is damaged", folder.c_str());
        file.messageArgs = {std::to_wstring(LineNumberAt(text, start))};
        return kMsgImportDamagedLine;
    }
    // The text itself becomes the items: a second copy of a file near the
    // bound would double what the import holds.
    text.erase(0, start + items);
    // Set only once every check has passed. The erase before it left `data` and the offsets
    // invalid, so nothing after this point may use them.
    file.items = std::move(text);
    file.sameAccount = file.header[3] == account;
    return 0;
}

std::size_t ImportStwxTextFile(std::string_view text, std::string_view archiveKey, std::vector<std::string>& categories,
                               std::vector<std::string>& types, std::vector<std::string>& records)
{
    // Built once, since setting up a Blowfish key is costly next to deciphering a short line.
    const CBlowfish key(archiveKey);
    std::size_t lines = 0;
    ForEachItemLine(text, [&](std::string_view line) {
        // Counted before the letter is known, so a caller can compare the result with the sizes of
        // the three lists to see how many lines were passed over.
        ++lines;
        std::string json;
        switch (ReadItemLine(line, key, json)) {
        case 'C':
            // The plain text moves into the caller's list, and wiping it becomes the caller's
            // task. The JSON is not parsed here, so the lists may hold texts that are not valid
            // objects.
            categories.push_back(std::move(json));
            break;
        case 'T':
            types.push_back(std::move(json));
            break;
        case 'R':
            records.push_back(std::move(json));
            break;
        default:
            // No list takes this text, so it is wiped here, where its last copy would otherwise be
            // freed with its contents.
            SecureClear(json);
            break;
        }
        return true;
    });
    return lines;
}
