/*
 * Copies and compares categories; the name is taken over only when the source is itself a
 * category.
 */
#include "items/CategoryItem.h"

void CCategoryItem::CopyFrom(const CBaseItem& other)
{
    CBaseItem::CopyFrom(other);
    if (const auto* category = dynamic_cast<const CCategoryItem*>(&other))
        m_name.CopyFrom(category->m_name);
}

bool CCategoryItem::IsEqual(const CCategoryItem& other) const
{
    return CompareNoCaseAscii(m_name.GetRaw(), other.m_name.GetRaw()) == 0;
}
