/*
 * Builds old-format database files in memory, so that the reader can be tested without stored
 * samples. CArchiveWriter puts out the basic pieces: little-endian numbers, counts, strings and
 * tags. BuildImage turns an ItemSpec into the item's bytes, and CLegacyFileWriter wraps them in a
 * tag and the fields that its schema calls for. WriteLegacyDatabase runs the steps in file order:
 * header, records, types, categories. Class and object indexes run on through the whole file, so
 * the order of writing decides what a reference points to.
 */
#include "storage/LegacyArchiveWriter.h"

#include <stdexcept>

#include "items/Blowfish.h"

namespace legacytest {

namespace {

// Zero bytes at the end of an image. Enciphering works on whole blocks of 8 and can leave up to 7
// bytes plain; with this tail those are filler and not text, as long as the part to encipher stays
// below 64 KB.
constexpr std::size_t kFiller = 7;

// The zero byte is the only separator, so a text with a zero inside would read back as two.
void PutText(std::vector<std::uint8_t>& image, std::string_view text)
{
    image.insert(image.end(), text.begin(), text.end());
    image.push_back(0);
}

// Overwrites two bytes that must already exist. Images keep their numbers high byte first, unlike
// the archive around them.
void PutBigEndian16(std::vector<std::uint8_t>& image, std::size_t offset, std::uint16_t value)
{
    image[offset] = std::uint8_t(value >> 8);
    image[offset + 1] = std::uint8_t(value);
}

// Schema 3 belongs to the current layout and 4 does not, so a single lower limit cannot replace
// this test.
bool IsCurrentLayout(std::uint16_t schema)
{
    return schema == 3 || schema >= 5;
}

// Matters for the old layout, where types as well as categories carry a name ahead of their texts.
bool IsCategoryClass(const std::string& name)
{
    return name == "CCategory" || name == "CCategoryItem" || name == "CTypeItem";
}

// The previous generation counted the enciphered bytes in 16 bits.
void Encipher(std::vector<std::uint8_t>& image, std::size_t start, const std::string& password)
{
    // Without a password the image stays plain. The size test also keeps the subtraction below
    // from wrapping around when the image ends before start.
    if (password.empty() || image.size() <= start)
        return;
    // The cast drops multiples of 65536 before the rounding: 65556 bytes become 20 and then 16,
    // and the rest stays plain.
    const std::uint32_t length = std::uint16_t(image.size() - start) & ~0x7u;
    const CBlowfish cipher(password);
    BlowfishCryptBufferInPlace(cipher.State(), image.data() + start, length, true);
}

} // namespace

// Low byte first: 0x1234 is written as 34 12.
void CArchiveWriter::U16(std::uint16_t value)
{
    data.push_back(std::uint8_t(value));
    data.push_back(std::uint8_t(value >> 8));
}

void CArchiveWriter::U32(std::uint32_t value)
{
    U16(std::uint16_t(value));
    U16(std::uint16_t(value >> 16));
}

// FFFF announces a 32-bit count, so 65535 itself cannot use the short form. With escaped set,
// small counts take the long form too.
void CArchiveWriter::Count(std::uint32_t count, bool escaped)
{
    if (count < 0xFFFF && !escaped) {
        U16(std::uint16_t(count));
    } else {
        U16(0xFFFF);
        U32(count);
    }
}

// A wide string has FF and FFFE ahead of its normal length. A form other than Shortest is used as
// asked, so the caller must see that the length fits: Word would cut 70000 to 4464.
void CArchiveWriter::Length(std::uint32_t length, LengthForm form, bool wide)
{
    if (wide) {
        U8(0xFF);
        U16(0xFFFE);
    }
    // Each form gives up the values that introduce another one. 254 is written as FE and 255 as FF
    // FF 00. As a word, 65534 would look like the wide mark, so it goes out in 32 bits.
    if (form == LengthForm::Shortest)
        form = length < 0xFF ? LengthForm::Shortest : length < 0xFFFE ? LengthForm::Word : LengthForm::DWord;
    if (form == LengthForm::Shortest) {
        U8(std::uint8_t(length));
        return;
    }
    U8(0xFF);
    if (form == LengthForm::Word) {
        U16(std::uint16_t(length));
        return;
    }
    U16(0xFFFF);
    U32(length);
}

void CArchiveWriter::String(std::string_view ansi, LengthForm form)
{
    Length(std::uint32_t(ansi.size()), form, false);
    Raw(ansi);
}

void CArchiveWriter::WideString(std::u16string_view text, LengthForm form)
{
    // Counts 16-bit units and not characters, so a surrogate pair counts as two.
    Length(std::uint32_t(text.size()), form, true);
    for (const char16_t unit : text)
        U16(unit);
}

// The class takes an index of its own, which is returned for later class tags. The tag also opens
// an object, and the caller has to draw that object's index with NextObjectIndex.
std::uint32_t CArchiveWriter::NewClassTag(std::string_view name, std::uint16_t schema)
{
    U16(0xFFFF);
    U16(schema);
    U16(std::uint16_t(name.size()));
    Raw(name);
    return m_nextIndex++;
}

void CArchiveWriter::ClassTag(std::uint32_t classIndex, bool big)
{
    // 0x7FFF with the top bit set would be FFFF, the tag of a new class, so numbers from there on
    // need the 32-bit form.
    if (big || classIndex >= 0x7FFF) {
        U16(0x7FFF);
        U32(0x80000000u | classIndex);
    } else {
        U16(std::uint16_t(0x8000 | classIndex));
    }
}

void CArchiveWriter::ObjectTag(std::uint32_t objectIndex, bool big)
{
    // 7FFF is the mark of the 32-bit form and cannot be a short object number. The top bit stays
    // clear in both forms, which tells an object from a class.
    if (big || objectIndex >= 0x7FFF) {
        U16(0x7FFF);
        U32(objectIndex);
    } else {
        U16(std::uint16_t(objectIndex));
    }
}

std::uint16_t ReferenceCheckWord(const std::vector<std::uint8_t>& image)
{
    std::uint16_t crc = 1259;
    // An image of 7 bytes or fewer has nothing to cover, and the start value comes back unchanged.
    const std::size_t covered = image.size() > kFiller ? image.size() - kFiller : 0;
    for (std::size_t i = 0; i < covered; ++i) {
        // The word itself is stored in the first two bytes. Counting them as zero gives the same
        // result before and after it is put there.
        const std::uint8_t byte = i < 2 ? 0 : image[i];
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (crc & 0x8000) != 0;
            const bool in = ((byte >> bit) & 1) != 0;
            crc = std::uint16_t(crc << 1);
            // The bit shifted out is compared with the incoming one, highest bit first, and the
            // polynomial goes in only when they differ.
            if (top != in)
                crc ^= 0x1021;
        }
    }
    return crc;
}

std::vector<std::uint8_t> BuildImage(const ItemSpec& item, std::uint16_t objectSchema, std::uint16_t fileSchema)
{
    std::vector<std::uint8_t> image;
    // A ready-made image replaces the built one, but in the current layout its first two bytes are
    // still overwritten with the check word below.
    if (item.image) {
        image = *item.image;
    } else if (IsCurrentLayout(objectSchema)) {
        // The head has the check word at 0, the identifier from 2 and the numbers of the class
        // from 10 on. Texts start at 22, where enciphering starts too, so the head stays plain.
        image.assign(22, 0);
        std::copy(item.identifier.bytes.begin(), item.identifier.bytes.end(), image.begin() + 2);
        if (item.className == "CTypeItem") {
            PutBigEndian16(image, 10, item.icon);
            PutBigEndian16(image, 12, item.mask);
            PutText(image, item.name);
            for (const auto& text : item.texts)
                PutText(image, text);
        } else if (item.className == "CCategoryItem") {
            PutText(image, item.name);
        } else if (item.className == "CRecord") {
            std::copy(item.categoryIdentifier.bytes.begin(), item.categoryIdentifier.bytes.end(), image.begin() + 10);
            PutBigEndian16(image, 18, item.icon);
            PutBigEndian16(image, 20, item.mask);
            for (const auto& text : item.texts)
                PutText(image, text);
            PutText(image, item.notes);
            // This goes by the schema of the file, not of the object. Texts are known by position
            // alone, so these three move the labels back by three places.
            if (fileSchema >= 7) {
                PutText(image, item.viewCount);
                PutText(image, item.attachmentName);
                PutText(image, item.attachmentKey);
            }
            if (item.labels)
                for (const auto& label : *item.labels)
                    PutText(image, label);
        }
        image.insert(image.end(), kFiller, 0);
    } else {
        // Schema 4 has a head of six bytes, and WriteItem enciphers from byte 6 to match.
        const std::size_t bodyStart = objectSchema == 4 ? 6 : 4;
        image.assign(bodyStart, 0);
        PutBigEndian16(image, 0, item.oldNumber);
        // One byte holds the icon here, so only its low eight bits are kept.
        image[2] = std::uint8_t(item.icon);
        if (IsCategoryClass(item.className))
            PutText(image, item.name);
        for (const auto& text : item.texts)
            PutText(image, text);
        if (item.className == "CRecord")
            PutText(image, item.notes);
        image.insert(image.end(), kFiller, 0);
    }
    // Comes last because the word covers the finished bytes, which are still plain at this point.
    if (IsCurrentLayout(objectSchema) && image.size() >= 2) {
        std::uint16_t check = ReferenceCheckWord(image);
        // XOR with a nonzero value always changes the word, so a spoiled one cannot match by
        // chance.
        if (item.spoilCheckWord)
            check ^= 0x5A5A;
        PutBigEndian16(image, 0, check);
    }
    return image;
}

CLegacyFileWriter::CLegacyFileWriter(const FileSpec& spec) : m_spec(spec) {}

void CLegacyFileWriter::Header()
{
    m_archive.Raw(std::vector<std::uint8_t>(m_spec.checkValue.begin(), m_spec.checkValue.end()));
    m_archive.U32(m_spec.valueA);
    m_archive.U16(m_spec.schema);
    if (m_spec.schema >= 5)
        m_archive.WideString(m_spec.headerText);
    m_archive.U16(m_spec.wordB);
    m_archive.U32(m_spec.valueC);
    m_archive.U32(m_spec.valueD);
}

void CLegacyFileWriter::WriteItem(const ItemSpec& item)
{
    std::uint16_t schema = item.schema;
    // A class states its schema once, with its first item. Later items of that class are written
    // with the same schema, and their own schema value is ignored.
    if (auto known = m_classes.find(item.className); known != m_classes.end()) {
        m_archive.ClassTag(known->second.first);
        schema = known->second.second;
    } else {
        m_classes[item.className] = {m_archive.NewClassTag(item.className, schema), schema};
    }
    // The number is not needed here, but drawing it keeps the counter right: the first class is 1,
    // its first item 2, and a new class straight after it 3.
    m_archive.NextObjectIndex();

    std::vector<std::uint8_t> image = BuildImage(item, schema, m_spec.schema);
    if (IsCurrentLayout(schema)) {
        Encipher(image, 22, m_spec.password);
        // BuildImage made the word over the plain bytes; here it is made again over the enciphered
        // ones. The head is not enciphered, so the word can be replaced in place.
        if (m_spec.checkWordOverStoredBytes && image.size() >= 2)
            PutBigEndian16(image, 0, std::uint16_t(ReferenceCheckWord(image) ^ (item.spoilCheckWord ? 0x5A5A : 0)));
    } else if (schema == 4) {
        // Old-layout schemas below 4 are written plain even if a password is set.
        Encipher(image, 6, m_spec.password);
    }

    // A spec can declare a length that does not match the bytes that follow.
    m_archive.U32(item.declaredImageLength.value_or(std::uint32_t(image.size())));
    m_archive.Raw(image);
    m_archive.U32(item.localId);
    // The fields from here on carry no marks, so one written under the wrong schema would shift
    // everything after it.
    if (schema >= 6) {
        m_archive.Raw(std::vector<std::uint8_t>(item.ownIdentifier.bytes.begin(), item.ownIdentifier.bytes.end()));
        m_archive.U32(std::uint32_t(item.modTime));
    }
    m_archive.U16(item.modified);
    m_archive.U16(item.deleted);
    if (schema < 3)
        m_archive.U16(item.oldWord);
    m_archive.U16(item.synced);
    m_archive.U32(item.valueA);
    m_archive.U32(item.valueB);
    if (schema >= 8) {
        m_archive.WideString(item.textA);
        m_archive.WideString(item.textB);
        m_archive.U32(item.valueC);
        m_archive.U16(item.wordD);
    }
    if (schema >= 9) {
        m_archive.U32(item.valueE);
        m_archive.U16(item.options);
    }
    if (item.className == "CTypeItem") {
        // A column layout: 15 columns, each number, width 100, shown.
        m_archive.U32(15);
        // Each column takes six bytes, so with the count before and the word after the layout is 4
        // + 15 * 6 + 2 = 96 bytes long.
        for (std::uint16_t column = 0; column < 15; ++column) {
            m_archive.U16(column);
            m_archive.U16(100);
            m_archive.U8(1);
            m_archive.U8(0);
        }
        m_archive.U16(0);
    }
}

void CLegacyFileWriter::List(const std::vector<Entry>& entries)
{
    // Null entries and references count as well as items.
    m_archive.Count(std::uint32_t(entries.size()));
    for (const Entry& entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::Item:
            WriteItem(entry.item);
            break;
        case Entry::Kind::Null:
            m_archive.NullTag();
            break;
        case Entry::Kind::Reference:
            // Writes a tag alone and draws no index. To be valid, the number must belong to an
            // item written earlier in the file.
            m_archive.ObjectTag(entry.reference);
            break;
        }
    }
}

std::vector<std::uint8_t> WriteLegacyDatabase(const FileSpec& spec)
{
    CLegacyFileWriter writer(spec);
    writer.Header();
    writer.List(spec.records);
    writer.List(spec.types);
    if (spec.schema >= 5)
        writer.List(spec.categories);
    return writer.Take();
}

UID TestUid(std::uint8_t seed)
{
    UID uid;
    // 17 is odd, so two different seeds give different values in every byte. Seed 1 starts with
    // 18, 21, 24.
    for (std::size_t i = 0; i < uid.bytes.size(); ++i)
        uid.bytes[i] = std::uint8_t(seed * 17 + i * 3 + 1);
    return uid;
}

ItemSpec SampleCategory(std::string name, std::uint16_t schema)
{
    ItemSpec item;
    item.className = "CCategoryItem";
    item.schema = schema;
    // The length has to be read before name is moved from. Names of equal length get the same
    // identifier; Personal gives seed 48.
    item.identifier = TestUid(std::uint8_t(name.size() + 40));
    item.name = std::move(name);
    item.localId = 7;
    item.modTime = 1300000000;
    return item;
}

ItemSpec SampleType(std::string name, std::uint16_t schema)
{
    ItemSpec item;
    item.className = "CTypeItem";
    item.schema = schema;
    // The offset of 80 in place of 40 keeps a type and a category with names of equal length
    // apart. Here too the length is read before the move.
    item.identifier = TestUid(std::uint8_t(name.size() + 80));
    item.icon = 5;
    item.mask = 0x0004;
    item.name = std::move(name);
    // E9 is a single byte, the accented e of Windows-1252, and not valid UTF-8 on its own.
    item.texts = {"Site", "User", "Password", "", "Caf\xE9", "Six", "Seven", "Eight", "Nine", "Date"};
    item.localId = 9;
    item.modTime = 1300000100;
    return item;
}

ItemSpec SampleRecord(std::string description, std::uint16_t schema)
{
    ItemSpec item;
    item.className = "CRecord";
    item.schema = schema;
    item.identifier = TestUid(1);
    item.categoryIdentifier = TestUid(2);
    item.icon = 12;
    item.mask = 0x0104;
    // The third text is split in two because c is a hex digit: written together, the escape would
    // read on as 80c, which is too large for a char.
    item.texts = {description,
                  "alice",
                  "s\x80"
                  "cret",
                  "",
                  "",
                  "",
                  "",
                  "",
                  "",
                  "January 02, 2009"};
    item.notes = "line one\nline two";
    item.viewCount = "42";
    item.attachmentName = "scan.pdf";
    item.attachmentKey = "k3y";
    item.labels = std::vector<std::string>{"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10"};
    item.localId = 0x00C0FFEE;
    item.ownIdentifier = TestUid(3);
    item.modTime = 1300000200;
    item.modified = 1;
    item.synced = 1;
    item.valueA = 1;
    return item;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> LegacyFuzzSeeds()
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
    auto add = [&](std::string name, FileSpec spec) { seeds.emplace_back(std::move(name), WriteLegacyDatabase(spec)); };

    // These three use the current layout. 9 writes all the later fields, 7 lacks those that start
    // at 8 and 9, and 5 also lacks the own identifier and the time.
    for (const std::uint16_t schema : {9, 7, 5}) {
        FileSpec spec;
        spec.schema = schema;
        spec.password = kFuzzPassword;
        spec.headerText = u"header";
        ItemSpec type = SampleType("Web Logins", schema);
        ItemSpec record = SampleRecord("Bank", schema);
        // Below schema 6 the items get six texts instead of ten. SampleRecord always sets labels,
        // so the optional can be used without a test.
        if (schema < 6) {
            type.texts.resize(6);
            record.texts.resize(6);
            record.labels->resize(6);
        }
        spec.types = {Item(type), NullEntry()};
        spec.records = {Item(record), NullEntry()};
        spec.categories = {Item(SampleCategory("Personal", schema))};
        add("schema" + std::to_string(schema) + ".tdb", spec);
    }
    {
        FileSpec spec;
        // Old layout with enciphering from byte 6; a file of this schema has no category list.
        spec.schema = 4;
        spec.password = kFuzzPassword;
        ItemSpec type = SampleType("Cards", 4);
        type.oldNumber = 3;
        type.texts.resize(6);
        ItemSpec record = SampleRecord("Visa", 4);
        record.oldNumber = 3;
        record.texts.resize(6);
        spec.types = {Item(type)};
        spec.records = {Item(record)};
        add("schema4.tdb", spec);
    }
    {
        FileSpec spec;
        spec.schema = 2;
        ItemSpec type = SampleType("Notes", 2);
        type.oldNumber = 2;
        type.texts.resize(6);
        ItemSpec record = SampleRecord("Old", 2);
        record.texts.resize(6);
        spec.types = {Item(type)};
        spec.records = {Item(record)};
        add("schema2.tdb", spec);
    }
    {
        // A record list that names its first record again.
        FileSpec spec;
        spec.password = kFuzzPassword;
        // The record comes first in the file, so its class took index 1 and the record itself
        // index 2.
        spec.records = {Item(SampleRecord("Twice")), Reference(2)};
        add("reference.tdb", spec);
    }
    return seeds;
}

} // namespace legacytest
