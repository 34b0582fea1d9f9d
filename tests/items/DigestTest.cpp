/*
 * Compares the MD5 and SHA-256 code with two references: fixed digests of known texts, and OpenSSL
 * run over the same pseudo-random bytes. The helpers bring the results to lower-case hex, so a
 * comparison is one of plain strings. SHA-256 goes through the one-shot call and also through a
 * context pinned to the portable engine. The later tests feed contexts in pieces and use them
 * again after Final, where the two classes differ: CSha256 starts over, CMD5 stays finished.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <string>

#include "items/Md5.h"
#include "items/Sha256.h"
#include "support/Hex.h"

namespace {

// EVP_Digest reports how many bytes it wrote, so one helper serves MD5 (16 bytes, 32 digits) and
// SHA-256 (32 bytes, 64 digits). The high nibble goes first: 0xd4 gives 'd', then '4'.
std::string OpenSslHex(const EVP_MD* md, const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr), 1);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

std::string HexOf(const std::array<std::uint8_t, 32>& digest)
{
    std::string hex = ToHex(digest.data(), digest.size());
    // The expected strings are in lower case and compared exactly. The cast matters because
    // std::tolower is undefined for a negative char.
    for (char& c : hex)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

std::string PortableSha256Hex(const std::string& text)
{
    CSha256 context(Sha256Engine::Portable);
    context.Update(text);
    return HexOf(context.Final());
}

std::string RandomText(std::mt19937& gen, std::size_t length)
{
    // One draw from gen seeds the whole text, so a fixed generator seed repeats the same inputs on
    // the next run.
    const auto bytes = SeededBytes(gen(), length);
    return std::string(bytes.begin(), bytes.end());
}

// Lengths around the 55/56/64-byte padding boundaries, and some longer ones.
std::vector<std::size_t> BoundaryLengths()
{
    std::vector<std::size_t> lengths;
    // A 55-byte tail still fits one block with its padding: 55 + 1 marker byte + 8 length bytes =
    // 64. At 56 a further block is needed.
    for (std::size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    // 247 and 248 are the same boundary three blocks on (192 + 55 and 192 + 56); 65537 and 1000003
    // leave 1 and 3 bytes after whole blocks.
    for (std::size_t n : {247u, 248u, 255u, 256u, 257u, 1000u, 4096u, 65537u, 1000003u})
        lengths.push_back(n);
    return lengths;
}

} // namespace

TEST(Md5, Rfc1321Vectors)
{
    const char* vectors[][2] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(MD5Hex(v[0]), v[1]) << v[0];
        // A context built from a text is read without a call to Final, unlike the
        // default-constructed ones further down.
        EXPECT_EQ(CMD5(v[0]).HexDigest(), v[1]);
    }
}

TEST(Sha256, Fips180Vectors)
{
    // The portable rounds stay checked on machines with SHA instructions too.
    EXPECT_EQ(PortableSha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(Sha256HexDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256HexDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256HexDigest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256HexDigest(
                  "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsm"
                  "nopqrstnopqrstu"),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    EXPECT_EQ(Sha256HexDigest(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digests, MatchOpenSslOnRandomInputs)
{
    std::mt19937 gen(180);
    for (std::size_t n : BoundaryLengths()) {
        SCOPED_TRACE(n);
        const std::string text = RandomText(gen, n);
        EXPECT_EQ(MD5Hex(text), OpenSslHex(EVP_md5(), text));
        EXPECT_EQ(Sha256HexDigest(text), OpenSslHex(EVP_sha256(), text));
        EXPECT_EQ(PortableSha256Hex(text), OpenSslHex(EVP_sha256(), text));
    }
}

// Feeding the bytes in pieces that straddle the block edges gives the same digest.
TEST(Digests, PiecewiseUpdatesMatchOneShot)
{
    std::mt19937 gen(64);
    for (int round = 0; round < 200; ++round) {
        // The length, 0 to 399, is drawn before the call and the seed inside it, so the order of
        // draws is fixed.
        const std::string text = RandomText(gen, gen() % 400);
        CMD5 md5;
        CSha256 sha(round % 2 == 0 ? Sha256Engine::Best : Sha256Engine::Portable);
        // The loop has no step of its own: a drawn piece of 0 bytes feeds an empty update to both
        // contexts and the loop draws again.
        for (std::size_t at = 0; at < text.size();) {
            // Up to 129 bytes, so a single piece can fill two 64-byte blocks and run into another.
            const std::size_t piece = std::min<std::size_t>(text.size() - at, gen() % 130);
            md5.Update(std::string_view(text).substr(at, piece));
            sha.Update(std::string_view(text).substr(at, piece));
            at += piece;
        }
        // The digest reads as empty until Final, even when the whole text has been fed.
        EXPECT_EQ(md5.HexDigest(), "");
        md5.Final();
        ASSERT_EQ(md5.HexDigest(), OpenSslHex(EVP_md5(), text)) << "round " << round;
        ASSERT_EQ(HexOf(sha.Final()), OpenSslHex(EVP_sha256(), text));
    }
}

TEST(Sha256, ContextStartsOverAfterFinal)
{
    CSha256 context;
    // If any of these bytes stayed in the context after Final, the second digest would not be that
    // of "abc" alone.
    context.Update("something else");
    (void)context.Final();
    context.Update("abc");
    EXPECT_EQ(HexOf(context.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Md5, FinishedContextIgnoresFurtherInput)
{
    CMD5 md5;
    EXPECT_FALSE(md5.IsFinished());
    EXPECT_EQ(md5.HexDigest(), "");
    md5.Update("abc");
    md5.Final();
    // Neither this text nor the second Final may alter the result, which stays the digest of
    // "abc".
    md5.Update("more");
    md5.Final();
    EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}
