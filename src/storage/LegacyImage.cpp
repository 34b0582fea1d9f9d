/*
 * Works on the raw bytes of one item image: computes its check word, deciphers its body in place
 * and takes texts and numbers out of it. The cursor only views the image, so the bytes must
 * outlive it and must not be reallocated while it is in use. Deciphering has to come before texts
 * are read from an enciphered body.
 */
#include "storage/LegacyImage.h"

#include <algorithm>
#include <limits>

#include "items/Blowfish.h"

namespace TWKDB7 {

namespace {

constexpr std::uint16_t kCheckWordSeed = 1259;

// The byte enters at the top and is shifted out bit by bit. From crc 0, byte 1 gives 0x0100, seven
// shifts make 0x8000, and the eighth drops that bit and leaves 0x1021.
std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte)
{
    crc ^= std::uint16_t(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    return crc;
}

} // namespace

std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> data, std::uint16_t initial)
{
    std::uint16_t crc = initial;
    for (const std::uint8_t byte : data)
        crc = Crc16Step(crc, byte);
    return crc;
}

std::uint16_t ComputeImageCheckWord(std::span<const std::uint8_t> image)
{
    // An image of 7 bytes or fewer covers nothing, and the result is the seed.
    const std::size_t covered = image.size() > kImageFillerBytes ? image.size() - kImageFillerBytes : 0;
    std::uint16_t crc = kCheckWordSeed;
    // The two bytes of the word are fed as zeros, not skipped, since leaving them out would change
    // the result.
    for (std::size_t i = 0; i < covered; ++i)
        crc = Crc16Step(crc, i < 2 ? 0 : image[i]);
    return crc;
}

std::size_t EncipheredLength(std::size_t imageLength, std::size_t start)
{
    if (imageLength <= start)
        return 0;
    // The cast wraps on purpose: 65544 remaining bytes count as 8. In a normal case, 45 bytes from
    // start 22 leave 23, of which 16 are enciphered.
    const auto counted = std::uint16_t(imageLength - start);
    return std::size_t(counted) & ~std::size_t(7);
}

std::size_t DecipherImage(std::vector<std::uint8_t>& image, std::size_t start, const CBlowfish& cipher)
{
    const std::size_t length = EncipheredLength(image.size(), start);
    if (length > 0)
        BlowfishCryptBufferInPlace(cipher.State(), image.data() + start, std::uint32_t(length), false);
    return length;
}

std::string CImageCursor::ReadText()
{
    std::string text;
    if (m_offset >= m_image.size()) {
        // Advances as if an empty text had been read, so the offset may pass the end of the image.
        ++m_offset;
        return text;
    }
    const auto begin = m_image.begin() + std::ptrdiff_t(m_offset);
    const auto end = std::find(begin, m_image.end(), std::uint8_t(0));
    text.assign(begin, end);
    m_offset += text.size() + 1;
    return text;
}

void CImageCursor::SkipTexts(int count)
{
    for (int i = 0; i < count; ++i)
        (void)ReadText();
}

bool CImageCursor::HasBytesBeforeFiller() const
{
    // The size is tested first because the unsigned subtraction would wrap for a shorter image.
    return m_image.size() > kImageFillerBytes && m_offset < m_image.size() - kImageFillerBytes;
}

std::string NotesFromImage(const std::string& stored)
{
    std::string notes;
    notes.reserve(stored.size() + stored.size() / 16);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // An LF that already follows a CR keeps that one CR: doubling it would
        // add a line end that was never typed.
        if (stored[i] == '\n' && (i == 0 || stored[i - 1] != '\r'))
            notes.push_back('\r');
        notes.push_back(stored[i]);
    }
    return notes;
}

std::int32_t ParseLegacyNumber(const std::string& text)
{
    std::size_t i = 0;
    auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    // One more than the largest value, which is the magnitude of the smallest. Holding the value
    // here keeps long digit runs from overflowing; "-99999999999" ends as -2147483648, and without
    // the sign as 2147483647.
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(limit, value * 10 + (text[i] - '0'));
    if (negative)
        value = -value;
    return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

} // namespace TWKDB7
