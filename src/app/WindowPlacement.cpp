/*
 * Converts window rectangles to and from fixed little-endian bytes, whatever the byte order of the
 * machine. Both readers check the length first and then share ReadRect, which indexes without
 * checks of its own.
 */
#include "app/WindowPlacement.h"

namespace {

constexpr std::size_t kRectSize = 16;
constexpr std::size_t kPlacementSize = 44;
// The rectangle ends the record: 28 + 16 = 44.
constexpr std::size_t kNormalRectOffset = 28;

std::int32_t ReadInt32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // The lowest byte comes first: 00 04 00 00 gives 4 << 8 = 1024. Widening to unsigned before
    // the shift keeps a high fourth byte from overflowing a signed int.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

std::optional<WindowRect> ReadRect(std::span<const std::uint8_t> bytes)
{
    const WindowRect rect{ReadInt32(bytes, 0), ReadInt32(bytes, 4), ReadInt32(bytes, 8), ReadInt32(bytes, 12)};
    // A rectangle of no size is as good as none; the subtraction cannot
    // overflow in 64 bits.
    if (std::int64_t{rect.right} - rect.left <= 0 || std::int64_t{rect.bottom} - rect.top <= 0)
        return std::nullopt;
    return rect;
}

} // namespace

std::vector<std::uint8_t> PackWindowRect(const WindowRect& rect)
{
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t value : {rect.left, rect.top, rect.right, rect.bottom})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    return bytes;
}

std::optional<WindowRect> UnpackWindowRect(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != kRectSize)
        return std::nullopt;
    return ReadRect(bytes);
}

std::optional<WindowRect> DialogPlacementRect(std::span<const std::uint8_t> bytes)
{
    // A longer record is accepted, but only bytes 28 to 43 are read.
    if (bytes.size() < kPlacementSize)
        return std::nullopt;
    return ReadRect(bytes.subspan(kNormalRectOffset, kRectSize));
}
