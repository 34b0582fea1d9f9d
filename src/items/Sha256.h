#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Best uses the processor's SHA instructions when it has them; Portable never
// does (kept selectable so both paths stay tested).
enum class Sha256Engine { Best, Portable };

// SHA-256 as published (FIPS 180-4).
class CSha256 {
public:
    explicit CSha256(Sha256Engine engine = Sha256Engine::Best);
    static bool HardwareAvailable();

    void Update(const std::uint8_t* bytes, std::size_t count);
    void Update(std::string_view bytes) { Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); }
    // Pads and gives the digest; the context then starts over.
    std::array<std::uint8_t, 32> Final();

private:
    Sha256Engine m_engine;
    void (*m_blocks)(std::uint32_t*, const std::uint8_t*, std::size_t);
    std::uint32_t m_state[8];
    std::uint64_t m_length = 0; // bytes added so far
    std::uint8_t m_buffer[64]{};
};

// The SHA-256 digest of the text's bytes as 64 lower-case hexadecimal digits.
std::string Sha256HexDigest(std::string_view text);
// A digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::array<std::uint8_t, 32>& digest);
