/*
 * Computes an MD5 digest over input that may arrive in pieces. Update collects bytes into 64-byte
 * blocks and hands each full one to Transform, which mixes it into the four state words. Final
 * sends the padding and the message length through Update as well, then stores the digest and sets
 * the finished flag. From then on Update ignores input and HexDigest returns text.
 */
#include "items/Md5.h"

#include <algorithm>
#include <cstring>

namespace {

// One constant per step, indexed by the step number 0 to 63.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

inline std::uint32_t Rotl(std::uint32_t x, int n)
{
    // n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value.
    return (x << n) | (x >> (32 - n));
}

inline std::uint32_t LoadLE(const std::uint8_t* p)
{
    // Assembling the word byte by byte makes the result independent of the host's byte order and
    // of the alignment of p.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void StoreLE(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// One step of each round; the rounds differ in their mixing function.
#define MD5_STEP(f, a, b, c, d, k, s, i) a = b + Rotl(a + f(b, c, d) + x[k] + kSine[i], s)
// Takes the bits of c where b is 1 and those of d where b is 0, without needing the complement of
// b.
#define MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define MD5_G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

} // namespace

CMD5::CMD5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

CMD5::CMD5(std::string_view text) : CMD5()
{
    Update(text);
    Final();
}

void CMD5::Transform(const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    // The four variables trade roles from step to step instead of being moved around; after four
    // steps they are back in place, so the loop advances by 4.
    for (int i = 0; i < 16; i += 4) {
        MD5_STEP(MD5_F, a, b, c, d, i, 7, i);
        MD5_STEP(MD5_F, d, a, b, c, i + 1, 12, i + 1);
        MD5_STEP(MD5_F, c, d, a, b, i + 2, 17, i + 2);
        MD5_STEP(MD5_F, b, c, d, a, i + 3, 22, i + 3);
    }
    for (int i = 16; i < 32; i += 4) {
        // The masks wrap the word index into 0 to 15: i = 16 reads words 1, 6, 11 and 0.
        MD5_STEP(MD5_G, a, b, c, d, (5 * i + 1) & 15, 5, i);
        MD5_STEP(MD5_G, d, a, b, c, (5 * i + 6) & 15, 9, i + 1);
        MD5_STEP(MD5_G, c, d, a, b, (5 * i + 11) & 15, 14, i + 2);
        MD5_STEP(MD5_G, b, c, d, a, (5 * i) & 15, 20, i + 3);
    }
    for (int i = 32; i < 48; i += 4) {
        MD5_STEP(MD5_H, a, b, c, d, (3 * i + 5) & 15, 4, i);
        MD5_STEP(MD5_H, d, a, b, c, (3 * i + 8) & 15, 11, i + 1);
        MD5_STEP(MD5_H, c, d, a, b, (3 * i + 11) & 15, 16, i + 2);
        MD5_STEP(MD5_H, b, c, d, a, (3 * i + 14) & 15, 23, i + 3);
    }
    for (int i = 48; i < 64; i += 4) {
        MD5_STEP(MD5_I, a, b, c, d, (7 * i) & 15, 6, i);
        MD5_STEP(MD5_I, d, a, b, c, (7 * i + 7) & 15, 10, i + 1);
        MD5_STEP(MD5_I, c, d, a, b, (7 * i + 14) & 15, 15, i + 2);
        MD5_STEP(MD5_I, b, c, d, a, (7 * i + 21) & 15, 21, i + 3);
    }

    // The block's result is added to the state it started from, so the digest depends on all the
    // blocks so far and on their order.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMD5::Update(const std::uint8_t* bytes, std::size_t count)
{
    if (m_finished || count == 0)
        return;
    // Taken before m_length grows: the remainder is the number of bytes waiting in m_buffer.
    std::size_t used = std::size_t(m_length % 64);
    m_length += count;
    if (used > 0) {
        const std::size_t take = std::min(count, 64 - used);
        std::memcpy(m_buffer + used, bytes, take);
        bytes += take;
        count -= take;
        if (used + take < 64)
            return;
        Transform(m_buffer);
    }
    // Whole blocks are read straight from the caller's memory; only a tail shorter than 64 bytes
    // is copied.
    for (; count >= 64; bytes += 64, count -= 64)
        Transform(bytes);
    if (count > 0)
        std::memcpy(m_buffer, bytes, count);
}

void CMD5::Final()
{
    if (m_finished)
        return;
    // Must be read before the padding goes through Update, which adds to m_length.
    const std::uint64_t bits = m_length * 8;
    std::uint8_t pad[72] = {0x80};
    const std::size_t used = std::size_t(m_length % 64);
    // Pads until 8 bytes are missing from a full block. With 10 bytes used, 46 are added and 10 +
    // 46 + 8 = 64; with 60 used the length no longer fits, so 60 are added and the total is 128.
    // The longest padding is 64 bytes, at 56 used.
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    std::uint8_t lengthBytes[8];
    StoreLE(lengthBytes, std::uint32_t(bits));
    StoreLE(lengthBytes + 4, std::uint32_t(bits >> 32));
    Update(pad, padLength);
    Update(lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        StoreLE(m_digest.data() + 4 * i, m_state[i]);
    // Set only after both Update calls, which would otherwise do nothing.
    m_finished = true;
    std::memset(m_buffer, 0, sizeof(m_buffer));
}

std::string CMD5::HexDigest() const
{
    if (!m_finished)
        return {};
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (std::uint8_t b : m_digest) {
        // The high half comes first, so the byte 0x3a becomes "3a".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string MD5Hex(std::string_view text)
{
    return CMD5(text).HexDigest();
}
