/*
 * Computes SHA-256 over data that arrives in pieces of any size, and turns digests into
 * hexadecimal text. The constructor picks one of two block functions, portable C++ or the x86 SHA
 * instructions, and both take the same eight-word state, so the rest of the class does not depend
 * on which one runs. Update feeds whole 64-byte blocks to that function and keeps the remainder in
 * m_buffer, whose fill level is m_length modulo 64. Final pads through Update, writes out the
 * state and restarts the object.
 */
#include "items/Sha256.h"

#include <algorithm>
#include <cstring>

#include "items/BigEndian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define TW_SHA256_X86 1
#endif

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline std::uint32_t Rotr(std::uint32_t x, int n)
{
    // n must be from 1 to 31: with 0 the left shift would be by 32, which is undefined for a
    // 32-bit value. The callers here pass constants between 2 and 25.
    return (x >> n) | (x << (32 - n));
}

// Rounds written out eight at a time with the message schedule kept in a
// rolling window of 16 words, so the working variables stay in registers.
#define SHA_S0(x) (Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22))
#define SHA_S1(x) (Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25))
#define SHA_G0(x) (Rotr(x, 7) ^ Rotr(x, 18) ^ ((x) >> 3))
#define SHA_G1(x) (Rotr(x, 17) ^ Rotr(x, 19) ^ ((x) >> 10))
// Only d and h are written. Instead of moving all eight variables after a round, the caller shifts
// the argument names by one place, so d and h must be plain variables.
#define SHA_ROUND(a, b, c, d, e, f, g, h, k, w)                                                                        \
    do {                                                                                                               \
        const std::uint32_t t1 = h + SHA_S1(e) + (g ^ (e & (f ^ g))) + (k) + (w);                                      \
        d += t1;                                                                                                       \
        h = t1 + SHA_S0(a) + ((a & b) | (c & (a | b)));                                                                \
    } while (0)

// Updates state in place from blocks * 64 contiguous bytes at data; the data needs no alignment or
// padding here.
void TransformBlocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBE(data + 4 * i);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; i += 16) {
            if (i > 0) {
                // Before the update w[j] still holds the word from 16 rounds back; offsets 14, 9
                // and 1 reach those 2, 7 and 15 back. The loop must run upwards: for round 18, j
                // is 2 and w[0] must already be word 16, while w[11] and w[3] are still words 11
                // and 3.
                for (int j = 0; j < 16; ++j)
                    w[j] += SHA_G1(w[(j + 14) & 15]) + w[(j + 9) & 15] + SHA_G0(w[(j + 1) & 15]);
            }
            // Eight rounds bring the names back to their starting places, so the same eight lines
            // serve every pass.
            for (int j = 0; j < 16; j += 8) {
                SHA_ROUND(a, b, c, d, e, f, g, h, kRound[i + j], w[j]);
                SHA_ROUND(h, a, b, c, d, e, f, g, kRound[i + j + 1], w[j + 1]);
                SHA_ROUND(g, h, a, b, c, d, e, f, kRound[i + j + 2], w[j + 2]);
                SHA_ROUND(f, g, h, a, b, c, d, e, kRound[i + j + 3], w[j + 3]);
                SHA_ROUND(e, f, g, h, a, b, c, d, kRound[i + j + 4], w[j + 4]);
                SHA_ROUND(d, e, f, g, h, a, b, c, kRound[i + j + 5], w[j + 5]);
                SHA_ROUND(c, d, e, f, g, h, a, b, kRound[i + j + 6], w[j + 6]);
                SHA_ROUND(b, c, d, e, f, g, h, a, kRound[i + j + 7], w[j + 7]);
            }
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef SHA_ROUND
#undef SHA_G1
#undef SHA_G0
#undef SHA_S1
#undef SHA_S0

#if TW_SHA256_X86
// The processor's SHA extensions: two rounds per instruction, the state held
// as ABEF and CDGH and the schedule built four words at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void TransformBlocksSha(std::uint32_t* state, const std::uint8_t* data,
                                                                    std::size_t blocks)
{
    // Reverses the bytes inside each 32-bit word and leaves the order of the words alone, as the
    // message is big-endian and the processor little-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // Names list the lanes from high to low, so dcba has a in its lowest lane. These four steps
    // regroup the two halves into the pairing the round instruction expects.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        // The state before the block is added back after its 64 rounds.
        const __m128i abefStart = abef;
        const __m128i cdghStart = cdgh;
        __m128i w[4];
#pragma GCC unroll 16
        for (int n = 0; n < 16; ++n) {
            if (n < 4) {
                w[n] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * n)), byteSwap);
            } else {
                // W[4n..4n+3] from the four groups before it.
                __m128i next = _mm_sha256msg1_epu32(w[n & 3], w[(n + 1) & 3]);
                // The shifted pair supplies the words 7 back: for n = 4 these are W[9] to W[12].
                // The last instruction adds the part from 2 back, including the two words it has
                // only just produced.
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[(n + 3) & 3], w[(n + 2) & 3], 4));
                w[n & 3] = _mm_sha256msg2_epu32(next, w[(n + 3) & 3]);
            }
            __m128i message =
                _mm_add_epi32(w[n & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * n)));
            // Each instruction does two rounds with the low two words of message and returns the
            // new ABEF; the old ABEF then serves as CDGH. The variables therefore swap roles here
            // and swap back in the second call, after the shuffle has moved the upper two words
            // down.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }

    // Undoes the regrouping so that state is again a to h in memory, as the portable function
    // leaves it.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// All three features are required because TransformBlocksSha is compiled for all three; running it
// without one would be an illegal instruction. A processor that lacks a queried CPUID leaf counts
// as unsupported.
bool HasShaExtensions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}
#endif

using BlockFunction = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

BlockFunction BestBlockFunction()
{
#if TW_SHA256_X86
    // The processor is queried once, on first use; initialisation of a local static is
    // thread-safe.
    static const BlockFunction best = HasShaExtensions() ? TransformBlocksSha : TransformBlocks;
    return best;
#else
    return TransformBlocks;
#endif
}

} // namespace

CSha256::CSha256(Sha256Engine engine)
    : m_engine(engine), m_blocks(engine == Sha256Engine::Portable ? TransformBlocks : BestBlockFunction())
{
    std::memcpy(m_state, kInitial, sizeof(m_state));
}

bool CSha256::HardwareAvailable()
{
    return BestBlockFunction() != TransformBlocks;
}

void CSha256::Update(const std::uint8_t* bytes, std::size_t count)
{
    // Returning here also keeps a null pointer with a zero count away from memcpy.
    if (count == 0)
        return;
    // Must be read before m_length grows, since it tells where the buffered bytes end. With 10
    // bytes waiting and 150 arriving, 54 complete the buffer, 64 are hashed straight from the
    // input and 32 are left in the buffer.
    const std::size_t used = std::size_t(m_length % 64);
    m_length += count;
    if (used > 0) {
        const std::size_t take = std::min(count, 64 - used);
        std::memcpy(m_buffer + used, bytes, take);
        bytes += take;
        count -= take;
        if (used + take < 64)
            return;
        m_blocks(m_state, m_buffer, 1);
    }
    if (count >= 64)
        m_blocks(m_state, bytes, count / 64);
    if (count % 64 > 0)
        std::memcpy(m_buffer, bytes + count / 64 * 64, count % 64);
}

std::array<std::uint8_t, 32> CSha256::Final()
{
    // Taken before the padding, because Update counts the padding bytes into m_length too.
    const std::uint64_t bits = m_length * 8;
    std::uint8_t pad[72] = {0x80};
    const std::size_t used = std::size_t(m_length % 64);
    // Leaves exactly 8 bytes of a block for the length: 55 used bytes get 1 byte of padding, while
    // 56 get 64 and spill into another block. At least the 0x80 byte is always added.
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    std::uint8_t lengthBytes[8];
    StoreBE(lengthBytes, std::uint32_t(bits >> 32));
    StoreBE(lengthBytes + 4, std::uint32_t(bits));
    Update(pad, padLength);
    Update(lengthBytes, 8);
    std::array<std::uint8_t, 32> digest;
    for (int i = 0; i < 8; ++i)
        StoreBE(digest.data() + 4 * i, m_state[i]);
    *this = CSha256(m_engine);
    return digest;
}

std::string Sha256HexDigest(std::string_view text)
{
    CSha256 context;
    context.Update(text);
    return Sha256Hex(context.Final());
}

std::string Sha256Hex(const std::array<std::uint8_t, 32>& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (std::uint8_t b : digest) {
        // High half first, so 0x0a becomes "0a" and the result always has 64 lowercase characters.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}
