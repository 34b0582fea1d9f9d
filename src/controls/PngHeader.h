#pragma once

#include <string_view>

// Width and height from a PNG's signature and header chunk, read before the
// picture is decoded; false when the bytes do not start like a PNG or a side
// is 0.
bool ReadPngSize(std::string_view bytes, int& width, int& height);

// Images from outside (custom icons) are refused beyond these before they are
// decoded: an icon never needs more.
inline constexpr int kMaxImageSide = 4096;
inline constexpr std::size_t kMaxImageFileBytes = 16u << 20;
