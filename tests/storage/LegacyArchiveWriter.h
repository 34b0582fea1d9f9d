#pragma once

// A small writer of the previous generation's database files, so the reader's
// tests and the fuzz corpus have fixtures of every schema.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "items/Uid.h"

namespace legacytest {

// The class library's archive primitives, written the way its writer does.
class CArchiveWriter {
public:
    enum class LengthForm { Shortest, Word, DWord };

    void U8(std::uint8_t value) { data.push_back(value); }
    void U16(std::uint16_t value);
    void U32(std::uint32_t value);
    void Raw(const std::vector<std::uint8_t>& bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }
    void Raw(std::string_view bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }
    void Count(std::uint32_t count, bool escaped = false);
    void String(std::string_view ansi, LengthForm form = LengthForm::Shortest);
    void WideString(std::u16string_view text, LengthForm form = LengthForm::Shortest);

    // Object tags. Classes and objects share one numbering from 1.
    std::uint32_t NewClassTag(std::string_view name, std::uint16_t schema);
    void ClassTag(std::uint32_t classIndex, bool big = false);
    void ObjectTag(std::uint32_t objectIndex, bool big = false);
    void NullTag() { U16(0); }
    std::uint32_t NextObjectIndex() { return m_nextIndex++; }

    std::vector<std::uint8_t> data;

private:
    void Length(std::uint32_t length, LengthForm form, bool wide);
    std::uint32_t m_nextIndex = 1;
};

struct ItemSpec {
    std::string className = "CRecord";
    std::uint16_t schema = 9;

    // Image content.
    UID identifier;         // record: its type
    UID categoryIdentifier; // records only
    std::uint16_t icon = 24;
    std::uint16_t mask = 0;
    std::uint16_t oldNumber = 0; // old and intermediate layouts: bytes 0-1
    std::string name;
    std::vector<std::string> texts; // as many as given
    std::string notes;              // as stored: LF line ends
    std::string viewCount = "0";    // records of file schema 7 and more
    std::string attachmentName;
    std::string attachmentKey;
    std::optional<std::vector<std::string>> labels;
    // Replaces the whole built image (plain text, check word still set).
    std::optional<std::vector<std::uint8_t>> image;
    bool spoilCheckWord = false;
    // Written as the image length instead of the real one.
    std::optional<std::uint32_t> declaredImageLength;

    // Item data.
    std::uint32_t localId = 0;
    UID ownIdentifier;
    std::int32_t modTime = 0;
    std::uint16_t modified = 0;
    std::uint16_t deleted = 0;
    std::uint16_t oldWord = 0;
    std::uint16_t synced = 0;
    std::uint32_t valueA = 0;
    std::uint32_t valueB = 0;
    std::u16string textA;
    std::u16string textB;
    std::uint32_t valueC = 0;
    std::uint16_t wordD = 0;
    std::uint32_t valueE = 0;
    std::uint16_t options = 0;
};

struct Entry {
    enum class Kind { Item, Null, Reference } kind = Kind::Item;
    ItemSpec item;
    std::uint32_t reference = 0;
};
inline Entry Item(ItemSpec item)
{
    return {Entry::Kind::Item, std::move(item), 0};
}
inline Entry NullEntry()
{
    return {Entry::Kind::Null, {}, 0};
}
inline Entry Reference(std::uint32_t index)
{
    return {Entry::Kind::Reference, {}, index};
}

struct FileSpec {
    std::array<std::uint8_t, 40> checkValue{};
    std::uint32_t valueA = 0;
    std::uint16_t schema = 9;
    std::u16string headerText;
    std::uint16_t wordB = 0;
    std::uint32_t valueC = 0;
    std::uint32_t valueD = 0;
    std::vector<Entry> records;
    std::vector<Entry> types;
    std::vector<Entry> categories; // written from file schema 5 on
    std::string password;          // empty: images stay in the clear
    // Check words taken over the enciphered image rather than the plain one.
    bool checkWordOverStoredBytes = false;
};

// The plain image of an item in the layout its schema selects, check word set.
std::vector<std::uint8_t> BuildImage(const ItemSpec& item, std::uint16_t objectSchema, std::uint16_t fileSchema);
// The check word by the bit-wise definition, independent of the reader's.
std::uint16_t ReferenceCheckWord(const std::vector<std::uint8_t>& image);

class CLegacyFileWriter {
public:
    explicit CLegacyFileWriter(const FileSpec& spec);
    void Header();
    void List(const std::vector<Entry>& entries);
    void WriteItem(const ItemSpec& item);
    CArchiveWriter& Archive() { return m_archive; }
    std::vector<std::uint8_t> Take() { return std::move(m_archive.data); }

private:
    const FileSpec& m_spec;
    CArchiveWriter m_archive;
    std::map<std::string, std::pair<std::uint32_t, std::uint16_t>> m_classes;
};

std::vector<std::uint8_t> WriteLegacyDatabase(const FileSpec& spec);

// Typical items of each kind, with texts in the ANSI code page.
ItemSpec SampleCategory(std::string name, std::uint16_t schema = 9);
ItemSpec SampleType(std::string name, std::uint16_t schema = 9);
ItemSpec SampleRecord(std::string description, std::uint16_t schema = 9);
UID TestUid(std::uint8_t seed);

// The fuzz corpus seeds: file name and content. Enciphered ones use this key.
inline constexpr const char* kFuzzPassword = "fuzz";
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> LegacyFuzzSeeds();

} // namespace legacytest
