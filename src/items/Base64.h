#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Standard base64 (A-Z, a-z, 0-9, "+", "/"), "=" padding, no line breaks.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t count);
inline std::string Base64Encode(std::string_view bytes)
{
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// The same text as Base64Encode, built with a table into a result sized once.
std::string Base64EncodeBytes(const std::uint8_t* bytes, std::size_t count);

// Decodes from the start of the text up to the first "=", the first character
// outside the alphabet (white space and line breaks included) or the end. A
// last group of k < 4 characters gives k - 1 bytes; a single one gives none.
// The result may hold zero bytes. Never fails.
std::string Base64Decode(std::string_view text);

// Standard Base64 with "=" padding, nothing else; "" is the empty text.
[[nodiscard]] bool DecodeBase64Strict(std::string_view text, std::string& bytes);

// A letter, a digit (ASCII only, as in the C locale), "+" or "/".
bool IsBase64Char(char c);
