#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "items/ItemLists.h"
#include "items/Uid.h"
#include "phonesync/PhoneDb.h"
#include "phonesync/XmlDom.h"

class CBlowfish;
class CItemOwner;
class CRecord;
class CRecordList;
class CTypeItem;

// Reads a phone's database into fresh lists.
class IDataBaseReader {
public:
    virtual ~IDataBaseReader() = default;
    // 1 success, 0 failure.
    virtual int ReadDatabaseInfo(PhoneDbInfo& info) = 0;
    // False when the items could not be stored (no master password).
    [[nodiscard]] virtual bool ReadTypes(CTypesList& types) = 0;
    [[nodiscard]] virtual bool ReadCategories(CCategoryList& categories) = 0;
    [[nodiscard]] virtual bool ReadRecords(CRecordList& records, const CTypesList& types,
                                           const CCategoryList& categories) = 0;
    [[nodiscard]] virtual bool ReadCustomType(CRecord& record, const CTypeItem* type, std::string_view uidText) = 0;
    virtual void OnDesktopTypes(CTypesList& types, CRecordList& records) = 0;
    virtual void OnSpareHook(CBaseList& list) = 0;
    virtual void OnDesktopCategories(CCategoryList& categories) = 0;
    virtual void OnDesktopRecords(CRecordList& records) = 0;
    virtual void OnPhoneTypes(CTypesList& types) = 0;
    virtual void OnPhoneCategories(CCategoryList& categories) = 0;
    virtual void OnPhoneRecords(CRecordList& records) = 0;
};

// Writes the phone's lists into a document for the phone.
class IDataBaseWriter {
public:
    virtual ~IDataBaseWriter() = default;
    virtual void WriteCategories(const CCategoryList& categories) = 0;
    virtual void WriteTypes(const CTypesList& types) = 0;
    virtual void WriteRecords(const CRecordList& records, const CTypesList& types, const CCategoryList& categories) = 0;
    virtual void WriteCustomType(const CRecord& record, const CTypeItem* type, std::string_view uidText) = 0;
    // 0 success.
    virtual int Save() = 0;
};

namespace WP7Sync {

// The bytes of a document already in memory.
struct XmlBytes {
    std::string_view bytes;
};

// Reads the XML database a phone sent. The file comes from a peer that has not
// proven its password yet: it is bounded in size, element count and depth
// before anything is read, and no other file is ever opened through it.
class CXMLDataBaseReader : public IDataBaseReader {
public:
    // Throws the int 1 when the document is refused. Items made belong to `owner`.
    CXMLDataBaseReader(const std::filesystem::path& path, CItemOwner& owner);
    CXMLDataBaseReader(XmlBytes document, CItemOwner& owner);
    ~CXMLDataBaseReader() override;
    CXMLDataBaseReader(const CXMLDataBaseReader&) = delete;
    CXMLDataBaseReader& operator=(const CXMLDataBaseReader&) = delete;

    // Item texts are deciphered with the session's cipher from now on.
    void EnableCipher(const CBlowfish& cipher);

    int ReadDatabaseInfo(PhoneDbInfo& info) override;
    [[nodiscard]] bool ReadTypes(CTypesList& types) override;
    [[nodiscard]] bool ReadCategories(CCategoryList& categories) override;
    [[nodiscard]] bool ReadRecords(CRecordList& records, const CTypesList& types,
                                   const CCategoryList& categories) override;
    [[nodiscard]] bool ReadCustomType(CRecord& record, const CTypeItem* type, std::string_view uidText) override;
    void OnDesktopTypes(CTypesList&, CRecordList&) override {}
    void OnSpareHook(CBaseList&) override {}
    void OnDesktopCategories(CCategoryList&) override {}
    void OnDesktopRecords(CRecordList&) override {}
    void OnPhoneTypes(CTypesList&) override {}
    void OnPhoneCategories(CCategoryList&) override {}
    void OnPhoneRecords(CRecordList&) override {}

    // Enciphered: hexadecimal text deciphered whole; a text with any other
    // character is empty. Plain: the text in the ANSI code page.
    std::string Decode(std::string_view attribute) const;

private:
    bool IndexCustomTypes();

    std::unique_ptr<CXmlDomDocument> m_document;
    std::unique_ptr<CBlowfish> m_cipher;
    CItemOwner& m_owner;
    // Custom types by UID, the first in document order; built once.
    std::unique_ptr<std::map<UID, std::int32_t>> m_customTypes;
};

class CXMLDataBaseWriter : public IDataBaseWriter {
public:
    // Item texts are enciphered with `cipher` when one is given. Throws the
    // int 1 when the document cannot be made. Nothing touches the file
    // before Save.
    CXMLDataBaseWriter(const std::filesystem::path& path, const CBlowfish* cipher);
    ~CXMLDataBaseWriter() override;
    CXMLDataBaseWriter(const CXMLDataBaseWriter&) = delete;
    CXMLDataBaseWriter& operator=(const CXMLDataBaseWriter&) = delete;

    void WriteCategories(const CCategoryList& categories) override;
    void WriteTypes(const CTypesList& types) override;
    void WriteRecords(const CRecordList& records, const CTypesList& types, const CCategoryList& categories) override;
    void WriteCustomType(const CRecord& record, const CTypeItem* type, std::string_view uidText) override;
    // Written beside the file and renamed over it: 0, else an errno value.
    int Save() override;
    // What Save would write.
    std::string Text() const;

    std::string Encode(std::string_view text) const;

private:
    std::unique_ptr<CXmlDomDocument> m_document;
    std::unique_ptr<CBlowfish> m_cipher;
};

// Exactly 16 hexadecimal digits give the UID; any other text the null UID.
UID XmlUid(std::string_view text);

// The content notes of a document's live items as the phone sends them back
// (a text may not read back as the vault holds it); nullopt when the
// document cannot be read.
std::optional<CPhoneSeenContent::Map> SeenContentOfDocument(const std::filesystem::path& path, const CBlowfish& cipher);

} // namespace WP7Sync
