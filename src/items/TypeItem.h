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
    // made after a change of master password reads under the new one.
    void CopyFrom(const CBaseItem& other) override;
    void Assign(const CTypeItem& other) { CopyFrom(other); }
    // Compares name, mask, icon and field names 1 to 9 exactly; the date
    // field's name does not count.
    bool IsEqual(const CTypeItem& other) const;
    int GetKind() const override { return 1; }

    const UserBytes& GetFieldName(int index) const { return m_fieldNames[std::size_t(index)]; }
    void SetFieldName(int index, std::wstring_view name) { (void)m_fieldNames[std::size_t(index)].SetText(name); }
    void SetFieldNameRaw(int index, std::string_view name) { (void)m_fieldNames[std::size_t(index)].SetRaw(name); }
    void SetFieldNameBytes(int index, const Bytes& name) { m_fieldNames[std::size_t(index)].CopyFrom(name); }
    void SetDefaultFieldNames();

    std::int32_t GetMask() const { return m_mask; }
    void SetMask(std::int32_t mask) { m_mask = mask; }
    bool IsFieldMasked(int index) const { return (m_mask >> index) & 1; }
    void SetFieldMasked(int index, bool on)
    {
        const std::int32_t bit = std::int32_t(1) << index;
        m_mask = on ? (m_mask | bit) : (m_mask & ~bit);
    }
    std::int32_t GetIconId() const { return m_iconId; }
    void SetIconId(std::int32_t iconId) { m_iconId = iconId; }

private:
    std::int32_t m_mask = 0;
    std::int32_t m_iconId = -1;
    std::array<UserBytes, kFieldCount> m_fieldNames;
};
