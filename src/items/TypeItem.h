#pragma once

#include <array>

#include "items/BaseItem.h"

// A record type: ten named fields (the tenth holds a date), a mask of fields
// hidden on screen and an icon.
class CTypeItem : public CExBaseItem {
public:
    static constexpr int kFieldCount = 10;

    CTypeItem() = default;
    CTypeItem(const CTypeItem& other) : CExBaseItem() { CopyFrom(other); }
    CTypeItem& operator=(const CTypeItem& other)
    {
        CopyFrom(other);
        return *this;
    }

    // Field names are re-enciphered with the current user cipher, so a copy
    // made after a change of master password reads under the new one; without
    // a master password their ciphertexts are copied as they are.
    void CopyFrom(const CBaseItem& other) override;
    void Assign(const CTypeItem& other) { CopyFrom(other); }
    // Compares name, mask, icon and field names 1 to 9 exactly; the date
    // field's name does not count.
    bool IsEqual(const CTypeItem& other) const;
    int GetKind() const override { return 1; }

    // Indexes outside 0 to 9 read as an empty buffer and write nothing. The
    // text setters fail (and change nothing) without a master password.
    const UserBytes& GetFieldName(int index) const;
    [[nodiscard]] bool SetFieldName(int index, std::wstring_view name);
    [[nodiscard]] bool SetFieldNameRaw(int index, std::string_view name);
    void SetFieldNameBytes(int index, const Bytes& name);
    [[nodiscard]] bool SetDefaultFieldNames();

    std::int32_t GetMask() const { return m_mask; }
    void SetMask(std::int32_t mask) { m_mask = mask; }
    // False for an index outside 0 to 9; setting one outside changes nothing.
    bool IsFieldMasked(int index) const;
    void SetFieldMasked(int index, bool on);
    std::int32_t GetIconId() const { return m_iconId; }
    void SetIconId(std::int32_t iconId) { m_iconId = iconId; }

private:
    std::int32_t m_mask = 0;
    std::int32_t m_iconId = -1;
    std::array<UserBytes, kFieldCount> m_fieldNames;
};
