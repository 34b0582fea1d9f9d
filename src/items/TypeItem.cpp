#include "items/TypeItem.h"

#include <string>

void CTypeItem::CopyFrom(const CBaseItem& other)
{
    CBaseItem::CopyFrom(other);
    const auto* type = dynamic_cast<const CTypeItem*>(&other);
    if (type == nullptr || type == this)
        return;
    m_name.CopyFrom(type->m_name);
    m_mask = type->m_mask;
    m_iconId = type->m_iconId;
    for (int i = 0; i < kFieldCount; ++i)
        SetFieldNameRaw(i, type->GetFieldName(i).GetRaw());
}

bool CTypeItem::IsEqual(const CTypeItem& other) const
{
    if (m_name.Compare(other.m_name) != 0 || m_mask != other.m_mask || m_iconId != other.m_iconId)
        return false;
    for (int i = 0; i < kFieldCount - 1; ++i) {
        if (m_fieldNames[std::size_t(i)].Compare(other.m_fieldNames[std::size_t(i)]) != 0)
            return false;
    }
    return true;
}

void CTypeItem::SetDefaultFieldNames()
{
    for (int i = 0; i < kFieldCount - 1; ++i)
        SetFieldNameRaw(i, "Field " + std::to_string(i + 1));
    SetFieldNameRaw(kFieldCount - 1, "Date Mod");
}
