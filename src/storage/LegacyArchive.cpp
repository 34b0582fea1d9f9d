/*
 * Decodes numbers, strings and object entries from a span of bytes while one offset moves forward.
 * Reads check their length first, and the first failure is kept, which makes later reads fail too.
 * Classes and objects are numbered together in a slot table in the order they are met, and later
 * tags refer back to those numbers. For a new object, ReadObjectEntry reserves an index and the
 * caller then passes its own handle to BindObject, before a later tag refers to that object.
 */
#include "storage/LegacyArchive.h"

#include <algorithm>

#include "platform/TextConversion.h"

namespace TWKDB7 {

namespace {

// A 16-bit tag holds the class bit on top and an index in the low 15 bits. The value 0x7FFF
// instead announces a 32-bit tag, with its class bit on top, for larger indexes.
constexpr std::uint16_t kNullTag = 0;
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000u;
// The class library keeps class names in a 64-character buffer.
constexpr std::uint16_t kMaxClassNameLength = 64;

} // namespace

CLegacyArchive::CLegacyArchive(std::span<const std::uint8_t> data, std::vector<std::string> knownClasses)
    : m_data(data), m_knownClasses(std::move(knownClasses))
{
    // Takes up index 0, so the first class or object read receives 1 and the numbering agrees with
    // the tags, where 0 means null.
    m_slots.push_back({Slot::Kind::Object, 0, 0});
}

bool CLegacyArchive::Fail(ArchiveError error)
{
    if (m_error == ArchiveError::None) {
        m_error = error;
        // The offset is behind whatever was already read: for a bad count it points just after the
        // count field.
        m_failureOffset = m_offset;
    }
    return false;
}

bool CLegacyArchive::Need(std::size_t length)
{
    if (!Ok())
        return false;
    // Compared with what is left, not as offset plus length, since that sum could wrap around for
    // a huge length.
    if (length > Remaining())
        return Fail(ArchiveError::Truncated);
    return true;
}

bool CLegacyArchive::ReadU8(std::uint8_t& value)
{
    if (!Need(1))
        return false;
    value = m_data[m_offset++];
    return true;
}

bool CLegacyArchive::ReadU16(std::uint16_t& value)
{
    if (!Need(2))
        return false;
    // Low byte first: the bytes 34 12 give 0x1234.
    value = std::uint16_t(m_data[m_offset] | (m_data[m_offset + 1] << 8));
    m_offset += 2;
    return true;
}

bool CLegacyArchive::ReadU32(std::uint32_t& value)
{
    if (!Need(4))
        return false;
    const std::uint8_t* p = m_data.data() + m_offset;
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    value =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    m_offset += 4;
    return true;
}

bool CLegacyArchive::ReadI32(std::int32_t& value)
{
    std::uint32_t raw = 0;
    if (!ReadU32(raw))
        return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool CLegacyArchive::ReadFixed(std::span<std::uint8_t> out)
{
    if (!Need(out.size()))
        return false;
    std::copy_n(m_data.begin() + std::ptrdiff_t(m_offset), out.size(), out.begin());
    m_offset += out.size();
    return true;
}

bool CLegacyArchive::ReadView(std::size_t length, std::span<const std::uint8_t>& view)
{
    if (!Ok())
        return false;
    // A length taken from the file that runs past its end is a bad length,
    // not a short read: nothing is allocated for it.
    if (length > Remaining())
        return Fail(ArchiveError::BadLength);
    view = m_data.subspan(m_offset, length);
    m_offset += length;
    return true;
}

bool CLegacyArchive::Skip(std::size_t length)
{
    if (!Need(length))
        return false;
    m_offset += length;
    return true;
}

bool CLegacyArchive::ReadCount(std::uint32_t& count, std::size_t minEntryBytes)
{
    std::uint16_t shortCount = 0;
    if (!ReadU16(shortCount))
        return false;
    if (shortCount != 0xFFFF) {
        count = shortCount;
    } else if (!ReadU32(count)) {
        return false;
    }
    // Dividing avoids the overflow that count times size could cause. With 100 bytes left and
    // entries of at least 8, a count of 12 passes and 13 fails. A minimum of 0 turns the check
    // off.
    if (minEntryBytes > 0 && count > Remaining() / minEntryBytes)
        return Fail(ArchiveError::BadLength);
    return true;
}

// Reads a length of 1, 2 or 4 bytes, where an all-ones value leads to the next larger form. The
// byte 05 means 5, FF 2C 01 means 300, and FF FE FF 03 means 3 characters of 16 bits.
bool CLegacyArchive::ReadStringLength(std::uint32_t& length, bool& wide)
{
    wide = false;
    std::uint8_t byteLength = 0;
    if (!ReadU8(byteLength))
        return false;
    if (byteLength < 0xFF) {
        length = byteLength;
        return true;
    }
    std::uint16_t wordLength = 0;
    if (!ReadU16(wordLength))
        return false;
    if (wordLength == 0xFFFE) {
        // 16-bit characters follow; the length starts over in the same form.
        wide = true;
        if (!ReadU8(byteLength))
            return false;
        if (byteLength < 0xFF) {
            length = byteLength;
            return true;
        }
        if (!ReadU16(wordLength))
            return false;
    }
    if (wordLength < 0xFFFF) {
        length = wordLength;
        return true;
    }
    if (!ReadU32(length))
        return false;
    // The all-ones value would escape to a 64-bit length, which no file of a
    // 32-bit program can carry.
    if (length == 0xFFFFFFFFu)
        return Fail(ArchiveError::BadLength);
    return true;
}

bool CLegacyArchive::ReadString(std::wstring& text)
{
    std::uint32_t length = 0;
    bool wide = false;
    if (!ReadStringLength(length, wide))
        return false;
    // The stored length counts characters, so a wide string of 3 takes 6 bytes. ReadView checks
    // this size before the buffer for the units is allocated.
    const std::size_t byteCount = std::size_t(length) * (wide ? 2 : 1);
    std::span<const std::uint8_t> bytes;
    if (!ReadView(byteCount, bytes))
        return false;
    if (!wide) {
        text = AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;
    }
    std::u16string units(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
        units[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    text = Utf16ToWide(units);
    return true;
}

bool CLegacyArchive::ReadNewClass(std::size_t& classId, std::uint16_t& schema)
{
    std::uint16_t nameLength = 0;
    if (!ReadU16(schema) || !ReadU16(nameLength))
        return false;
    // Checked before the name is read, so an overlong name is reported as BadClassName even when
    // it also runs past the end.
    if (nameLength >= kMaxClassNameLength)
        return Fail(ArchiveError::BadClassName);
    std::span<const std::uint8_t> name;
    if (!ReadView(nameLength, name))
        return false;
    const std::string_view nameText(reinterpret_cast<const char*>(name.data()), name.size());
    const auto known = std::find(m_knownClasses.begin(), m_knownClasses.end(), nameText);
    if (known == m_knownClasses.end())
        return Fail(ArchiveError::UnknownClass);
    // The id is the position in the caller's list, so the order of that list gives the ids their
    // meaning.
    classId = std::size_t(known - m_knownClasses.begin());
    return true;
}

bool CLegacyArchive::ReadObjectEntry(ObjectEntry& entry)
{
    entry = ObjectEntry{};
    std::uint16_t tag = 0;
    if (!ReadU16(tag))
        return false;
    std::uint32_t objectTag = 0;
    if (tag == kBigObjectTag) {
        if (!ReadU32(objectTag))
            return false;
    } else {
        // Moves the class bit from bit 15 to bit 31, so both tag sizes are handled alike below:
        // 0x8003 becomes 0x80000003, and 0x0005 stays 5.
        objectTag = (std::uint32_t(tag & kClassTag) << 16) | (tag & ~kClassTag);
    }

    if (!(objectTag & kBigClassTag)) {
        // A reference to an object read before, or the null object.
        if (objectTag == kNullTag) {
            entry.kind = EntryKind::Null;
            return true;
        }
        // Besides an index out of range, this rejects one that names a class or an object not yet
        // bound.
        if (objectTag >= m_slots.size() || m_slots[objectTag].kind != Slot::Kind::Object)
            return Fail(ArchiveError::BadIndex);
        entry.kind = EntryKind::Existing;
        entry.object = m_slots[objectTag].value;
        return true;
    }

    if (tag == kNewClassTag) {
        std::size_t classId = 0;
        std::uint16_t schema = 0;
        if (!ReadNewClass(classId, schema))
            return false;
        // The class takes its index before the object does. In a new archive the first class gets
        // 1 and its object 2; a second object of that class has the tag 0x8001 and gets 3.
        m_slots.push_back({Slot::Kind::Class, classId, schema});
        entry.classId = classId;
        entry.schema = schema;
    } else {
        const std::uint32_t classIndex = objectTag & ~kBigClassTag;
        if (classIndex == 0 || classIndex >= m_slots.size() || m_slots[classIndex].kind != Slot::Kind::Class)
            return Fail(ArchiveError::BadIndex);
        entry.classId = m_slots[classIndex].value;
        entry.schema = m_slots[classIndex].schema;
    }
    entry.kind = EntryKind::NewObject;
    entry.index = static_cast<std::uint32_t>(m_slots.size());
    // Reserved before the caller reads the object's contents, so objects nested in it receive the
    // higher indexes.
    m_slots.push_back({Slot::Kind::PendingObject, 0, 0});
    return true;
}

void CLegacyArchive::BindObject(std::uint32_t index, std::size_t object)
{
    // Only a pending slot can be bound. Index 0, an unknown index, a class or an object already
    // bound is ignored without an error.
    if (index > 0 && index < m_slots.size() && m_slots[index].kind == Slot::Kind::PendingObject) {
        m_slots[index].kind = Slot::Kind::Object;
        m_slots[index].value = object;
    }
}

std::wstring Utf16ToWide(std::u16string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair, 10 bits from each half: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            const char32_t code = 0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            if constexpr (sizeof(wchar_t) >= 4) {
                out.push_back(wchar_t(code));
            } else {
                // With a 16-bit wchar_t the pair is kept as two units.
                out.push_back(wchar_t(unit));
                out.push_back(wchar_t(text[i + 1]));
            }
            // The low half has been used up; without this step it would be read again as a lone
            // surrogate.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back(wchar_t(0xFFFD));
        } else {
            out.push_back(wchar_t(unit));
        }
    }
    return out;
}

} // namespace TWKDB7
