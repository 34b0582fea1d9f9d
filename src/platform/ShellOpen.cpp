#include "platform/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/TextConversion.h"
#include "platform/UIServices.h"

extern char** environ;

namespace {

bool IsAsciiLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsAsciiDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

wchar_t LowerAscii(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
}

// Blanks, controls and the characters no address holds unescaped.
bool IsForbiddenInLink(wchar_t c)
{
    return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == L'\\' || c == L'"' || c == L'<' || c == L'>' || c == L'`' ||
           c == 0x2028 || c == 0x2029;
}

// A host name, optionally with a port, up to the first "/", "?" or "#".
bool IsBareHost(std::wstring_view link)
{
    const auto end = link.find_first_of(L"/?#");
    const std::wstring_view authority = link.substr(0, end);
    const auto colon = authority.find(L':');
    std::wstring_view host = authority.substr(0, colon);
    std::size_t portStart = colon;
    if (!authority.empty() && authority.front() == L'[') {
        // An IPv6 literal.
        const auto close = authority.find(L']');
        if (close == std::wstring_view::npos || close == 1)
            return false;
        for (const wchar_t c : authority.substr(1, close - 1)) {
            if (!(IsAsciiDigit(c) || (LowerAscii(c) >= L'a' && LowerAscii(c) <= L'f') || c == L':' || c == L'.'))
                return false;
        }
        if (close + 1 < authority.size() && authority[close + 1] != L':')
            return false;
        host = {};
        portStart = close + 1 < authority.size() ? close + 1 : std::wstring_view::npos;
    } else if (host.empty() || host.front() == L'.' || host.front() == L'-') {
        return false;
    }
    for (const wchar_t c : host) {
        if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == L'.' || c == L'-' || c >= 0xA0))
            return false;
    }
    if (portStart != std::wstring_view::npos) {
        const std::wstring_view port = authority.substr(portStart + 1);
        if (port.empty() || port.size() > 5)
            return false;
        for (const wchar_t c : port) {
            if (!IsAsciiDigit(c))
                return false;
        }
    }
    return true;
}

} // namespace

std::wstring RecordLinkAddress(std::wstring_view link)
{
    while (!link.empty() && (link.front() == L' ' || link.front() == L'\t'))
        link.remove_prefix(1);
    while (!link.empty() && (link.back() == L' ' || link.back() == L'\t'))
        link.remove_suffix(1);
    if (link.empty())
        return {};
    for (const wchar_t c : link) {
        if (IsForbiddenInLink(c))
            return {};
    }
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    std::size_t end = 0;
    if (IsAsciiLetter(link[0])) {
        end = 1;
        while (end < link.size() && (IsAsciiLetter(link[end]) || IsAsciiDigit(link[end]) || link[end] == L'+' ||
                                     link[end] == L'-' || link[end] == L'.'))
            ++end;
    }
    if (end == 0 || end == link.size() || link[end] != L':') {
        // No scheme: a bare host gets one.
        return IsBareHost(link) ? L"http://" + std::wstring(link) : std::wstring();
    }
    std::wstring scheme(link.substr(0, end));
    for (auto& c : scheme)
        c = LowerAscii(c);
    const std::wstring_view rest = link.substr(end + 1);
    if (scheme == L"mailto")
        return rest.empty() ? std::wstring() : std::wstring(link);
    if (scheme == L"http" || scheme == L"https" || scheme == L"ftp") {
        if (rest.size() < 3 || rest.substr(0, 2) != L"//")
            return {};
        // The host follows any user name.
        std::wstring_view authority = rest.substr(2);
        authority = authority.substr(0, authority.find_first_of(L"/?#"));
        if (const auto at = authority.rfind(L'@'); at != std::wstring_view::npos)
            authority.remove_prefix(at + 1);
        if (!IsBareHost(authority))
            return {};
        return std::wstring(link);
    }
    // "host:port" reads like a scheme but is a bare host.
    if (!rest.empty() && IsAsciiDigit(rest[0]) && IsBareHost(link))
        return L"http://" + std::wstring(link);
    return {};
}

bool OpenRecordLink(std::wstring_view link)
{
    const std::wstring address = RecordLinkAddress(link);
    if (address.empty()) {
        GetUIServices()->ShowMessageText(kRecordLinkRefusedText, kRecordLinkCaption, UIButtons::Ok);
        return false;
    }
    return OpenWithShell(address);
}

pid_t SpawnOpener(std::wstring_view target)
{
    std::string argument = WideToUtf8(target);
    // A leading '-' would be taken as an option of the opener; a zero byte
    // would cut the argument.
    if (argument.empty() || argument.front() == '-' || argument.find('\0') != std::string::npos)
        return -1;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

bool OpenWithShell(std::wstring_view target)
{
    const pid_t pid = SpawnOpener(target);
    if (pid < 0)
        return false;
    // The opener may run as long as the application it starts; reap it
    // aside so it never stays a zombie.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child stays unreaped until we exit.
    }
    return true;
}
