#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CBlowfish;

namespace TWKDB7 {

// Every image ends in this many filler bytes that carry nothing.
constexpr std::size_t kImageFillerBytes = 7;
// Where encipherment starts in the current and in the intermediate layout.
constexpr std::size_t kCurrentLayoutCipherStart = 22;
constexpr std::size_t kIntermediateLayoutCipherStart = 6;

// CRC-16, polynomial 0x1021, most significant bit first, no final inversion.
std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> data, std::uint16_t initial);
// The check word the previous generation stored in an image's first two bytes:
// the CRC with initial value 1259 over the image less its filler, with the
// check word itself counted as zero.
std::uint16_t ComputeImageCheckWord(std::span<const std::uint8_t> image);

// The number of bytes that were enciphered from `start`: the rest of the image
// counted in 16 bits, as the previous generation counted it, then cut to whole
// 8-byte blocks. Zero when the image is not longer than `start`.
std::size_t EncipheredLength(std::size_t imageLength, std::size_t start);
// Deciphers those blocks in place; returns how many bytes were deciphered.
std::size_t DecipherImage(std::vector<std::uint8_t>& image, std::size_t start, const CBlowfish& cipher);

// Reads an image's texts. Everything past the image's end reads as zero, so a
// short image or a text without its zero byte never reads out of bounds.
class CImageCursor {
public:
    explicit CImageCursor(std::span<const std::uint8_t> image, std::size_t offset = 0)
        : m_image(image), m_offset(offset)
    {
    }

    std::size_t Offset() const { return m_offset; }
    std::uint8_t ByteAt(std::size_t offset) const { return offset < m_image.size() ? m_image[offset] : 0; }
    std::uint16_t BigEndian16At(std::size_t offset) const
    {
        return std::uint16_t((ByteAt(offset) << 8) | ByteAt(offset + 1));
    }
    // The bytes up to the next zero byte or the end of the image; the cursor
    // moves past the zero byte.
    std::string ReadText();
    void SkipTexts(int count);
    // True while at least one byte is left before the filler.
    bool HasBytesBeforeFiller() const;

private:
    std::span<const std::uint8_t> m_image;
    std::size_t m_offset;
};

// Notes are stored with bare LF line ends; in memory they end in CR LF.
std::string NotesFromImage(const std::string& stored);
// A decimal text as the C library's atoi reads it: leading blanks, a sign,
// digits up to the first other character; 0 without digits. Out-of-range
// values are clamped to the 32-bit range.
std::int32_t ParseLegacyNumber(const std::string& text);

} // namespace TWKDB7
