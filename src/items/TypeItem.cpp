/*
 * Copies, compares and edits a record type's ten field names and its mask of hidden fields. The
 * names are held enciphered, so writing a text needs the user cipher, while comparing names or
 * copying their bytes does not. Methods that take an index check it with ValidLabelIndex before
 * touching the array or the mask.
 */
#include "items/TypeItem.h"

#include <string>

#include "items/CipherKeyStore.h"

namespace {

bool ValidLabelIndex(int index)
{
    return index >= 0 && index < CTypeItem::kFieldCount;
}

} // namespace

void CTypeItem::CopyFrom(const CBaseItem& other)
{
    CBaseItem::CopyFrom(other);
    // An item of another kind gives a null pointer here, so only the base part is copied.
    const auto* type = dynamic_cast<const CTypeItem*>(&other);
    if (type == nullptr || type == this)
        return;
    m_name.CopyFrom(type->m_name);
    m_mask = type->m_mask;
    m_iconId = type->m_iconId;
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    for (std::size_t i = 0; i < m_fieldNames.size(); ++i) {
        if (cipher)
            m_fieldNames[i].SetRaw(type->m_fieldNames[i].GetRaw(), *cipher);
        else
            m_fieldNames[i].CopyFrom(type->m_fieldNames[i]);
    }
}

const UserBytes& CTypeItem::GetFieldName(int index) const
{
    // Static, so the reference returned for an index out of range stays valid after the call.
    static const UserBytes empty;
    return ValidLabelIndex(index) ? m_fieldNames[std::size_t(index)] : empty;
}

bool CTypeItem::SetFieldName(int index, std::wstring_view name)
{
    return ValidLabelIndex(index) && m_fieldNames[std::size_t(index)].SetText(name);
}

bool CTypeItem::SetFieldNameRaw(int index, std::string_view name)
{
    return ValidLabelIndex(index) && m_fieldNames[std::size_t(index)].SetRaw(name);
}

void CTypeItem::SetFieldNameBytes(int index, const Bytes& name)
{
    if (ValidLabelIndex(index))
        m_fieldNames[std::size_t(index)].CopyFrom(name);
}

bool CTypeItem::IsFieldMasked(int index) const
{
    // The bit number is the index: a mask of 5 (binary 101) hides fields 0 and 2.
    return ValidLabelIndex(index) && ((m_mask >> index) & 1);
}

void CTypeItem::SetFieldMasked(int index, bool on)
{
    if (!ValidLabelIndex(index))
        return;
    const std::int32_t bit = std::int32_t(1) << index;
    m_mask = on ? (m_mask | bit) : (m_mask & ~bit);
}

bool CTypeItem::IsEqual(const CTypeItem& other) const
{
    if (m_name.Compare(other.m_name) != 0 || m_mask != other.m_mask || m_iconId != other.m_iconId)
        return false;
    for (int i = 0; i < kFieldCount - 1; ++i) {
        // Compares ciphertexts; an empty name on either side gives -1, so the types count as
        // different.
        if (m_fieldNames[std::size_t(i)].Compare(other.m_fieldNames[std::size_t(i)]) != 0)
            return false;
    }
    return true;
}

bool CTypeItem::SetDefaultFieldNames()
{
    // One cipher for all ten, so the names change all together or not at all.
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    if (!cipher)
        return false;
    // Indexes 0 to 8 become "Field 1" to "Field 9"; index 9 is the date field.
    for (int i = 0; i < kFieldCount - 1; ++i)
        m_fieldNames[std::size_t(i)].SetRaw("Field " + std::to_string(i + 1), *cipher);
    m_fieldNames[kFieldCount - 1].SetRaw("Date Mod", *cipher);
    return true;
}
