// The texts that carry a share: the request a sender posts, the summary of
// the shares sent to this account and the enciphered records of one share.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>

#include "cloudsync/Sharing.h"
#include "items/Base64.h"
#include "items/Blowfish.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "platform/CaseFold.h"
#include "platform/CivilTime.h"
#include "platform/Clock.h"
#include "platform/DateTimeOffset.h"
#include "platform/FileLog.h"
#include "platform/IniDocument.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "utility/AppUtility.h"

namespace {

// Stands between the titles in one text: BuildShareRequest joins with it and ParseReceivedShares
// cuts at it, so both sides depend on the same three characters.
constexpr std::string_view kTitleSeparator = ":-:";
// A shared type of this name, in any ASCII letter case, gets no type item; its records carry the
// field names themselves.
constexpr std::string_view kUnfiled = "Unfiled";
// Takes the place of icon numbers above 999 in ReadTypes.
constexpr int kUnfiledIcon = 24;
// Counted in bytes of the deciphered address, before it is converted to wide characters.
constexpr std::size_t kMaxSenderLength = 1024;

// A password key: an empty one would key nothing.
std::optional<CBlowfish> ShareKey(std::string_view password)
{
    // AcceptReceivedShare reports the missing key as a wrong password.
    if (password.empty())
        return std::nullopt;
    return CBlowfish(password);
}

void PutText(JsonTree& tree, const std::string& name, std::string value)
{
    // Appends without looking for an earlier member of the same name, so callers must put each
    // name once.
    tree.push_back({name, JsonTree(std::move(value))});
}

// Texts of peers that wrote the ANSI code page instead of UTF-8.
std::string AsUtf8(std::string_view bytes)
{
    // The choice is made for the whole text: one invalid sequence, such as a lone byte E9, sends
    // all of it through the ANSI code page. Plain ASCII is valid UTF-8 and stays as it is.
    return IsValidUtf8(bytes) ? std::string(bytes) : WideToUtf8(AnsiToWide(bytes));
}

// Accepts a text only when all of it is one number that fits 32 bits: "-5" gives -5, while "12 ",
// "+3", " 7" and "2147483648" give nothing.
std::optional<std::int32_t> Decimal(std::string_view text)
{
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The error covers texts without digits and overflow; the comparison of `end` catches anything
    // left behind the number.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The summary's system-key texts: the whole decoded length, deciphered.
std::optional<std::string> DecipherSystemText(std::string_view base64)
{
    std::string bytes;
    // Blowfish works on blocks of 8 bytes, so 12 decoded bytes are refused before the cipher sees
    // them. The zero padding stays in the result, and the callers cut it off.
    if (!DecodeBase64Strict(base64, bytes) || bytes.size() % 8 != 0)
        return std::nullopt;
    BlowfishCryptBlocks(CCipherKeyStore::GetInstance().SystemCipher().State(),
                        reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), false);
    return bytes;
}

std::string UpToZero(std::string_view text)
{
    // Without a zero byte, find gives npos and substr takes the whole text.
    return std::string(text.substr(0, text.find('\0')));
}

// "%Y-%m-%d %H:%M:%S" in UTC, read without the locale, shown in local time
// as "%b %d, %Y @ %I:%M %p"; "-" when the text is not such a time.
std::wstring ReceivedTimeText(std::string_view text)
{
    static constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd";
    // The equal length lets the loop below index both texts with the same `i`.
    if (text.size() != kPattern.size())
        return L"-";
    // At a 'd' the text must have an ASCII digit, elsewhere the very character of the pattern.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (kPattern[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != kPattern[i])
            return L"-";
    // Each slice is two or four digits that the loop has checked, so Decimal cannot come back
    // empty here.
    const auto part = [text](std::size_t at, std::size_t length) { return *Decimal(text.substr(at, length)); };
    const int year = part(0, 4), month = part(5, 2), day = part(8, 2);
    const int hour = part(11, 2), minute = part(14, 2), second = part(17, 2);
    // The digits rule out negative numbers, so only the upper bounds of the time are tested; a
    // leap second written as 60 gives "-".
    if (!IsValidCivilDate(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return L"-";
    const LocalDateTime local = GetTimeZone()->ToLocal(CivilToSeconds(year, month, day, hour, minute, second));
    const std::string monthName = CAppUtility::GetInstance().GetMonthAbbrev(local.month);
    if (monthName.empty())
        return L"-";
    // Hour 0 becomes 12 (AM), 12 stays 12 (PM) and 13 becomes 1 (PM).
    const int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%s %02d, %04lld @ %02d:%02d %s", monthName.c_str(), local.day,
                  static_cast<long long>(local.year), hour12, local.minute, local.hour < 12 ? "AM" : "PM");
    return AnsiToWide(formatted);
}

// Members of the details document are known by their exact names.
bool MemberIs(std::string_view name, std::string_view key)
{
    return name == key;
}

// A share-key value: Base64 twice, whole blocks, then valid UTF-8 followed
// only by zero bytes. A wrong key fails the last test.
enum class ValueError { None, Damaged, WrongKey };

// Leaves `text` empty unless a value was read. An empty value returns None without testing the
// key, so a share of empty values alone cannot reveal a wrong password.
ValueError DecipherShareValue(const CBlowfish& key, std::string_view member, std::string& text)
{
    // Wiped first, because callers reuse one buffer for several members and a failure must not
    // leave the earlier value in it.
    SecureClear(text);
    text.clear();
    std::string once;
    std::string bytes;
    if (!DecodeBase64Strict(member, once) || !DecodeBase64Strict(once, bytes))
        return ValueError::Damaged;
    if (bytes.empty())
        return ValueError::None;
    // The extra 8 leaves room for padding: a text of 65535 bytes and one zero fill 65536, the
    // largest multiple of 8 within the limit of 65543.
    if (bytes.size() % 8 != 0 || bytes.size() > kMaxShareText + 8)
        return ValueError::Damaged;
    BlowfishCryptBlocks(key.State(), reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), false);
    const std::size_t end = bytes.find('\0');
    // At least one zero must close the text, and nothing else may follow it: 11 bytes of text and
    // five zeros pass, while a zero followed by another character fails.
    const bool padded = end != std::string::npos && std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(end),
                                                                bytes.end(), [](char c) { return c == '\0'; });
    if (!padded || !IsValidUtf8(std::string_view(bytes).substr(0, end))) {
        SecureClear(bytes);
        return ValueError::WrongKey;
    }
    // `end` is a real position here, since a text without a zero has been turned away above.
    text.assign(bytes, 0, end);
    SecureClear(bytes);
    return ValueError::None;
}

// The long form of a shared date value: a 25-character text is the
// date, time and offset form, any other the long form itself. A text that
// names no date is kept as it came.
std::string SharedDateText(const std::string& text)
{
    // An empty value stays empty and is not parsed as a date.
    if (text.empty())
        return text;
    const CDateTimeOffset date(text, text.size() == 25 ? CDateTimeOffset::kDateTimeOffset : CDateTimeOffset::kLongDate);
    const auto& time = date.GetTime();
    // Tested before formatting, so that a text which did not parse is returned unchanged and not
    // replaced by a formatted invalid date.
    if (!IsValidCivilDate(time.wYear, time.wMonth, time.wDay) || time.wYear < 1)
        return text;
    return date.FormatLong();
}

// Thrown by the readers below to leave their nested loops at the first bad value;
// AcceptReceivedShare catches it and returns `result`.
struct ShareReadFailure {
    ShareReadResult result;
};

// One record in deciphered form, held between ReadRecords and MakeItems. The declared destructor
// suppresses the implicit move, so a growing vector copies its elements and the old ones are wiped
// as they are destroyed.
struct PendingRecord {
    std::optional<std::int32_t> typeRef;
    std::array<std::string, CRecord::kFieldCount> values;
    std::string notes;
    ~PendingRecord()
    {
        for (auto& value : values)
            SecureClear(value);
        SecureClear(notes);
    }
};

// One type as read. The initial icon -1 and mask 0 stand when the share has no such member.
// ReadTypes keeps only entries with a `typeRef`, which lets MakeItems dereference it unchecked.
struct PendingType {
    std::optional<std::int32_t> typeRef;
    std::string name;
    std::int32_t iconId = -1;
    std::int32_t mask = 0;
    std::array<std::string, CTypeItem::kFieldCount> fields;
};

// Turns a failed value into an exception, so that a single bad member refuses the whole share and
// no half-read record is kept.
void Decipher(const CBlowfish& key, const ReplyTree& member, std::string& text)
{
    // A value is a plain text; a member with children of its own is not one.
    if (!member.empty())
        throw ShareReadFailure{ShareReadResult::Damaged};
    switch (DecipherShareValue(key, member.data(), text)) {
    case ValueError::None:
        return;
    case ValueError::Damaged:
        throw ShareReadFailure{ShareReadResult::Damaged};
    case ValueError::WrongKey:
        throw ShareReadFailure{ShareReadResult::WrongPassword};
    }
}

// A type reference: a decimal number, Base64-encoded once. Anything else
// names no type.
std::optional<std::int32_t> TypeReference(const ReplyTree& member)
{
    // The share key plays no part here, unlike in the other members: "NQ==" decodes to "5" and
    // gives 5. A bad reference does not refuse the share, it only costs the record or type its
    // link.
    std::string bytes;
    if (!member.empty() || !DecodeBase64Strict(member.data(), bytes))
        return std::nullopt;
    return Decimal(bytes);
}

const ReplyTree* Child(const ReplyTree& tree, const char* name)
{
    return tree.Find(name);
}

// Appends one entry per element of the array. Members may come in any order, and names that match
// nothing are passed over.
void ReadRecords(const CBlowfish& key, const ReplyTree& array, std::vector<PendingRecord>& records)
{
    // Tested before the loop, so an oversized share is refused before any of its values is
    // deciphered.
    if (array.size() > kMaxSharedRecords)
        throw ShareReadFailure{ShareReadResult::Damaged};
    for (const auto& entry : array) {
        const ReplyTree& element = entry.second;
        // The reference holds for this pass only: the next emplace_back may move the vector's
        // storage.
        PendingRecord& record = records.emplace_back();
        for (const auto& [name, member] : element) {
            if (MemberIs(name, "TYPE_UID")) {
                record.typeRef = TypeReference(member);
            } else if (MemberIs(name, "NOTES")) {
                Decipher(key, member, record.notes);
            } else if (MemberIs(name, "VALUE10")) {
                // The tenth value is a date and is brought to its long form after deciphering; the
                // other nine are kept as they are.
                Decipher(key, member, record.values[9]);
                record.values[9] = SharedDateText(record.values[9]);
            } else {
                // Names count from 1 and the array from 0: "VALUE3" goes to values[2].
                for (int i = 0; i < 9; ++i)
                    if (MemberIs(name, "VALUE" + std::to_string(i + 1))) {
                        Decipher(key, member, record.values[static_cast<std::size_t>(i)]);
                        break;
                    }
            }
        }
    }
}

// Works like ReadRecords, but also drops types that no record could be matched to without doubt.
void ReadTypes(const CBlowfish& key, const ReplyTree& array, std::vector<PendingType>& types)
{
    if (array.size() > kMaxSharedTypes)
        throw ShareReadFailure{ShareReadResult::Damaged};
    // References of the types kept so far; the first type with a given reference wins.
    std::set<std::int32_t> refs;
    for (const auto& entry : array) {
        const ReplyTree& element = entry.second;
        PendingType& type = types.emplace_back();
        // Shared by the numeric members; Decipher empties it before each use.
        std::string text;
        for (const auto& [name, member] : element) {
            if (MemberIs(name, "TYPE_UID")) {
                type.typeRef = TypeReference(member);
            } else if (MemberIs(name, "NAME")) {
                Decipher(key, member, type.name);
            } else if (MemberIs(name, "ICONID")) {
                Decipher(key, member, text);
                if (!text.empty()) {
                    const auto icon = Decimal(text);
                    // Unreadable numbers and those below -1 become -1, those above 999 the
                    // substitute icon: "-7" gives -1, "12" stays 12 and "1500" gives 24.
                    type.iconId = !icon || *icon < -1 ? -1 : (*icon > 999 ? kUnfiledIcon : *icon);
                }
            } else if (MemberIs(name, "MASK")) {
                Decipher(key, member, text);
                // Keeps the ten lowest bits, so "1025" becomes 1; an unreadable mask counts as 0.
                type.mask = text.empty() ? 0 : Decimal(text).value_or(0) & 0x3FF;
            } else if (MemberIs(name, "FIELD10")) {
                Decipher(key, member, type.fields[9]);
            } else {
                for (int i = 0; i < 9; ++i)
                    if (MemberIs(name, "FIELD" + std::to_string(i + 1))) {
                        Decipher(key, member, type.fields[static_cast<std::size_t>(i)]);
                        break;
                    }
            }
        }
        // Records find their type by this reference: a type without one, or
        // with one an earlier type has, is left out.
        if (!type.typeRef || !refs.insert(*type.typeRef).second) {
            LogPrintf("share: a type without a reference of its own is left out");
            // Ends the life of what `type` refers to, so nothing may use it after this.
            types.pop_back();
        }
    }
}

bool IsUnfiledName(std::string_view name)
{
    // The form of std::equal with both end iterators compares lengths too, so "Unfile" does not
    // match while "UNFILED" does.
    return name.empty() || std::equal(name.begin(), name.end(), kUnfiled.begin(), kUnfiled.end(), [](char a, char b) {
               return FoldAsciiCase(static_cast<unsigned char>(a)) == FoldAsciiCase(static_cast<unsigned char>(b));
           });
}

// Fills the lists from what was read; false when a text could not be
// enciphered (no master password).
bool MakeItems(const std::vector<PendingType>& types, const std::vector<PendingRecord>& records, ReceivedItems& items)
{
    const PendingType* unfiled = nullptr;
    // Holds the references of unfiled types as well, so that their records are not taken for
    // orphans below.
    std::set<std::int32_t> known;
    for (const auto& pending : types) {
        known.insert(*pending.typeRef);
        // No item is made for such a type; the second loop hands its field names, icon and mask to
        // its records.
        if (IsUnfiledName(pending.name))
            continue;
        auto type = std::make_shared<CTypeItem>();
        if (!type->SetNameRaw(pending.name))
            return false;
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            if (!type->SetFieldNameRaw(i, pending.fields[static_cast<std::size_t>(i)]))
                return false;
        type->SetIconId(pending.iconId);
        type->SetMask(pending.mask);
        // The share's reference serves as local identifier until storing; BuildBatch pairs records
        // and types by comparing these numbers.
        type->SetLocalId(*pending.typeRef);
        // The owner takes the item and the list refers to it, which is why ReceivedItems::Clear
        // has to go through both.
        items.types.AddItem(items.owner.Adopt(std::move(type)));
    }
    for (const auto& pending : records) {
        // Only this record is left out; the others are still read.
        if (!pending.typeRef || !known.contains(*pending.typeRef)) {
            LogPrintf("share: a record names no type of its share and is left out");
            continue;
        }
        auto record = std::make_shared<CRecord>();
        for (int i = 0; i < CRecord::kFieldCount; ++i)
            if (!record->SetFieldValueRaw(i, pending.values[static_cast<std::size_t>(i)]))
                return false;
        if (!record->SetNotes(pending.notes))
            return false;
        record->SetLocalId(*pending.typeRef);
        // Reset for each record, or one of a normal type would inherit the fields of an unfiled
        // type found for an earlier record.
        unfiled = nullptr;
        for (const auto& type : types)
            if (type.typeRef == pending.typeRef && IsUnfiledName(type.name))
                unfiled = &type;
        // The references of `types` are unique, so at most one entry was found.
        if (unfiled != nullptr) {
            // A record without a type keeps the shared field names as its own.
            record->SetHasCustomFields(true);
            for (int i = 0; i < CRecord::kFieldCount; ++i)
                if (!record->SetCustomLabelRaw(i, unfiled->fields[static_cast<std::size_t>(i)]))
                    return false;
            record->SetIconId(unfiled->iconId);
            record->SetMask(unfiled->mask);
        }
        items.records.AddItem(items.owner.Adopt(std::move(record)));
    }
    return true;
}

} // namespace

// The items are destroyed while the lists still name them; clearing the lists first would lose the
// pointers that the owner needs.
void ReceivedItems::Clear()
{
    for (const CBaseItem* item : records.Items())
        owner.Destroy(item);
    for (const CBaseItem* item : types.Items())
        owner.Destroy(item);
    records.Clear();
    types.Clear();
}

bool IsValidEmailAddress(std::string_view address)
{
    // The account check's syntax, and a domain of at least two names.
    if (!CAppUtility::GetInstance().IsValidEmail(address))
        return false;
    const std::size_t at = address.rfind('@');
    return at != std::string_view::npos && address.substr(at + 1).find('.') != std::string_view::npos;
}

bool IsOwnEmailAddress(std::wstring_view typed, std::wstring_view account)
{
    // Nothing typed is never the own address, even when the account text is empty too.
    return !typed.empty() && CompareNamesNoCase(typed, account) == 0;
}

void PutEncipheredString(JsonTree& tree, const CBlowfish& key, const std::string& name, std::string_view text)
{
    // The member is still written, with "" as its value, so the document keeps the same set of
    // names for every item.
    if (text.empty()) {
        PutText(tree, name, {});
        return;
    }
    std::vector<std::uint8_t> bytes = key.EncryptString(text);
    PutText(tree, name, Base64Encode(bytes.data(), bytes.size()));
}

void PutShareInt(JsonTree& tree, const std::string& name, std::int32_t number)
{
    // Written as a decimal text and not enciphered, unlike the values of the items.
    PutText(tree, name, std::to_string(number));
}

std::string BuildShareRequest(std::string_view email, std::string_view password, bool sendPasswordByMail,
                              const std::vector<std::vector<const CRecord*>>& groups,
                              const std::vector<const CTypeItem*>& types)
{
    // Refused before any text is deciphered: lists of different length, a password below 3 bytes
    // or no recipient.
    if (groups.size() != types.size() || password.size() < kMinSharePasswordLength || email.empty())
        return {};
    // Two keys are at work: the item texts go under the one made from the share password, the
    // address, password and titles under the system cipher, which ParseReceivedShares also uses
    // for the titles.
    const CBlowfish shareKey(password);
    const CBlowfish& systemKey = CCipherKeyStore::GetInstance().SystemCipher();

    JsonTree typesTree;
    for (std::size_t i = 0; i < types.size(); ++i) {
        const CTypeItem* type = types[i];
        if (type == nullptr)
            return {};
        JsonTree entry;
        PutEncipheredString(entry, shareKey, "name", type->GetName().GetRaw());
        PutEncipheredString(entry, shareKey, "icon", std::to_string(type->GetIconId()));
        PutEncipheredString(entry, shareKey, "mask", std::to_string(type->GetMask()));
        for (int f = 0; f < CTypeItem::kFieldCount; ++f)
            PutEncipheredString(entry, shareKey, "f" + std::to_string(f + 1), type->GetFieldName(f).GetRaw());
        // Named by position: a record of groups[2] carries "type" 2 and so points to the entry
        // "2".
        typesTree.push_back({std::to_string(i), std::move(entry)});
    }

    JsonTree recordsTree;
    std::string titles;
    std::string text;
    std::int32_t count = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const CRecord* record : groups[g]) {
            if (record == nullptr)
                return {};
            JsonTree entry;
            PutShareInt(entry, "type", static_cast<std::int32_t>(g));
            // One buffer takes the notes and field values in turn, so a single wipe at the end
            // covers it.
            record->GetNotes().GetRawInto(text);
            PutEncipheredString(entry, shareKey, "notes", text);
            for (int f = 0; f < CRecord::kFieldCount; ++f) {
                record->GetFieldValue(f).GetRawInto(text);
                PutEncipheredString(entry, shareKey, "v" + std::to_string(f + 1), text);
            }
            recordsTree.push_back({"", std::move(entry)});
            // The separator goes before every title but the first: "A" and "B" give "A:-:B". A
            // record with an empty first field still takes its place in the list.
            if (count++ > 0)
                titles += kTitleSeparator;
            titles += record->GetFieldValue(0).GetRaw();
        }
    }

    JsonTree details;
    details.push_back({"arrTypes", std::move(typesTree)});
    details.push_back({"arrRecords", std::move(recordsTree)});

    JsonTree root;
    PutEncipheredString(root, systemKey, "strReceiverEmail", email);
    PutEncipheredString(root, systemKey, "strTmpPwd", password);
    // The password is repeated here only when it is to be mailed; otherwise the member is "".
    PutEncipheredString(root, systemKey, "strMail", sendPasswordByMail ? password : std::string_view());
    PutShareInt(root, "intNumRecords", count);
    PutEncipheredString(root, systemKey, "strRecordsTitle", titles);
    root.push_back({"arrRecordDetails", std::move(details)});
    // The deciphered texts are wiped before the document is written.
    SecureClear(titles);
    SecureClear(text);
    return WriteJsonTree(root);
}

bool ParseReceivedShares(const std::string& reply, std::vector<ReceivedShare>& shares)
{
    shares.clear();
    ReplyTree tree;
    if (!ReadReplyTree(reply, tree))
        return false;
    const ReplyTree* list = Child(tree, "arrReceivedRecords");
    if (list == nullptr)
        return false;
    for (const auto& entry : *list) {
        const ReplyTree& element = entry.second;
        // Counts the shares kept, so entries dropped for want of a reference do not use up the
        // limit.
        if (shares.size() >= kMaxReceivedShares) {
            LogPrintf("share: only the first %d received shares are listed", static_cast<int>(kMaxReceivedShares));
            break;
        }
        ReceivedShare share;
        // A flag of its own, because 0 is also the initial value of `referenceId` and could not
        // show whether one was read.
        bool referenced = false;
        for (const auto& [name, member] : element) {
            if (!member.empty())
                continue;
            const std::string& value = member.data();
            if (name == "strSenderEmail") {
                // A sender that cannot be deciphered leaves the name empty; the share is still
                // listed.
                if (const auto text = DecipherSystemText(value))
                    share.sender = Utf8ToWide(AsUtf8(UpToZero(*text).substr(0, kMaxSenderLength)));
            } else if (name == "intNumRecords") {
                // Unreadable and negative counts become 0.
                share.recordCount = std::max<std::int32_t>(0, Decimal(value).value_or(0));
            } else if (name == "strReceivedTime") {
                share.receivedTime = ReceivedTimeText(value);
            } else if (name == "intReferenceId") {
                if (const auto id = Decimal(value)) {
                    share.referenceId = *id;
                    referenced = true;
                }
            } else if (name == "strRecordsTitle") {
                // A second member of this name replaces the titles and does not add to them.
                share.titles.clear();
                const auto text = DecipherSystemText(value);
                if (!text)
                    continue;
                // Only a view into `text`, which has to outlive the loop below.
                std::string_view rest(*text);
                // The zero padding ends the last title.
                rest = rest.substr(0, rest.find_last_not_of('\0') + 1);
                // One block "A:-:B" with three zeros is trimmed to 5 characters, gives "A" at cut
                // 1, then "B" with no separator left, and ends.
                while (share.titles.size() < kMaxShareTitles) {
                    const std::size_t cut = rest.find(kTitleSeparator);
                    // std::min also deals with npos, so the last title is held to the same length
                    // as the others.
                    share.titles.push_back(AsUtf8(UpToZero(rest.substr(0, std::min(cut, kMaxShareText)))));
                    if (cut == std::string_view::npos)
                        break;
                    rest.remove_prefix(cut + kTitleSeparator.size());
                }
            }
        }
        if (share.receivedTime.empty())
            share.receivedTime = L"-";
        // Without its reference the share can be neither fetched nor removed.
        if (referenced)
            shares.push_back(std::move(share));
    }
    return !shares.empty();
}

ShareReadResult AcceptReceivedShare(std::string_view password, std::string_view reply, ReceivedItems& items)
{
    // Emptied before the first test, so every early return leaves no items of an earlier share.
    items.Clear();
    const auto key = ShareKey(password);
    if (!key)
        return ShareReadResult::WrongPassword;
    ReplyTree tree;
    if (!ReadReplyTree(reply, tree))
        return ShareReadResult::Damaged;
    const ReplyTree* details = Child(tree, "arrRecordDetails");
    // A well-formed reply without details counts as an empty share, not as a damaged one.
    if (details == nullptr)
        return ShareReadResult::Empty;
    std::vector<PendingRecord> records;
    std::vector<PendingType> types;
    try {
        // Both arrays go into local lists first, and either may be absent. A failure in the types
        // therefore discards the records too, with `items` still untouched.
        if (const ReplyTree* array = Child(*details, "arrEncRecords"))
            ReadRecords(*key, *array, records);
        if (const ReplyTree* array = Child(*details, "arrEncTypes"))
            ReadTypes(*key, *array, types);
    } catch (const ShareReadFailure& failure) {
        LogPrintf("share: the received records were refused (%s)",
                  failure.result == ShareReadResult::WrongPassword ? "wrong password" : "damaged");
        return failure.result;
    }
    if (!MakeItems(types, records, items)) {
        LogPrintf("share: the received records could not be enciphered");
        // MakeItems may have stopped halfway; the items it had already added must not reach the
        // vault.
        items.Clear();
        return ShareReadResult::Damaged;
    }
    // Counts what was kept: a share whose only record names no known type ends up Empty.
    return items.records.GetCount() + items.types.GetCount() > 0 ? ShareReadResult::Read : ShareReadResult::Empty;
}
