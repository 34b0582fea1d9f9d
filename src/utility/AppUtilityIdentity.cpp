// CAppUtility: what the desktop tells the cloud service about itself.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "session/SessionState.h"
#include "items/Md5.h"
#include "items/UidGenerator.h"
#include "platform/Clock.h"
#include "platform/Connectivity.h"
#include "platform/FileLog.h"
#include "platform/SecureRandom.h"
#include "platform/SystemInfo.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "utility/AppUtility.h"

namespace {

// 62 single-byte characters. MakeRandomToken's hexadecimal form needs each code to be 0x10 or
// above, to give two digits.
constexpr std::string_view kTokenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// With version 1.2.3 the line reads "User-Agent:Tarnwick/1.2.3", followed by the suffix and the
// line end.
constexpr std::string_view kUserAgentPrefix = "User-Agent:Tarnwick/";
constexpr std::string_view kUserAgentSuffix = " Mozilla/4.0 (Windows; U; Windows Vista;)";
constexpr std::string_view kLineEnd = "\r\n";

// The blanks the runtime's trim removes.
template <typename Char>
bool IsTrimBlank(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Text>
void TrimBlanks(Text& text)
{
    // The front is erased before the back is searched, because erasing invalidates iterators. For
    // text of blanks only, the first erase empties it and the second has nothing to remove.
    const auto first = std::find_if(text.begin(), text.end(), [](auto c) { return !IsTrimBlank(c); });
    text.erase(text.begin(), first);
    const auto last = std::find_if(text.rbegin(), text.rend(), [](auto c) { return !IsTrimBlank(c); });
    text.erase(last.base(), text.end());
}

// A value with a line break or a zero byte would end the header line early
// or smuggle in a line of its own.
template <typename Text>
bool IsSafeHeaderValue(const Text& text)
{
    // Works on wide and narrow text alike, as BuildRequestHeaders tests a wide token and a narrow
    // cookie.
    return std::none_of(text.begin(), text.end(), [](auto c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// Changes only A to Z, so the result does not depend on the locale and an accented capital stays
// as it is. BuildClientInfo's digest relies on this being the same everywhere.
std::wstring LowerAscii(std::wstring text)
{
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
    return text;
}

} // namespace

bool CAppUtility::IsInternetConnected() const
{
    return QueryInternetConnected();
}

std::uint16_t CAppUtility::GetMachineId() const
{
    return ComputeMachineId();
}

std::wstring CAppUtility::GetComputerName() const
{
    const std::string name = ReadShortHostName();
    return name.empty() ? std::wstring(kUnknownComputerName) : ::Utf8ToWide(name);
}

std::string CAppUtility::GetOSVersion() const
{
    return ReadKernelVersion();
}

std::string CAppUtility::GetOSName() const
{
    return ReadOsName();
}

std::wstring CAppUtility::GetVersionString() const
{
    return std::to_wstring(TW_VERSION_MAJOR) + L"." + std::to_wstring(TW_VERSION_MINOR) + L"." +
           std::to_wstring(TW_VERSION_PATCH);
}

std::string CAppUtility::GetProductVersionText() const
{
    return "Tarnwick Vault " + WideToAnsi(GetVersionString());
}

std::string CAppUtility::MakeRandomToken(int length, bool asHex) const
{
    std::string token;
    // Must come before the cast below, which would turn a negative length into a huge reservation.
    if (length < 1)
        return token;
    token.reserve(std::size_t(length));
    // Asks for a number below 62, so the index stays within the alphabet.
    for (int i = 0; i < length; ++i)
        token += kTokenAlphabet[SecureRandomBelow(std::uint32_t(kTokenAlphabet.size()))];
    if (!asHex)
        return token;
    // Letters and digits are 0x30 to 0x7A: always two digits each.
    std::string hex;
    hex.reserve(token.size() * 2);
    // Two digits and the terminating zero: "A" becomes "41" and "z" becomes "7a". A length of 16
    // thus gives 32 characters.
    char digits[3];
    for (const char c : token) {
        std::snprintf(digits, sizeof digits, "%x", unsigned(static_cast<unsigned char>(c)));
        hex += digits;
    }
    return hex;
}

std::int64_t CAppUtility::GetCurrentTime64() const
{
    return NowSeconds();
}

// The parts are joined without separators, so their order and exact form decide the digest. The
// session values are read as they stand at the call and must have been stored before it.
std::string CAppUtility::BuildClientInfo() const
{
    const auto prefs = Prefs();
    const CSessionState& session = CSessionState::GetInstance();

    std::wstring email = LowerAscii(CAppPrefMgr::GetInstance()->GetAccountEmail());
    std::reverse(email.begin(), email.end());
    const std::wstring nonce = session.checkRequestId.Get();

    std::wstring text = GetVersionString();
    text += email;
    text += AnsiToWide(MD5Hex(session.clientAddress.Get()));
    text += session.checkRequestTime.Get();
    text += AnsiToWide(prefs->GetDeviceKey());
    text += AnsiToWide(MD5Hex(WideToAnsi(prefs->GetAccountUuid())));
    // A nonce shorter than 8 characters is used whole, and an empty one adds nothing.
    text += nonce.substr(0, 8);
    return MD5Hex(WideToAnsi(text));
}

int CAppUtility::GetPasswordChangedFlag() const
{
    const auto prefs = Prefs();
    // A time of 0 stands for no sync so far. With a method other than 0 or 1, the stored flag
    // decides even then.
    if (prefs->GetPasswordTime(true) == 0) {
        const int method = prefs->GetSyncMethod();
        if (method == 0 || method == 1)
            return 1;
    }
    return prefs->GetKey39();
}

std::string CAppUtility::BuildRequestHeaders(bool withToken, bool withCookie) const
{
    const std::string version = WideToAnsi(GetVersionString());
    std::string block;
    block.append(kUserAgentPrefix).append(version).append(kUserAgentSuffix).append(kLineEnd);
    block.append("appver:").append(version).append(kLineEnd);

    CSessionState& session = CSessionState::GetInstance();
    if (withToken) {
        // The trimmed token stays in the session.
        const std::wstring token = session.sessionToken.Update([](std::wstring& stored) {
            TrimBlanks(stored);
            return stored;
        });
        // Tested after trimming, so a token of blanks only adds no line.
        if (!token.empty()) {
            // Trimming has already removed line ends at either edge, so here only a break or zero
            // byte left inside the token keeps it out.
            if (IsSafeHeaderValue(token))
                block.append("sesstkn:").append(WideToAnsi(token)).append(kLineEnd);
            else
                LogPrintf("Session token with a line break or zero left out of the request");
        }
    }
    if (withCookie) {
        // Tested trimmed, sent as it is stored.
        const std::string cookie = session.cookie.Get();
        // The copy only tells whether there is more than blanks. The test below looks at the
        // untrimmed cookie, since that is what is sent: a cookie ending in a line break is left
        // out, where a token would be trimmed and sent.
        std::string trimmed = cookie;
        TrimBlanks(trimmed);
        if (!trimmed.empty()) {
            if (IsSafeHeaderValue(cookie))
                block.append("Cookie:").append(cookie).append(kLineEnd);
            else
                LogPrintf("Session cookie with a line break or zero left out of the request");
        }
    }
    return block;
}
