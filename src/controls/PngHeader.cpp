/*
 * Reads a PNG's size from its first 24 bytes: signature, chunk length, chunk type, width and
 * height. The outputs are written only on success.
 */
#include "controls/PngHeader.h"

#include <cstdint>

bool ReadPngSize(std::string_view bytes, int& width, int& height)
{
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR")
        return false;
    const auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // The cast stops a byte of 0x80 or more from being sign-extended over the bytes already
        // gathered; 00 00 01 00 gives 256.
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    const std::uint32_t w = be32(16);
    const std::uint32_t h = be32(20);
    // The format caps sides at 2^31 - 1.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}
