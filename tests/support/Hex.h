#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::vector<std::uint8_t> FromHex(std::string_view hex);
std::string ToHex(const std::uint8_t* data, std::size_t length);
inline std::string ToHex(const std::vector<std::uint8_t>& data)
{
    return ToHex(data.data(), data.size());
}
// Bytes from a seeded generator, so a failing case can be repeated.
std::vector<std::uint8_t> SeededBytes(std::uint32_t seed, std::size_t length);
