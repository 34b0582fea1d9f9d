/*
 * Tests Base64 encoding and decoding against fixed vectors, against the coreutils base64 program
 * and by round trip. EncodeBoth sends the same bytes through both encoders, so the tests that
 * encode through it also check that the two agree. CoreutilsBase64 supplies the outside reference
 * through a temporary file and a pipe, and therefore needs a shell that can find base64.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "items/Base64.h"
#include "support/Hex.h"

namespace {

std::string AsText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string EncodeBoth(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::string table = Base64EncodeBytes(data, bytes.size());
    EXPECT_EQ(Base64Encode(data, bytes.size()), table);
    return table;
}

// Runs coreutils' base64 over a file and returns what it printed.
std::string CoreutilsBase64(const std::string& input, const std::string& options)
{
    // The process id keeps test processes running side by side apart. Calls within one process
    // share the path, so they must not overlap.
    const auto path = std::filesystem::temp_directory_path() / ("tw-b64-" + std::to_string(::getpid()));
    {
        // The inner scope closes the stream, which flushes the bytes to disk before the command
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(input.data(), std::streamsize(input.size()));
    }
    const std::string command = "base64 " + options + " '" + path.string() + "'";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    // pclose waits for the command to end and returns its status, so the file is removed only
    // after base64 is done with it.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    std::filesystem::remove(path);
    return output;
}

} // namespace

TEST(Base64, PublishedVectors)
{
    const char* vectors[][2] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(EncodeBoth(v[0]), v[1]);
        EXPECT_EQ(Base64Decode(v[1]), v[0]);
    }
}

TEST(Base64, MatchesCoreutilsOnRandomBytes)
{
    std::mt19937 gen(4648);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n)
        lengths.push_back(n);
    for (std::size_t n : {255u, 256u, 257u, 4095u, 4096u, 4097u, 100000u})
        lengths.push_back(n);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        const std::string bytes = AsText(SeededBytes(gen(), n));
        // "-w 0" turns line wrapping off; a line break in the reference would fail the comparison
        // and also end the decoding early.
        const std::string oracle = CoreutilsBase64(bytes, "-w 0");
        EXPECT_EQ(EncodeBoth(bytes), oracle);
        EXPECT_EQ(Base64Decode(oracle), bytes);
    }
}

// coreutils wraps at 76 characters by default: decoding stops at the first line
// break, after 57 bytes.
TEST(Base64, DecodingWrappedTextStopsAtTheFirstLineBreak)
{
    const std::string bytes = AsText(SeededBytes(11, 300));
    const std::string wrapped = CoreutilsBase64(bytes, "");
    // 76 characters are 19 groups of four, and each group carries three bytes, hence the 57 below.
    ASSERT_EQ(wrapped[76], '\n');
    EXPECT_EQ(Base64Decode(wrapped), bytes.substr(0, 57));
}

TEST(Base64, DecoderStopRules)
{
    // Each character carries six bits and only full bytes come out: "QUI=" has 18 bits before the
    // "=", which gives two bytes and drops two bits.
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"Q", ""},                    // one leftover character gives nothing
        {"QUJDRE", "ABCD"},           // six characters, four bytes
        {"QUJDR", "ABC"},             // five characters, three bytes
        {"QUJDREVG\nR0hJ", "ABCDEF"}, // line break after eight characters
        {"QUJDREVG\r\nR0hJ", "ABCDEF"},
        {"QUJD REVG", "ABC"}, // white space ends the data
        {" QUJD", ""},        // even at the start
        {"QQ==QUJD", "A"},    // nothing after the first "="
        {"QUJD=QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUJD*REVG", "ABC"},        // a stray character
        {"QUJD-_", "ABC"},           // the URL-safe letters are not ours
        {"QUJD\xC3\xA9REVG", "ABC"}, // bytes above 127 are never letters
        {"QUJD\x80", "ABC"},
        {std::string("QUJD\0REVG", 9), "ABC"},
        {"AAAA", std::string(3, '\0')}, // zero bytes are kept
        {"//8=", "\xFF\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

TEST(Base64, IsBase64CharAcceptsExactlyTheAlphabet)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        // Where char is signed, values from 128 up arrive as negative numbers and must still be
        // refused.
        EXPECT_EQ(IsBase64Char(char(c)), alphabet.find(char(c)) != std::string::npos);
    }
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes.push_back(char(c));
    // Cutting 0 to 3 bytes leaves lengths 256 to 253, which covers all three remainders modulo 3
    // and shifts each remaining value to other places within its group.
    for (std::size_t cut = 0; cut < 4; ++cut) {
        const std::string part = bytes.substr(cut);
        EXPECT_EQ(Base64Decode(EncodeBoth(part)), part);
    }
}
