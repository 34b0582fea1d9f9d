/*
 * Copies an item's identity, guards its merge state and stamps its time, and compares names
 * without regard to ASCII case.
 */
#include "items/BaseItem.h"

#include "platform/Clock.h"

void CBaseItem::CopyFrom(const CBaseItem& other)
{
    m_uid = other.m_uid;
    m_localId = other.m_localId;
    m_flags = other.m_flags;
    m_modTime = other.m_modTime;
}

void CBaseItem::SetMergeState(std::int32_t state)
{
    if (m_mergeState != kStickyMergeState)
        m_mergeState = state;
}

// Letters fold to lower case before the unsigned comparison, so _ (95) sorts before Z (folded to
// 122). When one text is a prefix of the other, the shorter comes first: ab before ABC.
int CompareNoCaseAscii(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::int32_t CBaseItem::Touch()
{
    m_modTime = static_cast<std::int32_t>(NowSeconds());
    return m_modTime;
}
