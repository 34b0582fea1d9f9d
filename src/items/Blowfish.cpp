/*
 * Turns a key into Blowfish tables and runs 8-byte blocks through them in either direction, each
 * block on its own. BlowfishInitKey must fill a state before the block and buffer functions use
 * it; those only read it. Buffers go through CryptBlocks, which sends blocks in pairs through
 * CryptTwo and a last odd one through EncryptHalves or DecryptHalves. CBlowfish owns one state and
 * adds the text rules on top: zero padding when enciphering, a cut at the first zero byte when
 * deciphering.
 */
#include "items/Blowfish.h"

#include <algorithm>
#include <cstring>

#include "items/BigEndian.h"
#include "items/PasswordKeyHolder.h"
#include "platform/SecureMemory.h"

namespace {

#include "items/BlowfishTables.inc"

// The top byte of x indexes S[0] and the lowest S[3]; the sums wrap modulo 2^32. For x =
// 0x01020304 the result is ((S[0][1] + S[1][2]) ^ S[2][3]) + S[3][4]. Another order of add and xor
// gives another cipher.
inline std::uint32_t F(const BlowfishState& s, std::uint32_t x)
{
    return ((s.S[0][x >> 24] + s.S[1][(x >> 16) & 0xFF]) ^ s.S[2][(x >> 8) & 0xFF]) + s.S[3][x & 0xFF];
}

// The round pairs are written out so the compiler keeps both halves in registers.
inline void EncryptHalves(const BlowfishState& s, std::uint32_t& left, std::uint32_t& right)
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    // Two rounds a pass with the halves trading roles, so nothing is swapped between rounds.
    for (int i = 0; i < 16; i += 2) {
        l ^= s.P[i];
        r ^= F(s, l);
        r ^= s.P[i + 1];
        l ^= F(s, r);
    }
    // The halves come out crossed: r becomes the left one. DecryptHalves starts by xoring P[17]
    // into the left half, which undoes exactly this step.
    left = r ^ s.P[17];
    right = l ^ s.P[16];
}

inline void DecryptHalves(const BlowfishState& s, std::uint32_t& left, std::uint32_t& right)
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    // The same rounds with the subkeys backwards: i runs 17, 15 and so on to 3, using P[17] down
    // to P[2] and leaving P[1] and P[0] for the last step.
    for (int i = 17; i > 1; i -= 2) {
        l ^= s.P[i];
        r ^= F(s, l);
        r ^= s.P[i - 1];
        l ^= F(s, r);
    }
    left = r ^ s.P[0];
    right = l ^ s.P[1];
}

// Two blocks at once: their rounds do not depend on each other, so the
// processor overlaps the table look-ups of the one with those of the other.
template <bool Encipher> inline void CryptTwo(const BlowfishState& s, std::uint32_t* halves)
{
    std::uint32_t l0 = halves[0], r0 = halves[1], l1 = halves[2], r1 = halves[3];
    for (int k = 0; k < 16; k += 2) {
        // Deciphering counts from the end: k = 0 takes P[17] and P[16], k = 14 takes P[3] and
        // P[2].
        const std::uint32_t first = s.P[Encipher ? k : 17 - k];
        const std::uint32_t second = s.P[Encipher ? k + 1 : 16 - k];
        l0 ^= first;
        l1 ^= first;
        r0 ^= F(s, l0);
        r1 ^= F(s, l1);
        r0 ^= second;
        r1 ^= second;
        l0 ^= F(s, r0);
        l1 ^= F(s, r1);
    }
    const std::uint32_t lastLeft = s.P[Encipher ? 17 : 0];
    const std::uint32_t lastRight = s.P[Encipher ? 16 : 1];
    halves[0] = r0 ^ lastLeft;
    halves[1] = l0 ^ lastRight;
    halves[2] = r1 ^ lastLeft;
    halves[3] = l1 ^ lastRight;
}

template <bool Encipher>
void CryptBlocks(const BlowfishState& s, const std::uint8_t* source, std::uint8_t* target, std::uint32_t length)
{
    // Rounds down to whole blocks: a length of 29 gives 24, so one pair covers bytes 0 to 15, a
    // single block 16 to 23, and the last 5 are not touched.
    const std::uint32_t whole = length & ~std::uint32_t(7);
    std::uint32_t i = 0;
    for (; i + 16 <= whole; i += 16) {
        // All four halves are loaded before one is stored, so source and target may be the same
        // buffer.
        std::uint32_t halves[4] = {LoadBE(source + i), LoadBE(source + i + 4), LoadBE(source + i + 8),
                                   LoadBE(source + i + 12)};
        CryptTwo<Encipher>(s, halves);
        StoreBE(target + i, halves[0]);
        StoreBE(target + i + 4, halves[1]);
        StoreBE(target + i + 8, halves[2]);
        StoreBE(target + i + 12, halves[3]);
    }
    for (; i < whole; i += 8) {
        std::uint32_t l = LoadBE(source + i);
        std::uint32_t r = LoadBE(source + i + 4);
        if constexpr (Encipher)
            EncryptHalves(s, l, r);
        else
            DecryptHalves(s, l, r);
        StoreBE(target + i, l);
        StoreBE(target + i + 4, r);
    }
}

} // namespace

void BlowfishInitKey(BlowfishState& state, const std::uint8_t* key, std::size_t keyLength)
{
    std::memcpy(state.P, kInitialP, sizeof(state.P));
    std::memcpy(state.S, kInitialS, sizeof(state.S));
    // An empty key has no byte to read; P then keeps its initial values.
    if (keyLength > 0) {
        std::size_t k = 0;
        for (int i = 0; i < 18; ++i) {
            std::uint32_t word = 0;
            for (int b = 0; b < 4; ++b) {
                word = (word << 8) | key[k];
                // The key repeats until all 18 words are filled: with 5 key bytes the second word
                // is made of bytes 4, 0, 1 and 2.
                k = (k + 1 == keyLength) ? 0 : k + 1;
            }
            state.P[i] ^= word;
        }
    }
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    // Each result replaces two entries and is also the next input, enciphered with the tables as
    // changed so far. The order, P first and then the boxes, is therefore part of the outcome.
    // Keying costs 9 + 4 * 128 = 521 block encryptions, so a keyed state is worth keeping.
    for (int i = 0; i < 18; i += 2) {
        EncryptHalves(state, l, r);
        state.P[i] = l;
        state.P[i + 1] = r;
    }
    for (auto& box : state.S) {
        for (int i = 0; i < 256; i += 2) {
            EncryptHalves(state, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

void BlowfishEncryptBlock(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right)
{
    EncryptHalves(state, left, right);
}

void BlowfishDecryptBlock(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right)
{
    DecryptHalves(state, left, right);
}

void BlowfishEncryptBuffer(const BlowfishState& state, const std::uint8_t* source, std::uint8_t* target,
                           std::uint32_t length)
{
    CryptBlocks<true>(state, source, target, length);
}

void BlowfishDecryptBuffer(const BlowfishState& state, const std::uint8_t* source, std::uint8_t* target,
                           std::uint32_t length)
{
    CryptBlocks<false>(state, source, target, length);
}

void BlowfishCryptBufferInPlace(const BlowfishState& state, std::uint8_t* buffer, std::uint32_t length, bool encipher)
{
    if (encipher)
        CryptBlocks<true>(state, buffer, buffer, length);
    else
        CryptBlocks<false>(state, buffer, buffer, length);
}

CBlowfish::CBlowfish(const std::uint8_t* key, std::size_t keyLength)
{
    BlowfishInitKey(m_state, key, keyLength);
}

CBlowfish::CBlowfish(std::string_view key) : CBlowfish(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()) {}

// The tables are enough to decipher without the key, so they are wiped like a key.
CBlowfish::~CBlowfish()
{
    SecureZero(&m_state, sizeof(m_state));
}

std::vector<std::uint8_t> CBlowfish::EncryptString(std::string_view text) const
{
    // Without a zero byte find returns npos, the largest size, and min picks the full text size.
    const std::size_t n = std::min(text.size(), text.find('\0'));
    // The added 1 reserves the closing zero: 7 bytes pad to 8, 8 bytes to 16, the empty text to 8.
    const std::size_t padded = ((n + 1 + 7) / 8) * 8;
    std::vector<std::uint8_t> out(padded, 0);
    // An empty view may carry a null pointer, which memcpy must not be given.
    if (n != 0)
        std::memcpy(out.data(), text.data(), n);
    CryptBlocks<true>(m_state, out.data(), out.data(), std::uint32_t(padded));
    return out;
}

void CBlowfish::DecryptInto(const std::uint8_t* data, std::size_t length, std::string& text) const
{
    // Grown once, before any clear text goes in: no growth leaves a copy behind.
    if (text.capacity() < (length & ~std::size_t(7)))
        SecureClear(text);
    // Emptied here because DecryptAppend returns early on null data or less than one block; the
    // caller then gets an empty text, not the old one.
    text.clear();
    DecryptAppend(data, length, text);
}

void CBlowfish::DecryptAppend(const std::uint8_t* data, std::size_t length, std::string& text) const
{
    const std::size_t whole = length & ~std::size_t(7);
    if (data == nullptr || whole == 0)
        return;
    const std::size_t start = text.size();
    if (start + whole > text.capacity()) {
        std::string larger;
        // Grown by hand, since resize would free the old buffer unwiped. Doubling keeps a run of
        // appends from copying the text each time.
        larger.reserve(std::max(text.capacity() * 2, start + whole));
        larger = text;
        SecureClear(text);
        text.swap(larger);
    }
    text.resize(start + whole);
    auto* target = reinterpret_cast<std::uint8_t*>(text.data() + start);
    CryptBlocks<false>(m_state, data, target, std::uint32_t(whole));
    // If no zero is found, the whole output is kept. Otherwise the bytes from the zero on are
    // wiped before the shrink, as resize would leave them in the spare capacity.
    const std::size_t kept = std::size_t(std::find(target, target + whole, std::uint8_t(0)) - target);
    SecureZero(target + kept, whole - kept);
    text.resize(start + kept);
}

std::string CBlowfish::DecryptToString(const std::uint8_t* data, std::size_t length) const
{
    std::string text;
    DecryptInto(data, length, text);
    return text;
}

bool CBlowfish::LoadPasswordKey()
{
    return CPasswordKeyHolder::GetInstance().CopyStateTo(*this);
}

void BlowfishCryptBlocks(const BlowfishState& state, std::uint8_t* buffer, std::size_t length, bool encipher)
{
    // In pieces the 32-bit length takes.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    while (length >= 8) {
        // kPiece is a multiple of 8, so only a last piece is rounded down: 20 bytes give a piece
        // of 16, and the 4 left end the loop.
        const std::size_t piece = std::min(length, kPiece) & ~std::size_t(7);
        BlowfishCryptBufferInPlace(state, buffer, std::uint32_t(piece), encipher);
        buffer += piece;
        length -= piece;
    }
}
