/*
 * Checks the Blowfish code against published vectors and OpenSSL, then the layers that build on
 * it. At the bottom, BlowfishInitKey prepares a BlowfishState that the buffer functions use on
 * whole 8-byte blocks. CBlowfish wraps this for texts, padding them with zeros when enciphering
 * and stopping at the first zero when deciphering. The password tests go through the shared key
 * holder and the password check value, and the last test covers how Bytes compares and copies.
 */
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "items/Blowfish.h"
#include "items/Bytes.h"
#include "items/PasswordKeyHolder.h"
#include "platform/ProgramSettings.h"
#include "utility/AppUtility.h"
#include "support/Hex.h"

namespace {

// Sets up a new key state on each call, so vectors cannot influence one another. The block must
// hold at least 8 bytes, because exactly 8 are read.
std::vector<std::uint8_t> EncryptBlock(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& block)
{
    BlowfishState state;
    BlowfishInitKey(state, key.data(), key.size());
    std::vector<std::uint8_t> out(8);
    BlowfishEncryptBuffer(state, block.data(), out.data(), 8);
    return out;
}

// OpenSSL's ECB over whole blocks: the independent reference.
std::vector<std::uint8_t> OpenSslEcb(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& plain,
                                     bool encipher)
{
    BF_KEY bfKey;
    BF_set_key(&bfKey, int(key.size()), key.data());
    std::vector<std::uint8_t> out(plain.size());
    // BF_ecb_encrypt handles one 8-byte block per call, so ECB over a longer text is this loop.
    // Bytes after the last whole block would stay zero in the result.
    for (std::size_t i = 0; i + 8 <= plain.size(); i += 8)
        BF_ecb_encrypt(plain.data() + i, out.data() + i, &bfKey, encipher ? BF_ENCRYPT : BF_DECRYPT);
    return out;
}

// Builds the plaintext that EncryptString is expected to encipher: the text, one zero, then zeros
// up to a multiple of 8. For 7 characters (7 + 8) / 8 * 8 is 8, for 8 it is 16, and an empty text
// still gives one block.
std::vector<std::uint8_t> PaddedText(std::string_view text)
{
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.resize(((text.size() + 1 + 7) / 8) * 8, 0);
    return out;
}

} // namespace

// Eric Young's published ECB vectors with 8-byte keys.
TEST(Blowfish, PublishedEightByteKeyVectors)
{
    // Each row holds key, plaintext and ciphertext in hex. The comparisons are on strings, so
    // ToHex has to print capital letters as the rows do.
    const char* vectors[][3] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
        {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
        {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
        {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
        {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
        {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
        {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
        {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
        {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
        {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
        {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
        {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
        {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
        {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
        {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v[0]);
        const auto key = FromHex(v[0]);
        const auto cipher = EncryptBlock(key, FromHex(v[1]));
        EXPECT_EQ(ToHex(cipher), v[2]);

        // Deciphering starts from a newly keyed state, so it depends on the key and the ciphertext
        // alone and not on anything left from enciphering.
        BlowfishState state;
        BlowfishInitKey(state, key.data(), key.size());
        std::vector<std::uint8_t> plain(8);
        BlowfishDecryptBuffer(state, cipher.data(), plain.data(), 8);
        EXPECT_EQ(ToHex(plain), v[1]);
    }
}

// The published variable-key vectors: the first n bytes of one key.
TEST(Blowfish, PublishedVariableKeyVectors)
{
    const auto fullKey = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const auto plain = FromHex("FEDCBA9876543210");
    const char* expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
        "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
        "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    // The key has 24 bytes and the table 24 entries, one for each key length, so entry n - 1
    // belongs to the first n bytes. Lengthening the key without adding entries would read past the
    // table.
    for (std::size_t n = 1; n <= fullKey.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<std::uint8_t> key(fullKey.begin(), fullKey.begin() + long(n));
        EXPECT_EQ(ToHex(EncryptBlock(key, plain)), expected[n - 1]);
    }
}

TEST(Blowfish, MatchesOpenSslOnRandomKeysAndTexts)
{
    // The fixed seed repeats the same rounds on every run, so a failing round number can be
    // reproduced.
    std::mt19937 gen(20261214);
    for (int round = 0; round < 200; ++round) {
        // Key lengths run from 1 to 100, so some exceed the 72 bytes that Blowfish uses and both
        // sides must cut them alike.
        const auto key = SeededBytes(gen(), 1 + gen() % 100);
        std::string text;
        const std::size_t length = gen() % 200;
        // The values run from 1 to 255. A zero would make EncryptString stop there, while
        // PaddedText would carry the rest of the text along and the two would differ.
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(char(1 + gen() % 255)); // no inner zero
        const CBlowfish cipher(key.data(), key.size());
        const auto ours = cipher.EncryptString(text);
        ASSERT_EQ(ours, OpenSslEcb(key, PaddedText(text), true)) << "round " << round;
        EXPECT_EQ(cipher.DecryptToString(ours.data(), ours.size()), text);
        // DecryptToString cuts the padding off, so the zeros can only be seen by deciphering with
        // OpenSSL and comparing whole blocks.
        EXPECT_EQ(OpenSslEcb(key, ours, false), PaddedText(text));
    }
}

TEST(Blowfish, PaddingAlwaysLeavesOneZeroByte)
{
    const CBlowfish cipher(std::string_view("key"));
    // The sizes sit on both sides of block boundaries. Seven characters leave room for the zero in
    // one block; eight fill the block, so a second one is added just for padding.
    const struct {
        std::size_t textLength;
        std::size_t cipherLength;
    } cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}, {39, 40}, {40, 48}};
    for (const auto& c : cases) {
        const std::string text(c.textLength, 'x');
        const auto encrypted = cipher.EncryptString(text);
        EXPECT_EQ(encrypted.size(), c.cipherLength) << c.textLength;
        EXPECT_EQ(cipher.DecryptToString(encrypted.data(), encrypted.size()), text);
    }
    // An empty view without storage (no password set) is an empty text too.
    const auto empty = cipher.EncryptString(std::string_view());
    EXPECT_EQ(cipher.DecryptToString(empty.data(), empty.size()), "");
}

TEST(Blowfish, DecipheringStopsAtFirstZeroAndIgnoresPartialBlock)
{
    const CBlowfish cipher(std::string_view("secret"));
    // A text with an inner zero is enciphered only up to it.
    const std::string withZero("abc\0def", 7);
    // Both texts would fit in one 8-byte block, so equal sizes prove nothing here; it is the equal
    // contents that show "def" was left out.
    EXPECT_EQ(cipher.EncryptString(withZero), cipher.EncryptString("abc"));

    auto encrypted = cipher.EncryptString("0123456789abcdefXYZ"); // 24 bytes
    // 19 characters and one zero round up to 24 bytes, three blocks. The 21 bytes passed next
    // therefore hold two whole blocks and five bytes of the third.
    ASSERT_EQ(encrypted.size(), 24u);
    // Cut into the last block: only the two whole blocks are deciphered.
    EXPECT_EQ(cipher.DecryptToString(encrypted.data(), 21), "0123456789abcdef");
    EXPECT_EQ(cipher.DecryptToString(encrypted.data(), 7), "");
    EXPECT_EQ(cipher.DecryptToString(nullptr, 0), "");

    // Reusing a string keeps no stale content.
    std::string reused = "stale content that is long";
    // The old content is longer than the 19 characters that replace it, so a missing truncation
    // would show at the end.
    cipher.DecryptInto(encrypted.data(), encrypted.size(), reused);
    EXPECT_EQ(reused, "0123456789abcdefXYZ");
}

TEST(Blowfish, OnlyTheFirst72KeyBytesMatter)
{
    auto key = SeededBytes(7, 100);
    auto other = key;
    // Blowfish mixes the key into 18 subkeys of four bytes, 72 bytes in all. Index 72 is thus the
    // first byte without effect, and index 71, changed further down, the last one that counts.
    other[72] ^= 0xFF;
    other[99] ^= 0x55;
    const CBlowfish a(key.data(), key.size());
    const CBlowfish b(other.data(), other.size());
    const CBlowfish c(key.data(), 72);
    EXPECT_EQ(a.EncryptString("text"), b.EncryptString("text"));
    EXPECT_EQ(a.EncryptString("text"), c.EncryptString("text"));
    other[71] ^= 1;
    // A single flipped bit in the last used byte has to change the result; without this check, a
    // cipher that cut keys too early would pass.
    EXPECT_NE(a.EncryptString("text"), CBlowfish(other.data(), other.size()).EncryptString("text"));
    // OpenSSL agrees on the truncation.
    EXPECT_EQ(a.EncryptString("text"), OpenSslEcb(key, PaddedText("text"), true));
}

TEST(Blowfish, BufferFunctionsLeaveTheTailAlone)
{
    const auto key = SeededBytes(1, 16);
    BlowfishState state;
    BlowfishInitKey(state, key.data(), key.size());
    const auto plain = SeededBytes(2, 21);
    // 21 bytes are two whole blocks and a tail of five. The 0xAA filler shows whether the tail of
    // the target was written at all.
    std::vector<std::uint8_t> target(21, 0xAA);
    BlowfishEncryptBuffer(state, plain.data(), target.data(), 21);
    const auto reference = OpenSslEcb(key, std::vector<std::uint8_t>(plain.begin(), plain.begin() + 16), true);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), target.begin()));
    for (std::size_t i = 16; i < 21; ++i)
        EXPECT_EQ(target[i], 0xAA); // not copied

    // In place on an unaligned buffer, there and back; the tail is unchanged.
    std::vector<std::uint8_t> storage(1 + 21);
    // Starting one byte into the storage makes the address odd, so the code may not rely on
    // aligned words. The last argument of the in-place call selects enciphering when true and
    // deciphering when false.
    std::memcpy(storage.data() + 1, plain.data(), 21);
    BlowfishCryptBufferInPlace(state, storage.data() + 1, 21, true);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), storage.begin() + 1));
    // Position 17 is the one-byte offset plus 16 enciphered bytes. In place, the tail must keep
    // its plaintext instead of a filler.
    EXPECT_TRUE(std::equal(plain.begin() + 16, plain.end(), storage.begin() + 17));
    BlowfishCryptBufferInPlace(state, storage.data() + 1, 21, false);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), storage.begin() + 1));
}

TEST(PasswordKeyHolder, HoldsAKeyOnlyForANonEmptyPassword)
{
    auto& holder = GetPasswordKeyHolder();
    // The holder is shared, so a password set elsewhere could still be in it; the empty one brings
    // it to a known state without a key.
    holder.SetPassword("");
    CBlowfish target(std::string_view("untouched"));
    const auto before = target.EncryptString("probe");
    // A failed load must leave the cipher with the key it had. The key itself is not compared; the
    // same probe is enciphered before and after instead.
    EXPECT_FALSE(target.LoadPasswordKey());
    EXPECT_EQ(target.EncryptString("probe"), before);

    holder.SetPassword("phone sync");
    ASSERT_TRUE(target.LoadPasswordKey());
    EXPECT_EQ(target.EncryptString("probe"), CBlowfish(std::string_view("phone sync")).EncryptString("probe"));

    // The explicit length of 5 carries the zero into SetPassword; built from the literal alone,
    // the view would end at "ab" and test nothing.
    holder.SetPassword(std::string_view("ab\0cd", 5)); // keyed up to the zero
    ASSERT_TRUE(target.LoadPasswordKey());
    EXPECT_EQ(target.EncryptString("probe"), CBlowfish(std::string_view("ab")).EncryptString("probe"));

    // Setting an empty password drops the key that was held, which also leaves no key behind for
    // later tests.
    holder.SetPassword("");
    EXPECT_FALSE(holder.HasKey());
}

TEST(PasswordCheckValue, IsTheFortyByteCiphertextOfTheCheckText)
{
    const std::string checkText = GetProgramSettings()->passwordCheckText;
    // 39 characters plus the one padding zero fill five blocks exactly, which is where the 40
    // bytes come from. A check text of 40 characters would already need 48.
    ASSERT_EQ(checkText.size(), 39u);
    // Printable ASCII excludes zero, which would end the text early and shorten the value.
    for (char c : checkText)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F);

    Bytes value;
    CAppUtility::GetInstance().MakePasswordCheckValue("correct horse", value);
    ASSERT_FALSE(value.IsEmpty());
    EXPECT_EQ(value.Length(), 40);
    // The key is the 13 characters of the password without a terminating zero; adding one would
    // give another ciphertext.
    const std::vector<std::uint8_t> key = {'c', 'o', 'r', 'r', 'e', 'c', 't', ' ', 'h', 'o', 'r', 's', 'e'};
    EXPECT_EQ(value.Vector(), OpenSslEcb(key, PaddedText(checkText), true));

    // The value depends only on the password and the fixed text, so repeating it gives equal
    // bytes, and one changed capital is enough to make it differ.
    Bytes same, other;
    CAppUtility::GetInstance().MakePasswordCheckValue("correct horse", same);
    CAppUtility::GetInstance().MakePasswordCheckValue("Correct horse", other);
    EXPECT_TRUE(value.IsEqual(same));
    EXPECT_FALSE(value.IsEqual(other));
}

TEST(BytesBuffer, HoldingNothingEqualsNothing)
{
    Bytes none, alsoNone;
    EXPECT_TRUE(none.IsEmpty());
    // IsEqual is false as soon as one side holds nothing, even if both do. Use IsEmpty to ask
    // whether a buffer is unset.
    EXPECT_FALSE(none.IsEqual(alsoNone));
    const std::uint8_t data[] = {1, 2, 3};
    // The third buffer is a prefix of the first, so the lengths have to be compared along with the
    // contents.
    Bytes a(data, 3), b(data, 3), c(data, 2);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_FALSE(a.IsEqual(c));
    EXPECT_FALSE(a.IsEqual(none));
    Bytes copy = a;
    copy.Attach({9, 9, 9});
    EXPECT_TRUE(a.IsEqual(b)); // deep copy
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
}
