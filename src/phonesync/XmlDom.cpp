/*
 * Loads an XML document within fixed limits and hands out its elements by position, or builds a
 * new document in memory and saves it whole. On the reading side OpenForReading checks and parses,
 * a Select method runs a query and gives a count, and the XmlRead methods copy attributes for an
 * index below that count. A new Select on the same reading object replaces the earlier selection,
 * so custom types have a second object that shares the tree. On the writing side CreateForWriting
 * comes first, the XmlWrite methods append elements under the root, and Save writes the file.
 * Problems inside are thrown, and CXmlDomDocument turns those met while opening or creating into a
 * result of 1.
 */
#include "phonesync/XmlDom.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/FileLog.h"
#include "platform/FileOps.h"

namespace {

// The order is a contract: each name's position is the index at which callers find its text, so
// inserting or moving one shifts what XmlDataBase.cpp reads.
const char* const kDbInfoNames[] = {"DatabaseName", "DatabaseVersion", "PasswordCrib", "Password",
                                    "DateCreated",  "UserName",        "UserID",       "UserMailID"};
const char* const kCategoryNames[] = {"UID", "Name"};
// Shared by types and custom types, for reading and for writing. The ten labels start at position
// 4, which SetTypeAttributes relies on.
const char* const kTypeNames[] = {"UID",    "Name",   "IconID", "Mask",   "field1", "field2", "field3",
                                  "field4", "field5", "field6", "field7", "field8", "field9", "field10"};
// The values start at position 5 and Notes is at 15. The names must match the attributes in the
// document letter for letter, unusual spellings included, and XmlWriteRecord repeats several of
// them as literals.
const char* const kRecordNames[] = {
    "UID",     "dUID",   "PalmUID",         "CategoryUID",   "TypeUID", "value1",          "value2",
    "value3",  "value4", "value5",          "value6",        "value7",  "value8",          "value9",
    "value10", "Notes",  "hasCustomFields", "CustomTypeUID", "Flags",   "AttachementName", "AttachmentPassKey"};

// The reason goes only to the log; the caller of OpenForReading sees a plain 1 whatever the cause.
[[noreturn]] void Refuse(const char* reason)
{
    LogPrintf("A phone's XML database was refused: %s", reason);
    throw 1;
}

// Walks the tree without recursion, so nesting costs no stack.
void CheckShape(const pugi::xml_document& document, const XmlReadLimits& limits)
{
    std::size_t elements = 0;
    int depth = 0;
    pugi::xml_node node = document.first_child();
    while (node) {
        // Text and other nodes do not count as elements, but they do add to the depth below: in
        // <a><b>x</b></a> the text x is at depth 2.
        if (node.type() == pugi::node_element && ++elements > limits.maxElements)
            Refuse("too many elements");
        if (node.first_child()) {
            node = node.first_child();
            if (++depth > limits.maxDepth)
                Refuse("elements nested too deeply");
            continue;
        }
        // Climbs until an ancestor has a next sibling. In <a><b/><c/></a> the walk goes a, b, c,
        // then up through a and the document to null, which ends the outer loop; depth is negative
        // by then but no longer used.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node)
            node = node.next_sibling();
    }
}

} // namespace

// Never fails: leading spaces and one sign are accepted, reading stops at the first other
// character, and text without digits gives 0. So "12x" is 12 and a missing attribute counts as 0.
std::int64_t XmlDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // The test comes before the multiplication so that nothing overflows. With
        // 922337203685477580 read so far, a 7 still fits and gives the maximum exactly, while an 8
        // saturates; once at the maximum, further digits leave it there.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    // The value is at most the 64-bit maximum, so negating it cannot overflow. The lowest result
    // is one above the 64-bit minimum.
    return negative ? -value : value;
}

CXmlReadDocument::CXmlReadDocument(const std::filesystem::path& path, const XmlReadLimits& limits)
{
    std::error_code error;
    // Directories, pipes and devices are refused before anything is opened, since their size would
    // say nothing about how much can be read.
    if (!std::filesystem::is_regular_file(path, error))
        Refuse("no such file");
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > limits.maxBytes)
        Refuse("the file is too large");
    std::ifstream file(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The file can change after its size was taken. If it shrank the read fails, and if it grew
    // peek finds another byte; either way it is refused rather than parsed in part.
    if (!file || !file.read(bytes.data(), static_cast<std::streamsize>(size)) || file.peek() != EOF)
        Refuse("the file could not be read whole");
    Parse(bytes, limits);
}

CXmlReadDocument::CXmlReadDocument(std::string_view bytes, const XmlReadLimits& limits)
{
    if (bytes.size() > limits.maxBytes)
        Refuse("the file is too large");
    Parse(bytes, limits);
}

// Copies the pointer to the parsed tree but not the selection, so the copy starts with none and
// can run its own queries without a second parse.
CXmlReadDocument::CXmlReadDocument(const CXmlReadDocument& other) : m_document(other.m_document) {}

// The checks go from cheap to costly, and m_document is set only after the last one. An element
// with a separate end tag has two '<', hence the doubled limit with a small allowance: for
// maxElements of 100, up to 216 pass here, and CheckShape makes the exact count.
void CXmlReadDocument::Parse(std::string_view bytes, const XmlReadLimits& limits)
{
    // Every element starts with '<': a cheap bound before any tree is built.
    if (static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '<')) > limits.maxElements * 2 + 16)
        Refuse("too many elements");
    auto document = std::make_shared<pugi::xml_document>();
    // The DOCTYPE is kept as a node only to be seen: no declared entity is
    // ever expanded, and the phone app writes none, so one is refused.
    const auto result = document->load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype,
                                              pugi::encoding_auto);
    if (result.status != pugi::status_ok || !document->document_element())
        Refuse("not well-formed XML");
    for (const auto& node : document->children()) {
        if (node.type() == pugi::node_doctype)
            Refuse("a document type declaration");
    }
    // Needs the finished tree, because the count of '<' tells nothing about nesting.
    CheckShape(*document, limits);
    m_document = std::move(document);
}

// The old selection is dropped first, so after a failed query there are no elements left from the
// one before. The selection stays until the next call on this object, and indexes from an earlier
// query lose their meaning then.
int CXmlReadDocument::SelectNodes(const char* query, std::int32_t& count)
{
    m_selection = pugi::xpath_node_set();
    count = 0;
    try {
        m_selection = m_document->select_nodes(query);
    } catch (...) {
        return -1;
    }
    count = static_cast<std::int32_t>(std::min<std::size_t>(m_selection.size(), INT32_MAX));
    return 0;
}

// The range test also covers a call before any query, as the selection is empty then. On failure
// the element is a null node.
int CXmlReadDocument::GetAttributes(std::int32_t index, pugi::xml_node& element) const
{
    element = pugi::xml_node();
    if (index < 0 || static_cast<std::size_t>(index) >= m_selection.size())
        return 1;
    element = m_selection[static_cast<std::size_t>(index)].node();
    return element ? 0 : 1;
}

// The text must hold a root element, since later elements are appended to it. Default parsing
// drops a declaration in the text, so the one added here does not become a second.
CXmlWriteDocument::CXmlWriteDocument(std::string_view text)
{
    const auto result = m_document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    m_root = m_document.document_element();
    if (result.status != pugi::status_ok || !m_root)
        throw 1;
    auto declaration = m_document.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
}

// Elements are placed directly under the root in the order of the calls, with no grouping by kind.
pugi::xml_node CXmlWriteDocument::CreateElement(const char* name)
{
    return m_root.append_child(name);
}

// The view need not end in a null character, which set_value requires, so a string is made first.
// An attribute is appended without looking for one of the same name; set each name once per
// element.
void CXmlWriteDocument::SetAttribute(pugi::xml_node element, const char* name, std::string_view value)
{
    element.append_attribute(name).set_value(std::string(value).c_str());
}

// The cast picks one overload of set_value whichever built-in type std::int64_t is on the
// platform.
void CXmlWriteDocument::SetAttribute(pugi::xml_node element, const char* name, std::int64_t value)
{
    element.append_attribute(name).set_value(static_cast<long long>(value));
}

// Raw format adds no indentation or line breaks. SaveToFile uses the same text, so what SavedText
// shows is what a save at that moment would write.
std::string CXmlWriteDocument::ToText() const
{
    std::ostringstream out;
    m_document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// The mode gives read and write access to the file's owner and nobody else.
int CXmlWriteDocument::SaveToFile(const std::filesystem::path& path) const
{
    return WriteFileAtomically(path, ToText(), 0600);
}

int CXmlDomDocument::OpenForReading(const std::filesystem::path& path, const XmlReadLimits& limits)
{
    try {
        m_reading = std::make_unique<CXmlReadDocument>(path, limits);
        // The second object shares the tree but has its own selection. Without it, looking up a
        // custom type while going through the records would replace the record selection and
        // invalidate the loop's index.
        m_customTypes = std::make_unique<CXmlReadDocument>(*m_reading);
        return 0;
    } catch (...) {
        return 1;
    }
}

// The same steps for bytes in memory. When a document is refused the exception comes before the
// assignment, so m_reading stays as it was.
int CXmlDomDocument::OpenForReading(std::string_view bytes, const XmlReadLimits& limits)
{
    try {
        m_reading = std::make_unique<CXmlReadDocument>(bytes, limits);
        m_customTypes = std::make_unique<CXmlReadDocument>(*m_reading);
        return 0;
    } catch (...) {
        return 1;
    }
}

// The path is only remembered here. An empty one is accepted and the document can be built and
// read with SavedText, but Save then gives -1.
int CXmlDomDocument::CreateForWriting(const std::filesystem::path& path)
{
    try {
        m_writing = std::make_unique<CXmlWriteDocument>(kNewDocument);
        m_path = path;
        return 0;
    } catch (...) {
        return 1;
    }
}

int CXmlDomDocument::SelectDbInfo(std::int32_t& count)
{
    count = 0;
    return m_reading ? m_reading->SelectNodes("//DBInfo", count) : 1;
}

// The query matches at any depth, so the elements need not sit directly under the root.
// Categories, types, records and database info share one selection: finish reading one kind before
// selecting the next.
int CXmlDomDocument::SelectCategories(std::int32_t& count)
{
    count = 0;
    return m_reading ? m_reading->SelectNodes("//Category", count) : 1;
}

// Element names are compared whole, so CustomType elements are not among the results.
int CXmlDomDocument::SelectTypes(std::int32_t& count)
{
    count = 0;
    return m_reading ? m_reading->SelectNodes("//Type", count) : 1;
}

int CXmlDomDocument::SelectRecords(std::int32_t& count)
{
    count = 0;
    return m_reading ? m_reading->SelectNodes("//Record", count) : 1;
}

// Runs on the second object and so leaves the current selection of types or records untouched.
int CXmlDomDocument::SelectCustomTypes(std::int32_t& count)
{
    count = 0;
    return m_customTypes ? m_customTypes->SelectNodes("//CustomType", count) : 1;
}

// A missing attribute clears the text, which matters because callers reuse their strings:
// otherwise the value of the previous element would show through. The result alone tells a missing
// attribute from an empty one.
int CXmlDomDocument::ReadAttribute(pugi::xml_node element, const char* name, std::string& text)
{
    const auto attribute = element.attribute(name);
    if (!attribute) {
        text.clear();
        return 1;
    }
    text = attribute.value();
    return 0;
}

// N is deduced from both the name table and the text array, so a mismatch in length does not
// compile. Missing attributes become empty texts and are no failure; with a bad index the texts
// keep their old content.
template <std::size_t N>
int CXmlDomDocument::ReadElement(CXmlReadDocument* document, std::int32_t index, const char* const (&names)[N],
                                 std::array<std::string, N>& texts, pugi::xml_node& element)
{
    if (document == nullptr)
        return 1;
    const int result = document->GetAttributes(index, element);
    if (result != 0)
        return result;
    for (std::size_t i = 0; i < N; ++i)
        (void)ReadAttribute(element, names[i], texts[i]);
    return 0;
}

namespace {

// A missing flag reads as 0 and so as false, and so does a word such as "true", because just the
// number is looked at.
void ReadFlags(pugi::xml_node element, bool& isModified, bool& isDeleted, std::int32_t* timeStamp)
{
    std::string text;
    (void)CXmlDomDocument::ReadAttribute(element, "isModified", text);
    isModified = XmlDecimal(text) != 0;
    (void)CXmlDomDocument::ReadAttribute(element, "isDeleted", text);
    isDeleted = XmlDecimal(text) != 0;
    // The time is taken as unsigned 32-bit and stored in a signed variable: "4000000000" becomes
    // -294967296, and the writers' cast back to unsigned restores 4000000000.
    if (timeStamp != nullptr) {
        (void)CXmlDomDocument::ReadAttribute(element, "TimeStamp", text);
        *timeStamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(XmlDecimal(text)));
    }
}

} // namespace

int CXmlDomDocument::XmlReadDbInfo(std::int32_t index, std::array<std::string, 8>& texts)
{
    pugi::xml_node element;
    return ReadElement(m_reading.get(), index, kDbInfoNames, texts, element);
}

// The flags and the time are set only on success; after a failure they still hold the previous
// element's values, so callers must check the result first.
int CXmlDomDocument::XmlReadCategory(std::int32_t index, std::array<std::string, 2>& texts, bool& isModified,
                                     bool& isDeleted, std::int32_t& timeStamp)
{
    pugi::xml_node element;
    const int result = ReadElement(m_reading.get(), index, kCategoryNames, texts, element);
    if (result == 0)
        ReadFlags(element, isModified, isDeleted, &timeStamp);
    return result;
}

int CXmlDomDocument::XmlReadType(std::int32_t index, std::array<std::string, 14>& texts, bool& isModified,
                                 bool& isDeleted, std::int32_t& timeStamp)
{
    pugi::xml_node element;
    const int result = ReadElement(m_reading.get(), index, kTypeNames, texts, element);
    if (result == 0)
        ReadFlags(element, isModified, isDeleted, &timeStamp);
    return result;
}

// Reads from the second object, so the index must come from SelectCustomTypes. No time is passed
// on, since the signature has no place for one.
int CXmlDomDocument::XmlReadCustomType(std::int32_t index, std::array<std::string, 14>& texts, bool& isModified,
                                       bool& isDeleted)
{
    pugi::xml_node element;
    const int result = ReadElement(m_customTypes.get(), index, kTypeNames, texts, element);
    if (result == 0)
        ReadFlags(element, isModified, isDeleted, nullptr);
    return result;
}

int CXmlDomDocument::XmlReadRecord(std::int32_t index, std::array<std::string, 21>& texts, bool& isModified,
                                   bool& isDeleted, std::int32_t& timeStamp)
{
    pugi::xml_node element;
    const int result = ReadElement(m_reading.get(), index, kRecordNames, texts, element);
    if (result == 0)
        ReadFlags(element, isModified, isDeleted, &timeStamp);
    return result;
}

namespace {

// Name, icon, mask and ten labels: what types and custom types share.
void SetTypeAttributes(pugi::xml_node element, std::string_view uid, std::string_view name, std::int32_t iconId,
                       std::int32_t mask, const std::array<std::string, 10>& labels)
{
    CXmlWriteDocument::SetAttribute(element, "UID", uid);
    CXmlWriteDocument::SetAttribute(element, "Name", name);
    CXmlWriteDocument::SetAttribute(element, "IconID", std::int64_t{iconId});
    CXmlWriteDocument::SetAttribute(element, "Mask", std::int64_t{mask});
    // Label 0 goes to field1 at position 4 of the name table and label 9 to field10 at position
    // 13.
    for (std::size_t i = 0; i < labels.size(); ++i)
        CXmlWriteDocument::SetAttribute(element, kTypeNames[4 + i], labels[i]);
}

} // namespace

// Neither isModified nor isDeleted is written, and ReadFlags takes their absence as false, so what
// this program writes reads back as unmodified and live.
int CXmlDomDocument::XmlWriteCategory(std::string_view uid, std::string_view name, std::uint32_t timeStamp)
{
    if (!m_writing)
        return 1;
    auto element = m_writing->CreateElement("Category");
    CXmlWriteDocument::SetAttribute(element, "UID", uid);
    CXmlWriteDocument::SetAttribute(element, "Name", name);
    CXmlWriteDocument::SetAttribute(element, "TimeStamp", std::int64_t{timeStamp});
    return 0;
}

int CXmlDomDocument::XmlWriteType(std::string_view uid, std::string_view name, std::int32_t iconId, std::int32_t mask,
                                  const std::array<std::string, 10>& labels, std::uint32_t timeStamp)
{
    if (!m_writing)
        return 1;
    auto element = m_writing->CreateElement("Type");
    SetTypeAttributes(element, uid, name, iconId, mask, labels);
    // The time is widened from the unsigned type, so the attribute is never negative. It is the
    // one attribute a Type has here beyond those of a CustomType.
    CXmlWriteDocument::SetAttribute(element, "TimeStamp", std::int64_t{timeStamp});
    return 0;
}

int CXmlDomDocument::XmlWriteCustomType(std::string_view uid, std::string_view name, std::int32_t iconId,
                                        std::int32_t mask, const std::array<std::string, 10>& labels)
{
    if (!m_writing)
        return 1;
    SetTypeAttributes(m_writing->CreateElement("CustomType"), uid, name, iconId, mask, labels);
    return 0;
}

int CXmlDomDocument::XmlWriteRecord(const RecordTexts& record)
{
    if (!m_writing)
        return 1;
    auto element = m_writing->CreateElement("Record");
    using W = CXmlWriteDocument;
    W::SetAttribute(element, "UID", record.uid);
    W::SetAttribute(element, "dUID", record.dUid);
    W::SetAttribute(element, "PalmUID", std::int64_t{record.palmUid});
    W::SetAttribute(element, "CategoryUID", record.categoryUid);
    W::SetAttribute(element, "TypeUID", record.typeUid);
    // Position 5 is value1, so values[0] to values[9] land in value1 to value10, the positions
    // XmlReadRecord fills.
    for (std::size_t i = 0; i < record.values.size(); ++i)
        W::SetAttribute(element, kRecordNames[5 + i], record.values[i]);
    W::SetAttribute(element, "Notes", record.notes);
    W::SetAttribute(element, "hasCustomFields", std::int64_t{record.hasCustomFields});
    W::SetAttribute(element, "CustomTypeUID", record.customTypeUid);
    W::SetAttribute(element, "Flags", std::int64_t{record.flags});
    W::SetAttribute(element, "AttachementName", record.attachmentName);
    W::SetAttribute(element, "AttachmentPassKey", record.attachmentKey);
    W::SetAttribute(element, "TimeStamp", std::int64_t{record.timeStamp});
    return 0;
}

// Saving does not close the document: more elements can be added and a later call writes them
// along with the earlier ones. The result is -1 without a document or a path, otherwise what the
// file write returned.
int CXmlDomDocument::Save() const
{
    if (!m_writing || m_path.empty())
        return -1;
    const int result = m_writing->SaveToFile(m_path);
    if (result != 0)
        LogPrintf("The phone's XML database could not be saved (error %d)", result);
    return result;
}

// Works without a path, and an empty string means that CreateForWriting has not succeeded.
std::string CXmlDomDocument::SavedText() const
{
    return m_writing ? m_writing->ToText() : std::string();
}
