/*
 * Turns bytes into base64 text and back, through one alphabet and a reverse table derived from it
 * at compile time. The two encoders differ only in how they build the string, by appending or by
 * filling it in place. Base64Decode takes whatever valid prefix it finds, and DecodeBase64Strict
 * builds on it, with checks before and a re-encoding after.
 */
#include "items/Base64.h"

#include "platform/ProcessConstants.h"

#include <array>

namespace {

constexpr std::string_view kBase64Alphabet = g_strBase64Alphabet;
// Every 6-bit index from 0 to 63 must hit a character, and the table loop reads exactly 64.
static_assert(kBase64Alphabet.size() == 64);

// Value of each byte in the alphabet, or -1.
constexpr std::array<std::int8_t, 256> MakeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    for (std::size_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr std::array<std::int8_t, 256> kDecodeTable = MakeDecodeTable();

} // namespace

bool IsBase64Char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
}

std::string Base64Encode(const std::uint8_t* bytes, std::size_t count)
{
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Packs 24 bits and cuts them into four 6-bit indexes: 4D 61 6E gives 19, 22, 5 and 46,
        // the text TWFu. The top one needs no mask, as nothing lies above bit 23.
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kBase64Alphabet[group >> 18];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += kBase64Alphabet[(group >> 6) & 63];
        out += kBase64Alphabet[group & 63];
    }
    if (i < count) {
        const bool two = count - i == 2;
        // A lone byte 4D gives indexes 19 and 16 and the text TQ==; two bytes give three
        // characters and one equals sign.
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | (two ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        out += kBase64Alphabet[group >> 18];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += two ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64EncodeBytes(const std::uint8_t* bytes, std::size_t count)
{
    std::string out((count + 2) / 3 * 4, '\0');
    char* p = out.data();
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3, p += 4) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        p[0] = kBase64Alphabet[group >> 18];
        p[1] = kBase64Alphabet[(group >> 12) & 63];
        p[2] = kBase64Alphabet[(group >> 6) & 63];
        p[3] = kBase64Alphabet[group & 63];
    }
    if (i < count) {
        const bool two = count - i == 2;
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | (two ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        p[0] = kBase64Alphabet[group >> 18];
        p[1] = kBase64Alphabet[(group >> 12) & 63];
        p[2] = two ? kBase64Alphabet[(group >> 6) & 63] : '=';
        p[3] = '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text)
{
    std::size_t valid = 0;
    while (valid < text.size() && kDecodeTable[static_cast<unsigned char>(text[valid])] >= 0)
        ++valid;

    std::string out;
    // The 2 covers a leftover group: 7 characters give 3 + 2 = 5 bytes.
    out.reserve(valid / 4 * 3 + 2);
    auto value = [&](std::size_t i) { return std::uint32_t(kDecodeTable[static_cast<unsigned char>(text[i])]); };
    std::size_t i = 0;
    for (; i + 4 <= valid; i += 4) {
        const std::uint32_t group = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
        // The conversion to char keeps the low 8 bits only, so no mask is needed.
        out += char(group >> 16);
        out += char(group >> 8);
        out += char(group);
    }
    // A leftover of k characters carries k - 1 whole bytes; a single one, none.
    const std::size_t left = valid - i;
    if (left >= 2) {
        std::uint32_t group = value(i) << 18 | value(i + 1) << 12;
        if (left == 3)
            group |= value(i + 2) << 6;
        out += char(group >> 16);
        if (left == 3)
            out += char(group >> 8);
    }
    return out;
}

bool DecodeBase64Strict(std::string_view text, std::string& bytes)
{
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    // Counts two signs at most; a third is then refused by the loop below, as IsBase64Char rejects
    // it.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (std::size_t i = 0; i + padding < text.size(); ++i)
        if (!IsBase64Char(text[i]))
            return false;
    // Overwritten even when the comparison below refuses the text. TR== decodes to the same byte
    // 4D as TQ==, but it encodes back to TQ== and so fails.
    bytes = Base64Decode(text);
    // The unused bits of the last group must be zero, so each text has one
    // reading only.
    return Base64Encode(bytes) == text;
}
