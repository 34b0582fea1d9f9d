#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "items/Uid.h"

class CBlowfish;

namespace TWKDB7 {

class CLegacyArchive;
class CImageCursor;

// The item classes as the file names them, in the order of ItemClass.
enum class ItemClass { BaseItem, Category, CategoryItem, TypeItem, Record };
inline constexpr const char* kItemClassNames[] = {"CBaseItem", "CCategory", "CCategoryItem", "CTypeItem", "CRecord"};

// Item kinds as the previous generation numbered them.
constexpr int kKindRecord = 0;
constexpr int kKindType = 1;
constexpr int kKindCategory = 2;
constexpr int kKindOther = -1;

constexpr int kTextCount = 10;
constexpr std::uint16_t kDefaultIconNumber = 24;
// Size of a record type's column layout in the file; it is read and dropped.
constexpr std::size_t kColumnLayoutBytes = 96;

// Whether an image's check word matched its content.
enum class CheckWordState { NotChecked, Valid, Invalid };

// What decoding an image needs to know besides the image.
struct ImageContext {
    int fileSchema = 9;
    int textCount = kTextCount;        // 10 from file schema 6 on, 6 before
    const CBlowfish* cipher = nullptr; // null: images are taken as stored
};

// Common part of every item of the previous generation. Read-only once loaded.
class CBaseItem {
public:
    explicit CBaseItem(std::int32_t buildTime);
    virtual ~CBaseItem();
    CBaseItem(const CBaseItem&) = delete;
    CBaseItem& operator=(const CBaseItem&) = delete;

    virtual ItemClass GetClass() const { return ItemClass::BaseItem; }
    virtual int GetKind() const { return kKindOther; }

    const UID& GetIdentifier() const { return m_identifier; }
    // A record's own identifier is a field of its own; other items answer
    // their identifier.
    virtual const UID& GetOwnIdentifier() const { return m_identifier; }
    std::uint32_t GetLocalId() const { return m_localId; }
    const std::string& GetText(int index) const { return m_texts.at(std::size_t(index)); }
    std::uint16_t GetMask() const { return m_mask; }
    std::uint16_t GetIconNumber() const { return m_iconNumber; }
    bool IsModified() const { return m_modified; }
    bool IsDeleted() const { return m_deleted; }
    bool IsSyncedMarker() const { return m_synced; }
    std::uint16_t GetCheckWord() const { return m_checkWord; }
    CheckWordState GetCheckWordState() const { return m_checkWordState; }
    std::uint32_t GetValueA() const { return m_valueA; }
    std::uint32_t GetValueB() const { return m_valueB; }
    const std::wstring& GetTextA() const { return m_textA; }
    const std::wstring& GetTextB() const { return m_textB; }
    std::uint32_t GetValueC() const { return m_valueC; }
    std::uint16_t GetWordD() const { return m_wordD; }
    std::uint32_t GetValueE() const { return m_valueE; }
    std::uint16_t GetOptions() const { return m_options; }
    bool IsLocalOnly() const { return (m_options & 0x10) != 0; }
    // The image as read, deciphered.
    const std::vector<std::uint8_t>& GetImage() const { return m_image; }
    std::int32_t GetModTime() const { return m_modTime; }

    virtual std::string GetName() const { return {}; }

    // Reads the item's data as stored with object schema `objectSchema`; false
    // when the archive failed (its error says why).
    [[nodiscard]] bool Serialize(CLegacyArchive& archive, int objectSchema);
    // Deciphers the image in place and takes the fields it holds. The check
    // word is taken first, whatever the layout; it is verified only in the
    // current layout, the one layout that carries it.
    void DecodeImage(int objectSchema, const ImageContext& context);

protected:
    virtual void TakeOwnIdentifier(const UID&) {}
    virtual bool SerializeTail(CLegacyArchive&) { return true; }

    // Each class takes its part of the current layout's head and body.
    virtual void DecodeCurrentLayout(const ImageContext& context);
    // `bodyStart` is 4 in the old layout and 6 in the intermediate one.
    virtual void DecodeEarlyLayout(const ImageContext& context, std::size_t bodyStart, bool oldLayout);

    void TakeBaseFieldsFrom(const CBaseItem& other);

    std::array<std::string, kTextCount> m_texts;
    std::uint16_t m_mask = 0;
    UID m_identifier;
    std::uint16_t m_iconNumber = kDefaultIconNumber;
    bool m_modified = false;
    bool m_deleted = false;
    std::uint32_t m_localId = 0;
    std::uint16_t m_checkWord = 0;
    CheckWordState m_checkWordState = CheckWordState::NotChecked;
    bool m_synced = false;
    std::uint32_t m_valueA = 0;
    std::uint32_t m_valueB = 0;
    std::wstring m_textA;
    std::wstring m_textB;
    std::uint32_t m_valueC = 0;
    std::uint16_t m_wordD = 0;
    std::uint32_t m_valueE = 0;
    std::uint16_t m_options = 0;
    std::vector<std::uint8_t> m_image;
    std::int32_t m_modTime = 0;
};

class CCategory : public CBaseItem {
public:
    using CBaseItem::CBaseItem;
    ~CCategory() override;
    ItemClass GetClass() const override { return ItemClass::Category; }
    std::string GetName() const override { return m_name; }

protected:
    void DecodeCurrentLayout(const ImageContext& context) override;
    void DecodeEarlyLayout(const ImageContext& context, std::size_t bodyStart, bool oldLayout) override;

    std::string m_name;
};

class CCategoryItem : public CCategory {
public:
    using CCategory::CCategory;
    ItemClass GetClass() const override { return ItemClass::CategoryItem; }
    int GetKind() const override { return kKindCategory; }

protected:
    void DecodeCurrentLayout(const ImageContext& context) override;
};

class CTypeItem : public CCategory {
public:
    using CCategory::CCategory;
    ItemClass GetClass() const override { return ItemClass::TypeItem; }
    int GetKind() const override { return kKindType; }

    // The stored field name i (0 to 9), or "Field <i+1>" when it is empty.
    std::string GetFieldName(int index) const;

    // A type of the oldest files: only the base fields and the name survive;
    // field names stay empty.
    void RebuildFrom(const CBaseItem& old);

protected:
    bool SerializeTail(CLegacyArchive& archive) override;
    void DecodeCurrentLayout(const ImageContext& context) override;
};

class CRecord : public CBaseItem {
public:
    using CBaseItem::CBaseItem;
    ~CRecord() override;
    ItemClass GetClass() const override { return ItemClass::Record; }
    int GetKind() const override { return kKindRecord; }

    // The identifier of the record's type (null when it names none).
    const UID& GetTypeIdentifier() const { return m_identifier; }
    const UID& GetOwnIdentifier() const override { return m_ownIdentifier; }
    // False when the file carried no own identifier (schema 5 and below); the
    // reader then gives it one from its generator, if it has one.
    bool HasOwnIdentifierFromFile() const { return m_ownIdentifierFromFile; }
    const UID& GetCategoryIdentifier() const { return m_categoryIdentifier; }
    const std::string& GetFieldValue(int index) const { return GetText(index); }
    const std::string& GetCustomLabel(int index) const { return m_labels.at(std::size_t(index)); }
    const std::string& GetNotes() const { return m_notes; }
    std::int32_t GetViewCount() const { return m_viewCount; }
    const std::string& GetAttachmentName() const { return m_attachmentName; }
    const std::string& GetAttachmentKey() const { return m_attachmentKey; }

    void SetOwnIdentifier(const UID& uid, bool fromFile)
    {
        m_ownIdentifier = uid;
        m_ownIdentifierFromFile = fromFile;
    }

protected:
    void TakeOwnIdentifier(const UID& uid) override { SetOwnIdentifier(uid, true); }
    void DecodeCurrentLayout(const ImageContext& context) override;
    void DecodeEarlyLayout(const ImageContext& context, std::size_t bodyStart, bool oldLayout) override;

private:
    void DecodeNotes(CImageCursor& cursor);

    std::string m_notes;
    UID m_categoryIdentifier;
    std::array<std::string, kTextCount> m_labels;
    UID m_ownIdentifier;
    bool m_ownIdentifierFromFile = false;
    std::int32_t m_viewCount = 0;
    std::string m_attachmentName;
    std::string m_attachmentKey;
};

// The lists hand out items in file order (records) or name order (types,
// categories). They do not own their items: the database object does, so an
// item that the file names twice is still destroyed once.
class CObjectList {
public:
    using value_type = const CBaseItem*;
    std::size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    // Null for an empty slot of the records list.
    const CBaseItem* GetAt(std::size_t index) const { return m_items.at(index); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    void Add(const CBaseItem* item) { m_items.push_back(item); }
    void RemoveAll() { m_items.clear(); }
    std::vector<const CBaseItem*>& Items() { return m_items; }

private:
    std::vector<const CBaseItem*> m_items;
};

class CUniqueList : public CObjectList {};
class CRecordList : public CObjectList {};
class CTypesList : public CUniqueList {};
class CCategoryList : public CUniqueList {};

} // namespace TWKDB7
