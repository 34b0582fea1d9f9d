/*
 * Builds column tables within their limits and converts them to and from the 96-byte image.
 * ToImage and FromImage share one layout: the count in bytes 0 to 3, entry i at 4 + 6 * i, and the
 * two reserved bytes last. Both go through all 15 entries whatever the count says, so an image
 * survives reading and writing byte for byte.
 */
#include "platform/ShowColumns.h"

#include <algorithm>
#include <limits>

CShowColumns::CShowColumns(int count, std::span<const ShowColumnEntry> table)
{
    // The table size is cut to 15 before the cast to int, and a negative count becomes 0.
    const int copied = std::clamp(count, 0, static_cast<int>(std::min<std::size_t>(table.size(), kMaxColumns)));
    m_count = copied;
    std::copy_n(table.begin(), copied, m_entries.begin());
}

CShowColumns CShowColumns::Default()
{
    std::array<ShowColumnEntry, kMaxColumns> table{};
    for (int i = 0; i < kMaxColumns; ++i) {
        auto& entry = table[static_cast<std::size_t>(i)];
        entry.columnId = static_cast<std::int16_t>(i);
        entry.visible = 1;
        if (i == 0) {
            entry.width = 27;
            entry.flag = 1;
        } else if (i <= 2) {
            entry.width = 140;
        } else if (i <= 12) {
            entry.width = 85;
        } else {
            entry.width = 24;
            entry.flag = 1;
        }
    }
    return CShowColumns(kMaxColumns, table);
}

void CShowColumns::SetWidth(int index, int width)
{
    // The upper limit keeps the cast from wrapping: 40000 is stored as 32767. An index outside 0
    // to 14 makes at() throw.
    const int clamped =
        std::clamp(width, static_cast<int>(kMinWidth), static_cast<int>(std::numeric_limits<std::int16_t>::max()));
    m_entries.at(static_cast<std::size_t>(index)).width = static_cast<std::int16_t>(clamped);
}

namespace {

void Put16(CShowColumns::Image& image, std::size_t offset, std::int16_t value)
{
    // Made unsigned first so the shift works on the plain bit pattern: -2 is 0xFFFE and is stored
    // as FE, FF.
    const auto bits = static_cast<std::uint16_t>(value);
    image[offset] = static_cast<std::uint8_t>(bits & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>(bits >> 8);
}

std::int16_t Get16(const CShowColumns::Image& image, std::size_t offset)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(image[offset] | image[offset + 1] << 8));
}

} // namespace

CShowColumns::Image CShowColumns::ToImage() const
{
    Image image{};
    const auto count = static_cast<std::uint32_t>(m_count);
    for (std::size_t i = 0; i < 4; ++i)
        image[i] = static_cast<std::uint8_t>(count >> (8 * i));
    for (std::size_t i = 0; i < kMaxColumns; ++i) {
        const std::size_t at = 4 + 6 * i;
        Put16(image, at, m_entries[i].columnId);
        Put16(image, at + 2, m_entries[i].width);
        image[at + 4] = m_entries[i].visible;
        image[at + 5] = m_entries[i].flag;
    }
    // Entry 14 fills bytes 88 to 93, so the reserved pair starts at 94.
    image[94] = m_reserved[0];
    image[95] = m_reserved[1];
    return image;
}

CShowColumns CShowColumns::FromImage(const Image& image)
{
    CShowColumns columns;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < 4; ++i)
        count |= static_cast<std::uint32_t>(image[i]) << (8 * i);
    // Kept exactly as stored, without the constructor's limit, so that ToImage gives the same four
    // bytes back.
    columns.m_count = static_cast<std::int32_t>(count);
    for (std::size_t i = 0; i < kMaxColumns; ++i) {
        const std::size_t at = 4 + 6 * i;
        columns.m_entries[i] = ShowColumnEntry{Get16(image, at), Get16(image, at + 2), image[at + 4], image[at + 5]};
    }
    columns.m_reserved = {image[94], image[95]};
    return columns;
}
