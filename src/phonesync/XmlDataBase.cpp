/*
 * Turns a phone's XML database into category, type and record lists and writes such lists back as
 * a document, with one cipher step between item texts and attributes. Reading runs from the
 * constructor, which refuses a bad document, through EnableCipher to ReadCategories, ReadTypes and
 * ReadRecords; types come before records because a record looks up its type in the finished list.
 * ReadRecords calls ReadCustomType for a record with its own labels, which finds the definition
 * through an index built on first need. The writer mirrors this with Encode in place of Decode and
 * keeps the document in memory until Save. SeenContentOfDocument runs the whole reading path once
 * to digest what a document holds.
 */
#include "phonesync/XmlDataBase.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "exchange/TextFields.h"
#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "phonesync/PhoneDate.h"
#include "platform/FileLog.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"

namespace WP7Sync {

namespace {

// Just the byte cap comes from the program settings; the remaining limits stay as XmlReadLimits
// initialises them.
XmlReadLimits ReadLimits()
{
    XmlReadLimits limits;
    limits.maxBytes = GetProgramSettings()->phoneXmlCap;
    return limits;
}

// Lower-case digits do not count, so Decode gives an empty text for them, while XmlUid accepts
// both cases.
bool IsUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Out-of-range numbers stop at the nearest bound instead of wrapping: "3000000000" gives
// 2147483647. Text without a number gives 0.
std::int32_t Int32(std::string_view text)
{
    const auto value = XmlDecimal(text);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// strtoul's reading: a negative number wraps, one out of range saturates.
std::uint32_t Unsigned32(std::string_view text)
{
    const auto value = XmlDecimal(text);
    // The bounds are symmetric because a minus sign is applied after the digits are read: "-1"
    // passes and becomes 4294967295 in the cast below, while "4294967296" saturates to the same
    // value.
    if (value > std::int64_t{UINT32_MAX} || value < -std::int64_t{UINT32_MAX})
        return UINT32_MAX;
    return static_cast<std::uint32_t>(value);
}

// Going through the unsigned 16-bit type drops the upper half without extending the sign: -1
// becomes 65535 and 65537 becomes 1. Reader and writer both use it, so a mask has one form in
// either direction.
std::int32_t Mask16(std::int32_t mask)
{
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(mask));
}

} // namespace

// Malformed text is no error here: it gives the null UID, which callers test with UidIsZero. The
// digits are checked and raised to upper case before UidFromHex sees them, so both cases name the
// same item.
UID XmlUid(std::string_view text)
{
    if (text.size() != 16)
        return UID{};
    std::string upper(text);
    for (char& c : upper) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            return UID{};
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return UidFromHex(std::string_view(upper));
}

// An empty path leaves the reader without a document. The list methods then succeed and add
// nothing, and ReadDatabaseInfo gives default values with a result of 1.
CXMLDataBaseReader::CXMLDataBaseReader(const std::filesystem::path& path, CItemOwner& owner) : m_owner(owner)
{
    if (path.empty())
        return;
    m_document = std::make_unique<CXmlDomDocument>();
    if (m_document->OpenForReading(path, ReadLimits()) != 0)
        throw 1;
}

// There is no empty case as with the path: zero bytes hold no root element and are refused. The
// bytes need to live only during this call, since the parser works on its own copy.
CXMLDataBaseReader::CXMLDataBaseReader(XmlBytes document, CItemOwner& owner) : m_owner(owner)
{
    m_document = std::make_unique<CXmlDomDocument>();
    if (m_document->OpenForReading(document.bytes, ReadLimits()) != 0)
        throw 1;
}

CXMLDataBaseReader::~CXMLDataBaseReader() = default;

// The cipher is copied, so the caller's need not outlive the reader. The first one stays and a
// later call changes nothing; it has to come before the item lists are read, since Decode takes
// text as plain until then.
void CXMLDataBaseReader::EnableCipher(const CBlowfish& cipher)
{
    if (!m_cipher)
        m_cipher = std::make_unique<CBlowfish>(cipher);
}

std::string CXMLDataBaseReader::Decode(std::string_view attribute) const
{
    if (!m_cipher)
        return WideToAnsi(Utf8ToWide(attribute));
    // The whole text is checked before any of it is decoded, so one foreign character gives an
    // empty result rather than a partly deciphered one.
    for (const char c : attribute) {
        if (!IsUpperHex(c))
            return {};
    }
    std::vector<std::uint8_t> bytes;
    (void)HexDecodeBytes(attribute, 0, bytes);
    return m_cipher->DecryptToString(bytes.data(), bytes.size());
}

// Returns 0 only when the query itself fails. A document without a DBInfo element still gives 1,
// with the defaults set here, so a caller cannot tell from the result that the element was there.
int CXMLDataBaseReader::ReadDatabaseInfo(PhoneDbInfo& info)
{
    info = PhoneDbInfo{};
    if (!m_document)
        return 1;
    std::int32_t count = 0;
    if (m_document->SelectDbInfo(count) != 0)
        return 0;
    std::array<std::string, 8> texts;
    // With several DBInfo elements the last readable one wins, because each pass overwrites every
    // field set here, including those whose attribute is missing.
    for (std::int32_t i = 0; i < count; ++i) {
        if (m_document->XmlReadDbInfo(i, texts) != 0)
            continue;
        // The positions follow the attribute names in XmlDom.cpp; 3 and 6 are read but not used.
        // These texts bypass Decode and so read the same with or without a cipher.
        info.name = Utf8ToWide(texts[0]);
        info.version = Int32(texts[1]);
        info.checkValue.clear();
        if (!texts[2].empty())
            (void)HexDecodeBytes(texts[2], 0, info.checkValue);
        info.created = std::strtod(texts[4].c_str(), nullptr);
        info.userName = Utf8ToWide(texts[5]);
        info.userMail = Utf8ToWide(texts[7]);
    }
    return 1;
}

// Elements that cannot be read are skipped and still count as success. False means a name could
// not be stored; the categories added before that stay in the list.
bool CXMLDataBaseReader::ReadCategories(CCategoryList& categories)
{
    std::int32_t count = 0;
    if (!m_document || m_document->SelectCategories(count) != 0)
        return true;
    std::array<std::string, 2> texts;
    bool modified = false;
    bool deleted = false;
    std::int32_t time = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (m_document->XmlReadCategory(i, texts, modified, deleted, time) != 0)
            continue;
        const std::string name = Decode(texts[1]);
        // A missing name and one that Decode rejects look the same here, and either drops the
        // category. Records that refer to it keep its UID.
        if (name.empty())
            continue;
        auto category = std::make_shared<CCategoryItem>();
        if (!category->SetNameRaw(name))
            return false;
        category->SetUid(XmlUid(texts[0]));
        if (modified)
            category->SetSynced(false);
        if (deleted)
            category->SetDeleted(true);
        // Zero also stands for a missing TimeStamp, so the new item then keeps the time it was
        // made with.
        if (time != 0)
            category->SetModTime(time);
        categories.AddItem(m_owner.Adopt(std::move(category)));
    }
    return true;
}

// Works like ReadCategories, except that a type with an empty name is kept. Of the 14 texts, 0 to
// 3 are UID, name, icon and mask, and 4 to 13 the field names, so kFieldCount must not exceed 10.
bool CXMLDataBaseReader::ReadTypes(CTypesList& types)
{
    std::int32_t count = 0;
    if (!m_document || m_document->SelectTypes(count) != 0)
        return true;
    std::array<std::string, 14> texts;
    bool modified = false;
    bool deleted = false;
    std::int32_t time = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (m_document->XmlReadType(i, texts, modified, deleted, time) != 0)
            continue;
        auto type = std::make_shared<CTypeItem>();
        type->SetUid(XmlUid(texts[0]));
        if (!type->SetNameRaw(Decode(texts[1])))
            return false;
        type->SetIconId(Int32(texts[2]));
        type->SetMask(Mask16(Int32(texts[3])));
        for (int field = 0; field < CTypeItem::kFieldCount; ++field) {
            // The phone keeps field names in the ANSI code page.
            const std::string name = Decode(texts[std::size_t(4 + field)]);
            if (!name.empty() && !type->SetFieldName(field, AnsiToWide(name)))
                return false;
        }
        if (time != 0)
            type->SetModTime(time);
        if (modified)
            type->SetSynced(false);
        if (deleted)
            type->SetDeleted(true);
        types.AddItem(m_owner.Adopt(std::move(type)));
    }
    return true;
}

// The types must already be filled, or no record finds its type. The order within a record matters
// too: ChangeType supplies the type's labels first, and ReadCustomType then replaces those the
// record has of its own.
bool CXMLDataBaseReader::ReadRecords(CRecordList& records, const CTypesList& types, const CCategoryList&)
{
    std::int32_t count = 0;
    if (!m_document || m_document->SelectRecords(count) != 0)
        return true;
    std::array<std::string, 21> texts;
    bool modified = false;
    bool deleted = false;
    std::int32_t time = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (m_document->XmlReadRecord(i, texts, modified, deleted, time) != 0)
            continue;
        auto record = std::make_unique<CRecord>();
        record->SetUid(XmlUid(texts[0]));
        // Read as unsigned and then reinterpreted, so "4294967295" and "-1" both give -1. Int32
        // would clamp the first to 2147483647.
        record->SetLocalId(static_cast<std::int32_t>(Unsigned32(texts[1])));
        record->SetCategoryUid(XmlUid(texts[3]));
        const UID typeUid = XmlUid(texts[4]);
        record->SetTypeUid(typeUid);
        // An unknown type is not an error: the record keeps the type's UID as sent but gets no
        // labels or other settings from a type.
        CTypeItem* type = UidIsZero(typeUid) ? nullptr : types.FindByUID(typeUid);
        if (type != nullptr && !record->ChangeType(type))
            return false;
        for (int field = 0; field < CRecord::kFieldCount; ++field) {
            std::string value = Decode(texts[std::size_t(5 + field)]);
            // The date field is converted after deciphering, because the phone's date form exists
            // only in the plain text. WriteRecords does the reverse before Encode.
            if (field == CRecord::kDateField)
                value = PhoneDateToDesktop(value, false);
            if (!record->SetFieldValueRaw(field, value))
                return false;
        }
        if (!record->SetNotes(Decode(texts[15])))
            return false;
        // Only the number 1 turns custom fields on. The flag stays set even if ReadCustomType
        // finds no definition, in which case the type's labels remain.
        if (XmlDecimal(texts[16]) == 1) {
            record->SetHasCustomFields(true);
            if (!ReadCustomType(*record, type, texts[17]))
                return false;
        }
        // Bit 16 is the only one taken from Flags: 17 sets local-only, 15 does not. The modified
        // and deleted states come from their own attributes.
        record->SetLocalOnly((Int32(texts[18]) & 16) != 0);
        if (!record->SetAttachmentNameRaw(Decode(texts[19])) || !record->SetAttachmentKey(Decode(texts[20])))
            return false;
        if (modified)
            record->SetSynced(false);
        if (deleted)
            record->SetDeleted(true);
        if (time != 0)
            record->SetModTime(time);
        records.AddItem(m_owner.Adopt(std::move(record)));
    }
    return true;
}

// Maps each UID to its position in the custom type selection, so a record needs one lookup instead
// of a pass over the document. The positions stay valid because that selection is separate from
// the one ReadRecords walks. A failed query leaves the index unset, and the next record tries
// again. The caller has checked that a document is there.
bool CXMLDataBaseReader::IndexCustomTypes()
{
    if (m_customTypes)
        return true;
    auto index = std::make_unique<std::map<UID, std::int32_t>>();
    std::int32_t count = 0;
    if (m_document->SelectCustomTypes(count) != 0)
        return false;
    std::array<std::string, 14> texts;
    bool modified = false;
    bool deleted = false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (m_document->XmlReadCustomType(i, texts, modified, deleted) != 0)
            continue;
        const UID uid = XmlUid(texts[0]);
        if (!UidIsZero(uid))
            index->emplace(uid, i); // the first of a UID stands
    }
    m_customTypes = std::move(index);
    return true;
}

// A missing, malformed or unknown definition returns true and changes nothing; false means a label
// could not be stored. Icon and mask are replaced as soon as a definition is found, labels only
// where the definition has a non-empty one.
bool CXMLDataBaseReader::ReadCustomType(CRecord& record, const CTypeItem*, std::string_view uidText)
{
    const UID uid = XmlUid(uidText);
    if (!m_document || UidIsZero(uid) || !IndexCustomTypes())
        return true;
    const auto found = m_customTypes->find(uid);
    if (found == m_customTypes->end())
        return true; // the labels the type gave stay
    std::array<std::string, 14> texts;
    bool modified = false;
    bool deleted = false;
    if (m_document->XmlReadCustomType(found->second, texts, modified, deleted) != 0)
        return true;
    record.SetIconId(Int32(texts[2]));
    record.SetMask(Mask16(Int32(texts[3])));
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        const std::string label = Decode(texts[std::size_t(4 + i)]);
        if (!label.empty() && !record.SetCustomLabelRaw(i, label))
            return false;
    }
    return true;
}

// Without a path there is no document: the Write methods do nothing, Save gives -1 and Text is
// empty. Encode still works, and with a copy of the cipher, so the caller's may go away.
CXMLDataBaseWriter::CXMLDataBaseWriter(const std::filesystem::path& path, const CBlowfish* cipher)
{
    if (!path.empty()) {
        m_document = std::make_unique<CXmlDomDocument>();
        if (m_document->CreateForWriting(path) != 0)
            throw 1;
    }
    if (cipher != nullptr)
        m_cipher = std::make_unique<CBlowfish>(*cipher);
}

CXMLDataBaseWriter::~CXMLDataBaseWriter() = default;

// The reverse of Decode. Cipher output can hold any byte value, which an XML attribute cannot
// carry, hence the hexadecimal form.
std::string CXMLDataBaseWriter::Encode(std::string_view text) const
{
    if (!m_cipher)
        return WideToUtf8(AnsiToWide(text));
    const auto bytes = m_cipher->EncryptString(text);
    std::string out;
    HexEncodeBytes(out, bytes.data(), bytes.size(), false);
    return out;
}

// Deleted items are left out rather than marked, so the document describes live items and an
// absent one is the only sign of a deletion.
void CXMLDataBaseWriter::WriteCategories(const CCategoryList& categories)
{
    if (!m_document)
        return;
    for (auto* item : categories.Items()) {
        // The cast also gives null for a null item, so one test covers that and an item of another
        // class.
        const auto* category = dynamic_cast<const CCategoryItem*>(item);
        if (category == nullptr || category->IsDeleted())
            continue;
        (void)m_document->XmlWriteCategory(UidToHexString(category->GetUid()), Encode(category->GetName().GetRaw()),
                                           static_cast<std::uint32_t>(category->GetModTime()));
    }
}

void CXMLDataBaseWriter::WriteTypes(const CTypesList& types)
{
    if (!m_document)
        return;
    std::vector<std::wstring> names;
    std::array<std::string, 10> labels;
    for (auto* item : types.Items()) {
        if (item == nullptr || item->IsDeleted())
            continue;
        const auto* type = static_cast<const CTypeItem*>(item);
        // The labels come from the list rather than from the type item. All ten positions are read
        // below, so the call must leave at least ten entries.
        types.GetFieldLabels(type->GetUid(), names);
        for (std::size_t i = 0; i < labels.size(); ++i)
            labels[i] = Encode(WideToAnsi(names[i]));
        (void)m_document->XmlWriteType(UidToHexString(type->GetUid()), Encode(type->GetName().GetRaw()),
                                       type->GetIconId(), Mask16(type->GetMask()), labels,
                                       static_cast<std::uint32_t>(type->GetModTime()));
    }
}

void CXMLDataBaseWriter::WriteRecords(const CRecordList& records, const CTypesList& types, const CCategoryList&)
{
    if (!m_document)
        return;
    // Reused for each record, so a field that is not set on every pass would carry over from the
    // record before. That is why customTypeUid is cleared even when there are no custom fields.
    CXmlDomDocument::RecordTexts texts;
    for (auto* item : records.Items()) {
        if (item == nullptr || item->IsDeleted())
            continue;
        const auto* record = static_cast<const CRecord*>(item);
        // A type the phone does not get is written as none.
        const UID typeUid = record->GetTypeUid();
        const CTypeItem* type = UidIsZero(typeUid) ? nullptr : types.FindByUID(typeUid);
        texts.uid = UidToHexString(record->GetUid());
        texts.dUid = record->GetLocalId();
        texts.categoryUid = UidToHexString(record->GetCategoryUid());
        texts.typeUid = UidToHexString(type != nullptr ? typeUid : UID{});
        for (int i = 0; i < CRecord::kFieldCount; ++i) {
            std::string value = record->GetFieldValue(i).GetRaw();
            if (i == CRecord::kDateField)
                value = DesktopDateToPhone(value);
            texts.values[std::size_t(i)] = Encode(value);
        }
        texts.notes = Encode(record->GetNotes().GetRaw());
        // Whether the cloud has the record is the desktop's own business: the
        // phone gets the same flags whoever took the record last.
        texts.flags = static_cast<std::int32_t>(
            record->GetFlags() & ~std::uint32_t(kFlagSynced | kFlagAttachmentAwaited | kFlagPhoneSynced));
        texts.hasCustomFields = record->HasCustomFields() ? 1 : 0;
        texts.customTypeUid.clear();
        if (record->HasCustomFields()) {
            // A new UID is made on each write, so it only links this record to its CustomType
            // element within this document and must not be compared between two documents.
            texts.customTypeUid = UidToHexString(GenerateUid());
            WriteCustomType(*record, type, texts.customTypeUid);
        }
        texts.attachmentName = Encode(record->GetAttachmentName().GetRaw());
        texts.attachmentKey = Encode(record->GetAttachmentKey().GetRaw());
        texts.timeStamp = static_cast<std::uint32_t>(record->GetModTime());
        (void)m_document->XmlWriteRecord(texts);
    }
}

// Labels, icon and mask come from the record; the type gives just the name, and a record without a
// type uses the fixed one. ReadCustomType does not read that name back.
void CXMLDataBaseWriter::WriteCustomType(const CRecord& record, const CTypeItem* type, std::string_view uidText)
{
    if (!m_document || uidText.empty())
        return;
    std::array<std::string, 10> labels;
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        labels[std::size_t(i)] = Encode(record.GetFieldLabelBytes(i, true).GetRaw());
    const std::string name = type != nullptr ? type->GetName().GetRaw() : std::string("Unfiled");
    (void)m_document->XmlWriteCustomType(uidText, Encode(name), record.GetIconId(), Mask16(record.GetMask()), labels);
}

int CXMLDataBaseWriter::Save()
{
    return m_document ? m_document->Save() : -1;
}

std::string CXMLDataBaseWriter::Text() const
{
    return m_document ? m_document->SavedText() : std::string();
}

std::optional<CPhoneSeenContent::Map> SeenContentOfDocument(const std::filesystem::path& path, const CBlowfish& cipher)
{
    // The owner is declared before the lists so that it is destroyed after them, and the items
    // outlive the lists that refer to them.
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    // The reader's constructor throws an int, which a handler for std::exception would miss. A
    // failure at any step discards the whole result, so a partial map is never returned.
    try {
        CXMLDataBaseReader reader(path, owner);
        reader.EnableCipher(cipher);
        if (!reader.ReadCategories(categories) || !reader.ReadTypes(types) ||
            !reader.ReadRecords(records, types, categories))
            return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    CPhoneSeenContent::Map seen;
    // Kind and UID together form the key, so a record and a type with the same UID do not collide.
    // Within one kind a later duplicate replaces the earlier digest. Deleted items, null UIDs and
    // empty digests leave no entry.
    const auto note = [&seen](char kind, const CBaseItem& item, std::string digest) {
        if (!item.IsDeleted() && !UidIsZero(item.GetUid()) && !digest.empty())
            seen[{kind, item.GetUid()}] = std::move(digest);
    };
    for (const auto* item : records.Items())
        note('r', *item, SeenDigest(*static_cast<const CRecord*>(item)));
    for (const auto* item : categories.Items())
        note('c', *item, SeenDigest(*static_cast<const CCategoryItem*>(item)));
    for (const auto* item : types.Items())
        note('t', *item, SeenDigest(*static_cast<const CTypeItem*>(item)));
    return seen;
}

} // namespace WP7Sync
