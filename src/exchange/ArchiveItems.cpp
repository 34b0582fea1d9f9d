/*
 * Turns archive texts, each holding one JSON object, into categories, types and records. ReadAll
 * takes a list through the nesting check, the parse and the reader for its kind; an item that
 * fails is counted and left out, and the rest go on. The readers fetch members through
 * CMemberReader, which remembers a failure, so that one Ok() at the end covers all the reads
 * before it. The counts of skipped and too deeply nested items are shared by the three lists.
 */
#include "exchange/ArchiveItems.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/FileLog.h"
#include "platform/TextConversion.h"
#include "session/JsonNesting.h"

using Json = nlohmann::json;

namespace {

// The string members read; a missing one or one of another kind fails.
class CMemberReader {
public:
    explicit CMemberReader(const Json& object) : m_object(object) {}

    const std::string* Text(const char* name)
    {
        const auto it = m_object.find(name);
        if (it == m_object.end() || !it->is_string()) {
            m_ok = false;
            return nullptr;
        }
        return it->get_ptr<const std::string*>();
    }
    std::wstring Wide(const char* name)
    {
        const std::string* text = Text(name);
        return text ? Utf8ToWide(*text) : std::wstring();
    }
    UID Uid(const char* name)
    {
        const std::string* text = Text(name);
        return text ? UidFromHex(*text) : UID{};
    }
    // Numbers are stored as strings: "5" reads as 5, while a bare JSON 5 fails the item. A string
    // that holds no number gives 0 without failing.
    std::int32_t Number(const char* name)
    {
        const std::string* text = Text(name);
        return text ? ArchiveNumber(*text) : 0;
    }
    // Any string other than "1" is false without failing; a JSON true is not a string and fails.
    bool Flag(const char* name)
    {
        const std::string* text = Text(name);
        return text && *text == "1";
    }
    const Json* Object(const char* name)
    {
        const auto it = m_object.find(name);
        if (it == m_object.end() || !it->is_object()) {
            m_ok = false;
            return nullptr;
        }
        return &*it;
    }
    // With prefix "l", first 1 and an array of three this reads l1, l2 and l3. Each of them has to
    // be there: a single missing one fails the item, though an empty string will do.
    template <std::size_t N> void Wides(std::array<std::wstring, N>& out, const char* prefix, int first)
    {
        // Appended rather than prefix + number: GCC 12 at -O2 and above warns
        // of an overlap inside that operator+ that cannot happen.
        for (std::size_t i = 0; i < N; ++i) {
            std::string name(prefix);
            name += std::to_string(first + int(i));
            out[i] = Wide(name.c_str());
        }
    }
    bool Ok() const { return m_ok; }

private:
    // Not owned. The object must outlive the reader, and also the pointers that Text and Object
    // return, which point into it.
    const Json& m_object;
    bool m_ok = true;
};

std::optional<Json> ParseObject(const std::string& text)
{
    // With exceptions off, a malformed text gives a discarded value. That is no object either, so
    // the one check below catches both cases.
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}

bool ReadCategory(const Json& object, ImportedArchiveCategory& category)
{
    CMemberReader read(object);
    category.uid = read.Uid("cid");
    category.name = read.Wide("name");
    return read.Ok();
}

bool ReadType(const Json& object, ImportedArchiveType& type)
{
    CMemberReader read(object);
    type.uid = read.Uid("tid");
    type.name = read.Wide("name");
    type.icon = read.Number("iid");
    type.mask = read.Number("m");
    read.Wides(type.fieldNames, "l", 1);
    return read.Ok();
}

bool ReadRecord(const Json& object, ImportedArchiveRecord& record, std::size_t position, int& attachmentLines)
{
    CMemberReader read(object);
    record.uid = read.Uid("rid");
    record.categoryUid = read.Uid("cid");
    record.typeUid = read.Uid("tid");
    read.Wides(record.values, "f", 1);
    record.notes = read.Wide("notes");
    record.favorite = read.Flag("fav");
    record.custom = read.Flag("isCustom");
    const bool attached = read.Flag("hasAttach");
    if (record.custom) {
        // A missing customType marks `read` as failed and is caught by the check after this block.
        // The members inside it have a reader of their own, so they need a check of their own.
        if (const Json* custom = read.Object("customType")) {
            CMemberReader own(*custom);
            record.ownIcon = own.Number("iid");
            record.ownMask = own.Number("m");
            own.Wides(record.ownLabels, "l", 1);
            if (!own.Ok())
                return false;
        }
    }
    if (!read.Ok())
        return false;
    if (!attached)
        return true;
    // Counted before the attachment is read, so a record refused below, or imported without its
    // attachment, is still included.
    ++attachmentLines;
    const Json* attach = read.Object("attach");
    if (attach == nullptr)
        return false;
    CMemberReader file(*attach);
    const std::wstring name = file.Wide("n");
    const std::string* key = file.Text("k");
    const std::string* id = file.Text("aid");
    if (!file.Ok())
        return false;
    // An unusable id costs only the attachment: the record is kept with hasAttachment false. A
    // missing or non-string member of "attach" refuses the whole record. The logged position
    // counts from 0.
    if (!IsSafeAttachmentId(*id)) {
        LogPrintf("Record %zu of the archive names no attachment file it may hold; imported without it", position);
        return true;
    }
    // Set only after every check has passed, so hasAttachment never stands beside half-filled
    // attachment fields.
    record.hasAttachment = true;
    record.attachmentName = name;
    record.attachmentKey = *key;
    record.attachmentId = *id;
    return true;
}

// Hands `read` the index within `texts`, not within `items`, so skipped items do not shift the
// position that gets logged.
template <typename Item, typename Read>
void ReadAll(const std::vector<std::string>& texts, std::vector<Item>& items, int& skipped, int& tooDeep, Read read)
{
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Counted before it is parsed: the parse and every walk of a value
        // then stay within the bound.
        if (!JsonNestingWithin(texts[i], kMaxArchiveItemNesting)) {
            ++tooDeep;
            continue;
        }
        std::optional<Json> object = ParseObject(texts[i]);
        // A fresh item each time: whatever a failed read had already filled in is discarded with
        // it.
        Item item;
        if (object && read(*object, item, i))
            items.push_back(std::move(item));
        else
            ++skipped;
    }
}

} // namespace

// One to eight lowercase hex digits, which leaves no room for a dot or a path separator: "1a2b"
// passes, while "1A2B", "../a" and "123456789" do not.
bool IsSafeAttachmentId(std::string_view id)
{
    return !id.empty() && id.size() <= 8 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::int32_t ArchiveNumber(std::string_view text)
{
    // from_chars does not accept a leading plus, so it is removed first: "+7" gives 7. Parsing
    // stops at the first character that is no digit, so "12ab" gives 12; an empty text or one out
    // of range, such as "3000000000", gives 0.
    std::int32_t number = 0;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    (void)end;
    return error == std::errc() ? number : 0;
}

ArchiveItems ReadArchiveItems(const std::vector<std::string>& categories, const std::vector<std::string>& types,
                              const std::vector<std::string>& records)
{
    // The lists are not checked against each other: a record whose category or type is not among
    // those read is still returned, and so are duplicates.
    ArchiveItems items;
    ReadAll(categories, items.categories, items.skipped, items.tooDeep,
            [](const Json& object, ImportedArchiveCategory& item, std::size_t) { return ReadCategory(object, item); });
    ReadAll(types, items.types, items.skipped, items.tooDeep,
            [](const Json& object, ImportedArchiveType& item, std::size_t) { return ReadType(object, item); });
    ReadAll(records, items.records, items.skipped, items.tooDeep,
            [&](const Json& object, ImportedArchiveRecord& item, std::size_t i) {
                return ReadRecord(object, item, i, items.attachmentLines);
            });
    return items;
}
