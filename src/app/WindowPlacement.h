#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Window rectangles as the profile store keeps them: a rectangle is four
// little-endian 32-bit numbers (left, top, right, bottom); a dialog's stored
// placement is the 44-byte placement record, whose last four numbers are the
// dialog's normal rectangle.
struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int64_t Width() const { return std::int64_t{right} - left; }
    std::int64_t Height() const { return std::int64_t{bottom} - top; }
    bool operator==(const WindowRect&) const = default;
};

std::vector<std::uint8_t> PackWindowRect(const WindowRect& rect);
// Nothing unless exactly 16 bytes make a rectangle of positive size.
std::optional<WindowRect> UnpackWindowRect(std::span<const std::uint8_t> bytes);
// The normal rectangle of a placement record of at least 44 bytes.
std::optional<WindowRect> DialogPlacementRect(std::span<const std::uint8_t> bytes);

// The show commands stored beside the rectangle.
inline constexpr long kShowNormal = 1;
inline constexpr long kShowMaximized = 3;
