#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One keyed Blowfish state. Every ciphertext the program stores or exchanges is
// Blowfish in ECB mode with big-endian block halves, over texts padded with at
// least one zero byte to a multiple of 8.
struct BlowfishState {
    std::uint32_t P[18];
    std::uint32_t S[4][256];
};

void BlowfishInitKey(BlowfishState& state, const std::uint8_t* key, std::size_t keyLength);
void BlowfishEncryptBlock(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right);
void BlowfishDecryptBlock(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right);

// Whole 8-byte blocks only: a shorter tail is neither processed nor copied.
void BlowfishEncryptBuffer(const BlowfishState& state, const std::uint8_t* source, std::uint8_t* target,
                           std::uint32_t length);
void BlowfishDecryptBuffer(const BlowfishState& state, const std::uint8_t* source, std::uint8_t* target,
                           std::uint32_t length);
// In place over whole blocks; the tail is left as it is. No alignment needed.
void BlowfishCryptBufferInPlace(const BlowfishState& state, std::uint8_t* buffer, std::uint32_t length, bool encipher);
// The same for a buffer of any size.
void BlowfishCryptBlocks(const BlowfishState& state, std::uint8_t* buffer, std::size_t length, bool encipher);

class CBlowfish {
public:
    // A key of any length is accepted; only its first 72 bytes take effect.
    CBlowfish(const std::uint8_t* key, std::size_t keyLength);
    explicit CBlowfish(std::string_view key);
    CBlowfish(const CBlowfish&) = default;
    CBlowfish& operator=(const CBlowfish&) = default;
    ~CBlowfish();

    // The text up to its first zero byte, padded with zeros to the smallest
    // multiple of 8 that leaves at least one zero: exactly that many bytes.
    [[nodiscard]] std::vector<std::uint8_t> EncryptString(std::string_view text) const;
    // Deciphers the whole blocks of the given bytes (a partial last block reads
    // as zeros) and returns the text up to the first zero byte.
    [[nodiscard]] std::string DecryptToString(const std::uint8_t* data, std::size_t length) const;
    // Same as DecryptToString, reusing the caller's string and its capacity.
    void DecryptInto(const std::uint8_t* data, std::size_t length, std::string& text) const;
    // Appends the text to the caller's string in one pass. A string that must
    // grow is wiped first, so no copy of clear text is left in freed memory.
    void DecryptAppend(const std::uint8_t* data, std::size_t length, std::string& text) const;

    // Copies the state of the password key holder; false when it holds no key.
    [[nodiscard]] bool LoadPasswordKey();

    const BlowfishState& State() const { return m_state; }

private:
    BlowfishState m_state;
};
