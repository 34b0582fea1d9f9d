/*
 * Checks how the program describes its machine and itself: network state, system names, machine
 * id, random tokens, the client digest and the request headers. The connectivity and system tests
 * mostly feed made-up input to plain functions. The IdentityTest cases go through the shared
 * preferences and session objects, so the fixture resets both around each test. Expected digests
 * are put together here and hashed with OpenSSL, which gives a reference apart from
 * BuildClientInfo.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <set>
#include <string>

#include "session/SessionState.h"
#include "platform/Connectivity.h"
#include "platform/SystemInfo.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "utility/AppUtility.h"
#include "support/FakeTime.h"

namespace fs = std::filesystem;

namespace {

// Gives the MD5 of the text as 32 lowercase hex digits, the form BuildClientInfo is compared with.
std::string OpenSslMd5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Sets length to the digest's real size, 16 bytes for MD5, although the buffer has room for
    // the longest digest.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char b = digest[i];
        // High half first: the byte 0xA3 becomes "a3".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// A fresh preferences file and an empty session for each test, and both
// left empty afterwards.
class IdentityTest : public ::testing::Test {
protected:
    // Resetting before as well as after protects a test from state left by code that does not use
    // this fixture.
    IdentityTest() { Reset(); }
    ~IdentityTest() override
    {
        Reset();
        // A test may install its own machine id source; it must not stay in force for the next
        // one.
        SetMachineIdSource(nullptr);
    }

    static void Reset()
    {
        // Removing a file that is not there is no error, so this also works before any preferences
        // were written.
        fs::remove(CAppPrefMgr::GetInstance()->GetPreferencesFilePath());
        auto& session = CSessionState::GetInstance();
        session.SetCookie("");
        session.sessionToken = L"";
        session.clientAddress = "";
        session.checkRequestId = L"";
        session.checkRequestTime = L"";
    }

    std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }
    CSessionState& Session() { return CSessionState::GetInstance(); }
    CAppUtility& Utility() { return CAppUtility::GetInstance(); }

    // Expected texts are built from this value, so they follow a change of version.
    const std::string version = TW_VERSION_TEXT;
};

// The defaults describe a usable interface: up, running and not loopback, so a case spells out
// only what differs. The family is left at its default, which has to be IPv4.
InterfaceAddressInfo V4(std::initializer_list<std::uint8_t> bytes, bool up = true, bool running = true,
                        bool loopback = false)
{
    InterfaceAddressInfo info;
    info.name = "eth0";
    info.up = up;
    info.running = running;
    info.loopback = loopback;
    // The copy does not check for room, so the list must be no longer than the address array. A
    // shorter list leaves the remaining bytes at their default.
    std::copy(bytes.begin(), bytes.end(), info.address.begin());
    return info;
}

InterfaceAddressInfo V6(std::initializer_list<std::uint8_t> bytes)
{
    // Takes over the name and the flags from V4, then changes the family. V6({}) is the
    // unspecified address only as long as the array starts out zeroed.
    InterfaceAddressInfo info = V4({});
    info.family = InterfaceAddressInfo::Family::IPv6;
    std::copy(bytes.begin(), bytes.end(), info.address.begin());
    return info;
}

} // namespace

TEST(Connectivity, AnUpInterfaceWithAnAddressThatLeavesTheMachine)
{
    const struct {
        const char* what;
        std::vector<InterfaceAddressInfo> interfaces;
        bool connected;
    } cases[] = {
        {"nothing", {}, false},
        {"loopback only", {V4({127, 0, 0, 1}, true, true, true)}, false},
        {"private address", {V4({192, 168, 1, 20})}, true},
        {"down", {V4({192, 168, 1, 20}, false, false)}, false},
        {"no link", {V4({10, 0, 0, 5}, true, false)}, false},
        {"link-local only", {V4({169, 254, 3, 4}), V6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 1})}, false},
        {"unspecified", {V4({0, 0, 0, 0}), V6({})}, false},
        {"global IPv6", {V6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})}, true},
        {"IPv6 loopback on a real interface", {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})}, false},
        {"one good among bad", {V4({127, 0, 0, 1}, true, true, true), V4({172, 16, 0, 9})}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasInternetInterface(c.interfaces), c.connected) << c.what;
}

TEST(Connectivity, AnInstalledSourceAnswersForTheSystem)
{
    SetInternetStateSource([] { return false; });
    EXPECT_FALSE(CAppUtility::GetInstance().IsInternetConnected());
    SetInternetStateSource([] { return true; });
    EXPECT_TRUE(CAppUtility::GetInstance().IsInternetConnected());
    // Null gives the question back to the real interfaces. It also keeps the fake answer from
    // reaching later tests.
    SetInternetStateSource(nullptr);
    EXPECT_EQ(CAppUtility::GetInstance().IsInternetConnected(), HasInternetInterface(ListInterfaceAddresses()));
}

TEST(SystemInfo, OsReleaseNames)
{
    // The lines cover the quoting forms and the faults a parser meets. After C++ unescaping, the
    // QUOTED line holds backslashes before the inner quotes, the backslash and the dollar sign,
    // and each is dropped on reading. A carriage return, a comment, a blank line and a line
    // without "=" must not upset the lines that follow.
    const auto debian = ParseOsRelease("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                       "NAME=\"Debian GNU/Linux\"\r\n"
                                       "VERSION_ID=\"12\"\n"
                                       "# a comment\n"
                                       "ID=debian\n"
                                       "  \n"
                                       "not a line\n"
                                       "BAD KEY=x\n"
                                       "HOME_URL='https://example.org/'\n"
                                       "QUOTED=\"say \\\"hi\\\" \\\\ \\$HOME\"\n"
                                       "UNTERMINATED=\"abc\n");
    EXPECT_EQ(debian.at("ID"), "debian");
    EXPECT_EQ(debian.at("HOME_URL"), "https://example.org/");
    EXPECT_EQ(debian.at("QUOTED"), "say \"hi\" \\ $HOME");
    // A line that cannot be read in full is left out instead of being stored in part: here the
    // closing quote is missing, below the key contains a space.
    EXPECT_EQ(debian.count("UNTERMINATED"), 0u);
    EXPECT_EQ(debian.count("BAD KEY"), 0u);
    // PRETTY_NAME wins when present. Otherwise the name is NAME plus VERSION_ID, then NAME alone,
    // and empty when there is neither.
    EXPECT_EQ(OsNameFromRelease(debian), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(OsNameFromRelease(ParseOsRelease("NAME=Fedora\nVERSION_ID=40\n")), "Fedora 40");
    EXPECT_EQ(OsNameFromRelease(ParseOsRelease("NAME=Arch\n")), "Arch");
    EXPECT_EQ(OsNameFromRelease(ParseOsRelease("")), "");
}

TEST(SystemInfo, KernelVersionIsMajorDotMinor)
{
    // Each number ends at its first non-digit, so "6.1.0-18-amd64" gives 6.1 and "10.0-rc1" gives
    // 10.0. Both numbers are required, otherwise there is no value.
    EXPECT_EQ(KernelMajorMinor("6.1.0-18-amd64"), "6.1");
    EXPECT_EQ(KernelMajorMinor("5.15"), "5.15");
    EXPECT_EQ(KernelMajorMinor("10.0-rc1"), "10.0");
    EXPECT_EQ(KernelMajorMinor("6"), std::nullopt);
    EXPECT_EQ(KernelMajorMinor("6."), std::nullopt);
    EXPECT_EQ(KernelMajorMinor("x.1"), std::nullopt);
    EXPECT_EQ(KernelMajorMinor(""), std::nullopt);

    // The real version depends on the machine running the test, so only its form is checked.
    const std::string running = CAppUtility::GetInstance().GetOSVersion();
    EXPECT_TRUE(KernelMajorMinor(running).has_value()) << running;
    EXPECT_FALSE(CAppUtility::GetInstance().GetComputerName().empty());
}

TEST_F(IdentityTest, MachineIdIsTheAdapterCrcOrARandomNumber)
{
    // Expected values: Python's binascii.crc_hqx(mac + 594 zero bytes, 0x0DE5).
    {
        // The second adapter here is the only one in the next block, where the id differs. The id
        // therefore depends on the adapter listed first.
        CScopedNodeSource adapters({{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}});
        EXPECT_EQ(Utility().GetMachineId(), 0xA3EE);
        // The preferences make the device code from it on the first read.
        EXPECT_EQ(Prefs()->GetDeviceKey(), "41966");
    }
    {
        CScopedNodeSource adapters({{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}});
        EXPECT_EQ(Utility().GetMachineId(), 0x6BD4);
        // The id is now 0x6BD4, or 27604, yet the stored key stays as it was.
        EXPECT_EQ(Prefs()->GetDeviceKey(), "41966"); // kept once stored
    }
    // With no adapter the id is drawn at random on each call. Twenty draws must give at least two
    // values, which a fixed fallback would not.
    CScopedNodeSource none({});
    std::set<std::uint16_t> seen;
    for (int i = 0; i < 20; ++i) {
        const auto id = Utility().GetMachineId();
        // The largest 16-bit value, 65535, must not come up.
        EXPECT_LT(id, 65535);
        seen.insert(id);
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(IdentityTest, VersionTexts)
{
    EXPECT_EQ(Utility().GetVersionString(), Utf8ToWide(version));
    EXPECT_EQ(Utility().GetProductVersionText(), "Tarnwick Vault " + version);
}

TEST_F(IdentityTest, RandomTokenForms)
{
    const auto isAlnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    std::set<char> characters;
    std::set<std::string> tokens;
    // 200 tokens of 16 make 3200 characters. If all 62 are equally likely, the chance that one of
    // them never turns up is far below one in a billion, so the count at the end is a steady
    // check.
    for (int round = 0; round < 200; ++round) {
        const std::string plain = Utility().MakeRandomToken(16, false);
        ASSERT_EQ(plain.size(), 16u);
        for (char c : plain) {
            ASSERT_TRUE(isAlnum(c)) << plain;
            characters.insert(c);
        }
        tokens.insert(plain);

        // The length counts characters before encoding, so 16 gives 32 hex digits.
        const std::string hex = Utility().MakeRandomToken(16, true);
        ASSERT_EQ(hex.size(), 32u);
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const std::string pair = hex.substr(i, 2);
            // Checked before the conversion, because stoi throws on text that does not start with
            // a digit and would accept capitals.
            ASSERT_EQ(pair.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
            const int code = std::stoi(pair, nullptr, 16);
            // Each pair is the code of a letter or digit: "41" is 65, an A. The range 0x30 to 0x7A
            // also contains punctuation, hence the second test.
            ASSERT_TRUE(code >= 0x30 && code <= 0x7A && isAlnum(char(code))) << hex;
        }
    }
    EXPECT_EQ(characters.size(), 62u); // every letter and digit turns up
    EXPECT_EQ(tokens.size(), 200u);
    // A length of zero or less gives an empty token, not an error.
    EXPECT_EQ(Utility().MakeRandomToken(0, true), "");
    EXPECT_EQ(Utility().MakeRandomToken(-3, false), "");
}

TEST_F(IdentityTest, CurrentTimeIsWholeSeconds)
{
    // The fake clock counts nanoseconds and stands one short of the next second, so rounding would
    // give 1700000124 where cutting off gives 1700000123.
    CScopedFakeTime time(1'700'000'123'999'999'999);
    EXPECT_EQ(Utility().GetCurrentTime64(), 1'700'000'123);
}

TEST_F(IdentityTest, PasswordChangedFlag)
{
    auto prefs = Prefs();
    // With a last sync of 0, methods 0 and 1 raise the flag even though key39 is 0, while method 2
    // does not. With a last sync of 5, the flag is 1 only in the row where key39 is 1.
    const struct {
        int lastSync, method, key39, flag;
    } cases[] = {
        {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 2, 0, 0}, {0, 3, 1, 1}, {5, 1, 0, 0}, {5, 1, 1, 1}, {5, 0, 0, 0},
    };
    // The same preferences object serves all rows, so each row sets all three values and nothing
    // carries over.
    for (const auto& c : cases) {
        prefs->SetPasswordTime(true, c.lastSync);
        prefs->SetSyncMethod(c.method);
        prefs->SetKey39(c.key39);
        EXPECT_EQ(Utility().GetPasswordChangedFlag(), c.flag) << c.lastSync << " " << c.method << " " << c.key39;
    }
}

TEST_F(IdentityTest, ClientInfoDigestOfTheSessionAndAccount)
{
    // A fixed id makes the device key predictable; it enters the digest as "12345".
    SetMachineIdSource([] { return std::uint16_t(12345); });
    Prefs()->SetAccountEmail(L"User.Name@Example.COM");
    Prefs()->SetAccountUuid(L"8f14e45f-ceea-467a-9af0-1234567890ab");
    Session().clientAddress = "203.0.113.7";
    Session().checkRequestTime = L"1700000000";
    Session().checkRequestId = L"3a4b5c6d7e8f90a1b2c3d4e5f6a7b8c9";

    // The order of the parts matters: version, the e-mail in lower case and reversed, the MD5 of
    // the client address, the request time, the device key, the MD5 of the account UUID, and the
    // first 8 characters of the request id, here "3a4b5c6d".
    const std::string composed = version + "moc.elpmaxe@eman.resu" + OpenSslMd5Hex("203.0.113.7") + "1700000000" +
                                 "12345" + OpenSslMd5Hex("8f14e45f-ceea-467a-9af0-1234567890ab") + "3a4b5c6d";
    const std::string digest = Utility().BuildClientInfo();
    EXPECT_EQ(digest, OpenSslMd5Hex(composed));
    EXPECT_EQ(Prefs()->GetDeviceKey(), "12345");

    // Letter case of the e-mail does not matter.
    Prefs()->SetAccountEmail(L"user.name@example.com");
    EXPECT_EQ(Utility().BuildClientInfo(), digest);

    // A nonce shorter than 8 characters is used whole; empty values add nothing.
    Session().checkRequestId = L"abc";
    // The places of the address and the UUID do not vanish from the text: the expected string
    // still holds an MD5 for each of them.
    Session().clientAddress = "";
    Prefs()->SetAccountUuid(L"");
    EXPECT_EQ(Utility().BuildClientInfo(), OpenSslMd5Hex(version + "moc.elpmaxe@eman.resu" + OpenSslMd5Hex("") +
                                                         "1700000000" + "12345" + OpenSslMd5Hex("") + "abc"));
}

TEST_F(IdentityTest, RequestHeaderBytes)
{
    const std::string base = "User-Agent:Tarnwick/" + version + " Mozilla/4.0 (Windows; U; Windows Vista;)\r\n" +
                             "appver:" + version + "\r\n";
    // Nothing in the session yet: neither line, whatever is asked.
    EXPECT_EQ(Utility().BuildRequestHeaders(false, false), base);
    EXPECT_EQ(Utility().BuildRequestHeaders(true, true), base);

    // The blanks and the line break at the ends are trimmed before the token is tested and sent.
    Session().sessionToken = L" \t0123456789abcdef0123456789abcdef\r\n";
    Session().SetCookie("PHPSESSID=k3j4h5g6");
    EXPECT_EQ(Utility().BuildRequestHeaders(false, false), base);
    // A header appears only when it is asked for and the session has a value for it. The token
    // line comes before the cookie line when both are sent.
    EXPECT_EQ(Utility().BuildRequestHeaders(true, false), base + "sesstkn:0123456789abcdef0123456789abcdef\r\n");
    EXPECT_EQ(Session().sessionToken.Get(), L"0123456789abcdef0123456789abcdef"); // trimmed in place
    EXPECT_EQ(Utility().BuildRequestHeaders(false, true), base + "Cookie:PHPSESSID=k3j4h5g6\r\n");
    EXPECT_EQ(Utility().BuildRequestHeaders(true, true),
              base + "sesstkn:0123456789abcdef0123456789abcdef\r\nCookie:PHPSESSID=k3j4h5g6\r\n");

    // The cookie is tested trimmed but sent as stored.
    Session().SetCookie(" PHPSESSID=abc ");
    EXPECT_EQ(Utility().BuildRequestHeaders(false, true), base + "Cookie: PHPSESSID=abc \r\n");

    // Blanks only: no line; the token is emptied, the cookie kept.
    Session().sessionToken = L"   ";
    Session().SetCookie(" \t ");
    EXPECT_EQ(Utility().BuildRequestHeaders(true, true), base);
    EXPECT_EQ(Session().sessionToken.Get(), L"");
    EXPECT_EQ(Session().cookie.Get(), " \t ");
}

TEST_F(IdentityTest, ValuesWithLineBreaksOrZerosNeverReachAHeaderLine)
{
    // Taken while the session is still empty, so any difference later comes from the value under
    // test.
    const std::string base = Utility().BuildRequestHeaders(false, false);
    // The 13 keeps the zero byte and the b after it in the string. The last value has its line
    // break only at the end, but a cookie is sent untrimmed, so that break would reach the header
    // too.
    for (const std::string& bad : {std::string("PHPSESSID=a\r\nX-Injected:1"), std::string("PHPSESSID=a\nb"),
                                   std::string("PHPSESSID=a\0b", 13), std::string("PHPSESSID=abc\r\n")}) {
        Session().SetCookie(bad);
        EXPECT_EQ(Utility().BuildRequestHeaders(false, true), base);
    }
    // Trimming reaches only the ends of the token. A line break in the middle remains and would
    // begin a header line of its own, so the whole token line is left out.
    Session().sessionToken = L"abc\r\nX-Injected:1";
    EXPECT_EQ(Utility().BuildRequestHeaders(true, false), base);
    // The length of 7 carries the zero in the middle along; without it the token would be a plain
    // "abc" and would be sent.
    Session().sessionToken = std::wstring(L"abc\0def", 7);
    EXPECT_EQ(Utility().BuildRequestHeaders(true, false), base);
}
