/*
 * Turns hex text into bytes and back, and makes repeatable test bytes.
 */
#include "support/Hex.h"

#include <random>
#include <stdexcept>

std::vector<std::uint8_t> FromHex(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    std::vector<std::uint8_t> out;
    // Digits are taken in pairs, so an odd last one is left out unchecked: "ABC" gives the one
    // byte 0xAB.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::uint8_t(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // The high half comes first, as FromHex reads it: 0x3F gives "3F".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::vector<std::uint8_t> SeededBytes(std::uint32_t seed, std::size_t length)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes with every
    // library.
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(length);
    for (auto& b : out)
        b = std::uint8_t(gen());
    return out;
}
