#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "items/BaseItem.h"

class CCategoryItem;
class CItemArena;
class CTypeItem;

// One stored secret: ten field values under the labels of its record type (or
// its own labels), a category, notes and an optional attached file.
class CRecord : public CBaseItem {
public:
    static constexpr int kFieldCount = 10;
    static constexpr int kDateField = 9;
    static constexpr int kAttachmentKeyLength = 19;

    // Values start as the empty text and labels as the default ones; nothing is
    // enciphered until it is written.
    CRecord();
    CRecord(const CRecord& other);
    CRecord& operator=(const CRecord& other);

    void CopyFrom(const CBaseItem& other) override;
    void Assign(const CRecord& other) { CopyFrom(other); }
    int GetKind() const { return 0; }

    // Identity and links. A link to an item that a shared owner holds (every
    // item of a vault) shares it, so the type and category stay valid for as
    // long as the record does, whatever happens to the lists meanwhile; an
    // item nobody holds shared is only pointed at.
    UID GetCategoryUid() const { return m_categoryUid; }
    void SetCategoryUid(const UID& uid);
    UID GetTypeUid() const { return m_typeUid; }
    void SetTypeUid(const UID& uid);
    void SetCategoryItem(CCategoryItem* category);
    void SetTypeItem(CTypeItem* type);
    CCategoryItem* GetCategoryItem() const { return m_category.get(); }
    CTypeItem* GetTypeItem() const { return m_type.get(); }
    // Fails, changing nothing, when the labels cannot be reset.
    [[nodiscard]] bool ChangeType(CTypeItem* type);

    // Field values; index 0 is the description, 9 the date field. Indexes
    // outside 0 to 9 read as an empty buffer and write nothing (false).
    //
    // Every text setter fails without a master password and then changes
    // nothing: an edit that could not be enciphered must not look saved. The
    // setters of several texts change all of them or none.
    const UserBytes& GetFieldValue(int index) const;
    [[nodiscard]] bool SetFieldValue(int index, std::wstring_view text);
    [[nodiscard]] bool SetFieldValueRaw(int index, std::string_view text);
    void SetFieldValueBytes(int index, const Bytes& bytes);
    void GetFieldValues(std::vector<std::wstring>& values) const;
    // Takes the first ten texts; a shorter array leaves the rest unchanged.
    [[nodiscard]] bool SetFieldValues(const std::vector<std::wstring>& values);
    [[nodiscard]] bool ClearFieldValues();
    // "****" for a masked field when masking is asked for.
    std::wstring GetFieldDisplayText(int index, bool applyMask) const;

    bool HasCustomFields() const { return m_hasCustomFields; }
    void SetHasCustomFields(bool on);
    bool IsFieldMasked(int index) const;
    bool IsOwnFieldMasked(int index) const;
    std::int32_t GetMask(bool own = false) const;
    std::int32_t GetIconId(bool own = false) const;
    void SetMask(std::int32_t mask);
    void SetIconId(std::int32_t iconId);

    // With `own`, the record's own label even when it shows its type's.
    const UserBytes& GetFieldLabelBytes(int index, bool own = false) const;
    // Whether the record holds labels of its own; without, its own labels are
    // the default ones or, as loaded, those of its type.
    bool HoldsOwnLabels() const { return m_ownLabels != nullptr; }
    // Takes the ten labels of a stored row. Labels equal to what the record
    // shows without them (its type's, or the default ones) are not copied.
    void LoadLabels(const std::array<UserBytes, kFieldCount>& labels);
    void GetFieldLabels(std::vector<std::wstring>& labels) const;
    [[nodiscard]] bool SetCustomLabel(int index, std::wstring_view text);
    [[nodiscard]] bool SetCustomLabelRaw(int index, std::string_view text);
    void SetCustomLabelBytes(int index, const Bytes& bytes);
    [[nodiscard]] bool SetCustomLabels(const std::vector<std::wstring>& labels);
    [[nodiscard]] bool ResetCustomLabels();

    const UserBytes& GetNotes() const { return m_notes; }
    [[nodiscard]] bool SetNotes(std::string_view text);
    void SetNotesBytes(const Bytes& bytes);
    const UserBytes& GetAttachmentName() const { return m_attachmentName; }
    [[nodiscard]] bool SetAttachmentName(std::wstring_view text);
    [[nodiscard]] bool SetAttachmentNameRaw(std::string_view text);
    void SetAttachmentNameBytes(const Bytes& bytes);
    const UserBytes& GetAttachmentKey() const { return m_attachmentKey; }
    [[nodiscard]] bool SetAttachmentKey(std::string_view text);
    void SetAttachmentKeyBytes(const Bytes& bytes);
    bool HasAttachment() const;

    // A stored ciphertext as read: texts 0 to 9 are the field values, then
    // the attachment name, the attachment key and the notes. Nothing (or no
    // bytes) leaves the text holding nothing. A record made in `arena` keeps
    // the longer texts there; any other record copies them.
    enum StoredText : int { kAttachmentNameText = kFieldCount, kAttachmentKeyText, kNotesText, kStoredTextCount };
    void LoadStoredText(int text, const std::uint8_t* data, std::size_t length, CItemArena& arena);
    // The record's DUID in lower-case hexadecimal, then ".tfa".
    std::wstring GetAttachmentFileName() const;
    // Enciphers a copy of the file as this record's attachment.
    [[nodiscard]] bool AttachFile(const std::filesystem::path& path);
    // Deletes the attachment file and empties the name and key.
    bool RemoveAttachment();

    std::int32_t GetViewCount() const { return m_viewCount; }
    void SetViewCount(std::int32_t count) { m_viewCount = count; }
    std::int32_t GetViewedTime() const { return m_viewedTime; }
    void SetViewedTime(std::int32_t time) { m_viewedTime = time; }
    // Viewed now: the viewed time and one more view, in memory only.
    void MarkViewed();
    std::int32_t GetAddedTime() const { return m_addedTime; }
    void SetAddedTime(std::int32_t time) { m_addedTime = time; }
    // The added time from the date field, or now when it does not parse.
    void DeriveAddedTime();

    // Deleted records never match. The no-filter identifier passes everything;
    // categories 53 and 54 stand for favourites and local-only records.
    bool MatchesFilter(const UID& typeFilter, const UID& categoryFilter) const;
    // Every blank-separated word (lower case) must occur in the record's
    // lower-cased texts; no words match nothing.
    // Each search deciphers the texts it reads once; CRecordSearch serves a
    // walk over many records.
    bool MatchesSearch(std::wstring_view words) const;

private:
    using Labels = std::array<UserBytes, kFieldCount>;
    Labels& OwnLabels();
    void DropOwnLabels();
    void CopyRecord(const CRecord& other);
    // Sets each buffer whose text `text(i)` gives, all under one cipher.
    template <typename Text> bool SetTexts(std::array<UserBytes, kFieldCount>& buffers, Text text);

    std::shared_ptr<CCategoryItem> m_category;
    std::shared_ptr<CTypeItem> m_type;
    UID m_categoryUid{};
    UID m_typeUid{};
    std::int32_t m_viewCount = 0;
    std::int32_t m_ownMask = 0;
    std::int32_t m_ownIconId = -1;
    std::int32_t m_addedTime = 0;
    std::int32_t m_viewedTime = 0;
    bool m_hasCustomFields = false;
    // Own labels as loaded that equal the linked type's field names.
    bool m_labelsFromType = false;
    std::array<UserBytes, kFieldCount> m_values;
    UserBytes m_attachmentName;
    UserBytes m_attachmentKey;
    UserBytes m_notes;
    // Only records whose labels differ from what they show without them.
    std::unique_ptr<Labels> m_ownLabels;
};

// One search over many records: the words are split once, and the texts of
// categories and types are deciphered once for the whole walk. Clear texts
// are wiped when the search ends.
class CRecordSearch {
public:
    explicit CRecordSearch(std::wstring_view words);
    ~CRecordSearch();
    CRecordSearch(const CRecordSearch&) = delete;
    CRecordSearch& operator=(const CRecordSearch&) = delete;

    bool Matches(const CRecord& record);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Favourites and local-only entries of the category filter.
inline const UID kFavoritesFilterUid = MakeUidFromNumber(53);
inline const UID kLocalOnlyFilterUid = MakeUidFromNumber(54);
