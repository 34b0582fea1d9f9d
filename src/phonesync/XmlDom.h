#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// Bounds on a phone's XML database, which arrives from a peer that has not
// proven its password yet. The document is flat (root, then items), so deep
// nesting or a huge element count is never a real phone's.
struct XmlReadLimits {
    std::uint64_t maxBytes = 64ull << 20;
    std::size_t maxElements = 1'000'000;
    int maxDepth = 8;
};

// One parsed document and the selection of its last query. Documents made
// from the same parse share it; each keeps a selection of its own.
class CXmlReadDocument {
public:
    // Throws the int 1 when the file is missing, over the limits or not
    // well-formed XML.
    CXmlReadDocument(const std::filesystem::path& path, const XmlReadLimits& limits);
    // Same, over bytes already in memory.
    CXmlReadDocument(std::string_view bytes, const XmlReadLimits& limits);
    // A second reader of the same parse, with an empty selection.
    explicit CXmlReadDocument(const CXmlReadDocument& other);
    CXmlReadDocument& operator=(const CXmlReadDocument&) = delete;

    // Replaces the selection; 0 with the element count, -1 when the query failed.
    int SelectNodes(const char* query, std::int32_t& count);
    // 0 with the element at `index` of the selection, 1 past its end.
    int GetAttributes(std::int32_t index, pugi::xml_node& element) const;

private:
    void Parse(std::string_view bytes, const XmlReadLimits& limits);

    std::shared_ptr<const pugi::xml_document> m_document;
    pugi::xpath_node_set m_selection;
};

// A document built in memory by appending elements to its root.
class CXmlWriteDocument {
public:
    // Throws the int 1 when the text is not a document with a root.
    explicit CXmlWriteDocument(std::string_view text);

    pugi::xml_node CreateElement(const char* name);
    static void SetAttribute(pugi::xml_node element, const char* name, std::string_view value);
    static void SetAttribute(pugi::xml_node element, const char* name, std::int64_t value);
    // The saved bytes: a UTF-8 declaration, no byte order mark, no indentation.
    std::string ToText() const;
    // Writes beside the file and renames over it; 0, else an errno value.
    int SaveToFile(const std::filesystem::path& path) const;

private:
    pugi::xml_document m_document;
    pugi::xml_node m_root;
};

// The C library's decimal reading: leading white space and a sign, digits up
// to the first other character, 0 without digits; saturated.
std::int64_t XmlDecimal(std::string_view text);

// The documents that a reader or a writer of the exchange document owns.
// Texts crossing this layer are UTF-8.
class CXmlDomDocument {
public:
    static constexpr const char* kNewDocument = "<Tarnwick5></Tarnwick5>";

    CXmlDomDocument() = default;
    CXmlDomDocument(const CXmlDomDocument&) = delete;
    CXmlDomDocument& operator=(const CXmlDomDocument&) = delete;

    // 0 when the file was read and parsed, 1 when it was refused.
    int OpenForReading(const std::filesystem::path& path, const XmlReadLimits& limits);
    int OpenForReading(std::string_view bytes, const XmlReadLimits& limits);
    int CreateForWriting(const std::filesystem::path& path);

    int SelectDbInfo(std::int32_t& count);
    int SelectCategories(std::int32_t& count);
    int SelectTypes(std::int32_t& count);
    int SelectRecords(std::int32_t& count);
    // On a document of its own, so a walk of the records is not disturbed.
    int SelectCustomTypes(std::int32_t& count);

    // Element readers: attribute texts in their table order; absent ones empty.
    int XmlReadDbInfo(std::int32_t index, std::array<std::string, 8>& texts);
    int XmlReadCategory(std::int32_t index, std::array<std::string, 2>& texts, bool& isModified, bool& isDeleted,
                        std::int32_t& timeStamp);
    int XmlReadType(std::int32_t index, std::array<std::string, 14>& texts, bool& isModified, bool& isDeleted,
                    std::int32_t& timeStamp);
    int XmlReadCustomType(std::int32_t index, std::array<std::string, 14>& texts, bool& isModified, bool& isDeleted);
    int XmlReadRecord(std::int32_t index, std::array<std::string, 21>& texts, bool& isModified, bool& isDeleted,
                      std::int32_t& timeStamp);
    // 0 with the attribute's text, 1 (and the empty text) when it is absent.
    static int ReadAttribute(pugi::xml_node element, const char* name, std::string& text);

    // Element writers; each appends its element to the root. 0, or 1 without
    // a writing document.
    int XmlWriteCategory(std::string_view uid, std::string_view name, std::uint32_t timeStamp);
    int XmlWriteType(std::string_view uid, std::string_view name, std::int32_t iconId, std::int32_t mask,
                     const std::array<std::string, 10>& labels, std::uint32_t timeStamp);
    int XmlWriteCustomType(std::string_view uid, std::string_view name, std::int32_t iconId, std::int32_t mask,
                           const std::array<std::string, 10>& labels);
    struct RecordTexts {
        std::string uid;
        std::int64_t dUid = 0;
        std::int32_t palmUid = 0;
        std::string categoryUid;
        std::string typeUid;
        std::array<std::string, 10> values;
        std::string notes;
        std::int32_t hasCustomFields = 0;
        std::string customTypeUid;
        std::int32_t flags = 0;
        std::string attachmentName;
        std::string attachmentKey;
        std::uint32_t timeStamp = 0;
    };
    int XmlWriteRecord(const RecordTexts& record);

    // 0, else the reason as an errno value (-1 without a writing document).
    int Save() const;
    std::string SavedText() const;

private:
    template <std::size_t N>
    int ReadElement(CXmlReadDocument* document, std::int32_t index, const char* const (&names)[N],
                    std::array<std::string, N>& texts, pugi::xml_node& element);

    std::unique_ptr<CXmlReadDocument> m_reading;
    std::unique_ptr<CXmlReadDocument> m_customTypes;
    std::unique_ptr<CXmlWriteDocument> m_writing;
    std::filesystem::path m_path;
};
