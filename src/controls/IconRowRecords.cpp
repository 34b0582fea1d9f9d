/*
 * Stores rows in a vector whose position is the row's index. Rows are only appended or all
 * cleared, so an index keeps its meaning until Clear.
 */
#include "controls/IconRowRecords.h"

namespace {

std::wstring Cut(std::wstring_view text)
{
    return std::wstring(text.substr(0, CIconRowRecords::kMaxRowText));
}

} // namespace

std::size_t CIconRowRecords::Add(std::wstring_view text, int imagePosition)
{
    m_rows.push_back({nullptr, Cut(text), imagePosition});
    return m_rows.size() - 1;
}

void CIconRowRecords::SetText(std::size_t index, std::wstring_view text)
{
    if (index < m_rows.size())
        m_rows[index].text = Cut(text);
}

void CIconRowRecords::SetObject(std::size_t index, void* object)
{
    if (index < m_rows.size())
        m_rows[index].object = object;
}

void* CIconRowRecords::GetObject(std::size_t index) const
{
    return index < m_rows.size() ? m_rows[index].object : nullptr;
}

// Add may move the rows and Clear drops them, so the pointer must not be kept across either.
const CIconRowRecords::Row* CIconRowRecords::Get(std::size_t index) const
{
    return index < m_rows.size() ? &m_rows[index] : nullptr;
}
