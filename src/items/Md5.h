#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// MD5 as published; used only for identifiers sent to the cloud service, never
// to protect a secret.
class CMD5 {
public:
    CMD5();
    // Digests the text's bytes and finishes at once.
    explicit CMD5(std::string_view text);

    // Adds bytes; ignored once the context is finished.
    void Update(const std::uint8_t* bytes, std::size_t count);
    void Update(std::string_view bytes) { Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); }
    // Pads and finishes; a second call changes nothing.
    void Final();

    bool IsFinished() const { return m_finished; }
    // 32 lower-case hexadecimal digits, or the empty text before Final.
    std::string HexDigest() const;
    // The 16 digest bytes; all zero before Final.
    const std::array<std::uint8_t, 16>& Digest() const { return m_digest; }

private:
    void Transform(const std::uint8_t* block);

    std::uint32_t m_state[4];
    std::uint64_t m_length = 0; // bytes added so far
    std::uint8_t m_buffer[64]{};
    std::array<std::uint8_t, 16> m_digest{};
    bool m_finished = false;
};

// The MD5 digest of the text's bytes as 32 lower-case hexadecimal digits.
std::string MD5Hex(std::string_view text);
