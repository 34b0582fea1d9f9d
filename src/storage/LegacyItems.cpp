/*
 * Turns one archived object into an item and wipes its texts and image when the item dies.
 * Serialize reads the fields in stored order and copies the image; DecodeImage then picks the
 * layout by object schema, deciphers if there is a key, and calls the decoding methods that the
 * item classes override. DecodeImage must run once and after Serialize, because it deciphers
 * m_image in place and a second pass would garble it.
 */
#include "storage/LegacyItems.h"

#include <algorithm>
#include <cstring>

#include "items/Blowfish.h"
#include "platform/SecureMemory.h"
#include "storage/LegacyArchive.h"
#include "storage/LegacyImage.h"

namespace TWKDB7 {

namespace {

constexpr const char* kDateModName = "Date Mod";

// Bytes past the end of the image read as zero, so a short image gives an identifier that is
// partly or wholly zero.
UID UidAt(const CImageCursor& cursor, std::size_t offset)
{
    UID uid;
    for (std::size_t i = 0; i < uid.bytes.size(); ++i)
        uid.bytes[i] = cursor.ByteAt(offset + i);
    return uid;
}

void WipeTexts(std::array<std::string, kTextCount>& texts)
{
    for (auto& text : texts)
        SecureClear(text);
}

} // namespace

CBaseItem::CBaseItem(std::int32_t buildTime) : m_modTime(buildTime) {}

CBaseItem::~CBaseItem()
{
    // The images and texts are deciphered secrets.
    WipeTexts(m_texts);
    SecureZero(m_image.data(), m_image.size());
}

// Each field must be consumed even if its value is of no use, or the next object starts at the
// wrong byte. On false the item is left half filled, and the caller gives up the whole load.
bool CBaseItem::Serialize(CLegacyArchive& archive, int objectSchema)
{
    std::uint32_t imageLength = 0;
    std::span<const std::uint8_t> image;
    if (!archive.ReadU32(imageLength) || !archive.ReadView(imageLength, image))
        return false;
    // The view lies in the archive's read-only data, while deciphering changes the bytes, so the
    // item needs its own copy.
    m_image.assign(image.begin(), image.end());

    if (!archive.ReadU32(m_localId))
        return false;
    // Earlier objects keep the build time given to the constructor and have no own identifier.
    if (objectSchema >= 6) {
        UID uid;
        if (!archive.ReadFixed(uid.bytes) || !archive.ReadI32(m_modTime))
            return false;
        TakeOwnIdentifier(uid);
    }
    std::uint16_t modified = 0;
    std::uint16_t deleted = 0;
    std::uint16_t synced = 0;
    if (!archive.ReadU16(modified) || !archive.ReadU16(deleted))
        return false;
    // Objects before schema 3 have two more bytes here; without the skip every later field would
    // be off by two.
    if (objectSchema < 3 && !archive.Skip(2))
        return false;
    if (!archive.ReadU16(synced) || !archive.ReadU32(m_valueA) || !archive.ReadU32(m_valueB))
        return false;
    m_modified = modified != 0;
    m_deleted = deleted != 0;
    // Unlike the two flags above, only the exact value 1 counts as set.
    m_synced = synced == 1;
    if (objectSchema >= 8) {
        if (!archive.ReadString(m_textA) || !archive.ReadString(m_textB) || !archive.ReadU32(m_valueC) ||
            !archive.ReadU16(m_wordD))
            return false;
    }
    if (objectSchema >= 9) {
        if (!archive.ReadU32(m_valueE) || !archive.ReadU16(m_options))
            return false;
    }
    // Lets a class consume what it stores behind the common fields, so that the archive stands at
    // the next entry afterwards.
    return SerializeTail(archive);
}

void CBaseItem::DecodeImage(int objectSchema, const ImageContext& context)
{
    m_checkWord = CImageCursor(m_image).BigEndian16At(0);
    // The body starts at byte 4 up to schema 2 and is never deciphered; in schema 4 it starts at
    // byte 6. Schema 3 and those from 5 on use the current layout.
    if (objectSchema <= 2) {
        DecodeEarlyLayout(context, 4, true);
        return;
    }
    if (objectSchema == 4) {
        if (context.cipher)
            DecipherImage(m_image, kIntermediateLayoutCipherStart, *context.cipher);
        DecodeEarlyLayout(context, 6, false);
        return;
    }
    // Whether the old writer took the word over the bytes before or after
    // encipherment is not known: either one matching is enough.
    bool valid = ComputeImageCheckWord(m_image) == m_checkWord;
    // DecipherImage stands in the condition so that it runs even when the stored bytes already
    // matched; the second check is needed only if it changed something.
    if (context.cipher && DecipherImage(m_image, kCurrentLayoutCipherStart, *context.cipher) > 0)
        valid = valid || ComputeImageCheckWord(m_image) == m_checkWord;
    m_checkWordState = valid ? CheckWordState::Valid : CheckWordState::Invalid;
    DecodeCurrentLayout(context);
}

void CBaseItem::DecodeCurrentLayout(const ImageContext&)
{
    m_identifier = UidAt(CImageCursor(m_image), 2);
}

// In these layouts the first two bytes are the number the identifier is made from, not a check
// word, so no check word state is set.
void CBaseItem::DecodeEarlyLayout(const ImageContext&, std::size_t, bool)
{
    const CImageCursor cursor(m_image);
    MakeUidFromNumber(m_identifier, cursor.BigEndian16At(0));
    m_iconNumber = cursor.ByteAt(2);
}

void CBaseItem::TakeBaseFieldsFrom(const CBaseItem& other)
{
    m_identifier = other.m_identifier;
    m_localId = other.m_localId;
    m_modified = other.m_modified;
    m_deleted = other.m_deleted;
    m_synced = other.m_synced;
    m_mask = other.m_mask;
    m_iconNumber = other.m_iconNumber;
    m_checkWord = other.m_checkWord;
    m_checkWordState = other.m_checkWordState;
    m_image = other.m_image;
    // A time of zero or less counts as missing, and the item keeps its build time.
    if (other.m_modTime > 0)
        m_modTime = other.m_modTime;
}

CCategory::~CCategory()
{
    SecureClear(m_name);
}

void CCategory::DecodeCurrentLayout(const ImageContext& context)
{
    // A plain CCategory takes nothing from the body.
    CBaseItem::DecodeCurrentLayout(context);
}

void CCategory::DecodeEarlyLayout(const ImageContext& context, std::size_t bodyStart, bool oldLayout)
{
    CBaseItem::DecodeEarlyLayout(context, bodyStart, oldLayout);
    CImageCursor cursor(m_image, bodyStart);
    m_name = cursor.ReadText();
}

void CCategoryItem::DecodeCurrentLayout(const ImageContext& context)
{
    CBaseItem::DecodeCurrentLayout(context);
    CImageCursor cursor(m_image, kCurrentLayoutCipherStart);
    m_name = cursor.ReadText();
}

bool CTypeItem::SerializeTail(CLegacyArchive& archive)
{
    // The column layout of the record list; nothing of it is carried over.
    return archive.Skip(kColumnLayoutBytes);
}

void CTypeItem::DecodeCurrentLayout(const ImageContext& context)
{
    CBaseItem::DecodeCurrentLayout(context);
    CImageCursor cursor(m_image, kCurrentLayoutCipherStart);
    // The icon and the mask lie before offset 22, where encipherment starts, so they read the same
    // with a wrong key. ByteAt offsets count from the start of the image and do not move the
    // cursor.
    m_iconNumber = cursor.BigEndian16At(10);
    m_mask = cursor.BigEndian16At(12);
    m_name = cursor.ReadText();
    for (int i = 0; i < context.textCount; ++i)
        m_texts[std::size_t(i)] = cursor.ReadText();
    // With six texts only entries 0 to 5 come from the image, so the name of the modification date
    // is supplied here.
    if (context.textCount == 6)
        m_texts[9] = kDateModName;
}

// The index counts from zero but the shown number from one: an empty entry 0 gives "Field 1".
std::string CTypeItem::GetFieldName(int index) const
{
    const std::string& stored = GetText(index);
    if (!stored.empty())
        return stored;
    return "Field " + std::to_string(index + 1);
}

// The field texts are not taken over, only the base fields and the name.
void CTypeItem::RebuildFrom(const CBaseItem& old)
{
    TakeBaseFieldsFrom(old);
    m_name = old.GetName();
}

CRecord::~CRecord()
{
    SecureClear(m_notes);
    WipeTexts(m_labels);
    SecureClear(m_attachmentName);
    SecureClear(m_attachmentKey);
}

void CRecord::DecodeNotes(CImageCursor& cursor)
{
    std::string stored = cursor.ReadText();
    m_notes = NotesFromImage(stored);
    // NotesFromImage made a second copy, so this one has to be wiped here; the destructor reaches
    // only m_notes.
    SecureClear(stored);
}

void CRecord::DecodeCurrentLayout(const ImageContext& context)
{
    CBaseItem::DecodeCurrentLayout(context);
    CImageCursor cursor(m_image, kCurrentLayoutCipherStart);
    m_categoryIdentifier = UidAt(cursor, 10);
    m_iconNumber = cursor.BigEndian16At(18);
    m_mask = cursor.BigEndian16At(20);
    for (int i = 0; i < context.textCount; ++i)
        m_texts[std::size_t(i)] = cursor.ReadText();
    DecodeNotes(cursor);
    // Goes by the schema of the file, not of the object. The texts are read strictly in sequence,
    // so leaving one out would shift all that follow.
    if (context.fileSchema >= 7) {
        m_viewCount = ParseLegacyNumber(cursor.ReadText());
        m_attachmentName = cursor.ReadText();
        m_attachmentKey = cursor.ReadText();
    }
    // Labels are optional. In an image of 60 bytes they are read only if the cursor stands before
    // offset 53, since the last 7 bytes are filler.
    if (cursor.HasBytesBeforeFiller()) {
        for (int i = 0; i < context.textCount; ++i)
            m_labels[std::size_t(i)] = cursor.ReadText();
        if (context.textCount == 6)
            m_labels[9] = kDateModName;
    }
}

void CRecord::DecodeEarlyLayout(const ImageContext& context, std::size_t bodyStart, bool oldLayout)
{
    // The oldest records keep nothing of their image.
    if (oldLayout)
        return;
    CBaseItem::DecodeEarlyLayout(context, bodyStart, oldLayout);
    CImageCursor cursor(m_image, bodyStart);
    // The texts are passed over only to reach the notes behind them; they are not kept.
    cursor.SkipTexts(context.textCount);
    DecodeNotes(cursor);
}

} // namespace TWKDB7
