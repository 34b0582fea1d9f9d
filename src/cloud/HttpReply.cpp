/*
 * Draws from a reply what the transport acts on: session values, status and archive flag from the
 * header text, and a result code from the body. ParseReplyHeaders cuts the text into lines and
 * passes them to ReadStatusLine or ReadHeaderLine, which fill one ReplyHeaders. ClassifyReply lets
 * IsAccessDenied decide first and only then looks for the service's member names. Nothing is kept
 * between calls.
 */
#include "cloud/HttpReply.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Bytes from 0x80 up fail whether char is signed or not, being either negative or above 0x7F.
// Empty text passes, so a caller that needs content must check the length itself.
bool IsTokenText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

void ReadStatusLine(std::string_view line, ReplyHeaders& headers)
{
    // "HTTP/1.1 200 OK": the second piece.
    const auto blank = line.find(' ');
    headers.status.clear();
    if (blank == std::string_view::npos)
        return;
    std::string_view rest = line.substr(blank);
    // When only blanks are left the search gives npos; the cap at the size then leaves an empty
    // status.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    headers.status = std::string(rest.substr(0, rest.find(' ')));
}

void ReadHeaderLine(std::string_view name, std::string_view value, ReplyHeaders& headers)
{
    if (EqualsIgnoringCase(name, "set-cookie")) {
        constexpr std::string_view kSessionCookie = "PHPSESSID";
        const auto start = value.find(kSessionCookie);
        // The first session cookie of a reply wins, even when it was stored as empty. A later
        // token line, by contrast, replaces the earlier one.
        if (start == std::string_view::npos || headers.cookie)
            return;
        const auto end = value.find(';', start);
        const std::string_view cookie =
            end == std::string_view::npos ? std::string_view() : value.substr(start, end - start);
        // Only a cookie of printable characters goes back in a header line.
        headers.cookie = IsTokenText(cookie) ? std::string(cookie) : std::string();
    } else if (EqualsIgnoringCase(name, "sesstkn")) {
        const std::string_view token = Trimmed(value);
        headers.token =
            (token.size() == kSessionTokenLength && IsTokenText(token)) ? std::string(token) : std::string();
    } else if (EqualsIgnoringCase(name, "content-type")) {
        headers.zip = EqualsIgnoringCase(Trimmed(value.substr(0, value.find(';'))), "application/zip");
    }
}

} // namespace

ReplyHeaders ParseReplyHeaders(std::string_view text)
{
    ReplyHeaders headers;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // Drops what an interim reply such as 100 Continue has set, so that cookie, token and
            // zip flag all belong to the last reply.
            headers = ReplyHeaders();
            ReadStatusLine(line, headers);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        ReadHeaderLine(Trimmed(line.substr(0, colon)), line.substr(colon + 1), headers);
    }
    return headers;
}

bool IsAccessDenied(std::string_view reply)
{
    constexpr std::string_view kDenied = "access denied";
    const auto hit = std::search(reply.begin(), reply.end(), kDenied.begin(), kDenied.end(),
                                 [](char x, char y) { return LowerAscii(x) == y; });
    // The JSON check runs only once the phrase is found. {"msg":"Access denied"} is well-formed,
    // so it does not count as a refusal; the bare words do.
    return hit != reply.end() && !nlohmann::json::accept(reply);
}

int ClassifyReply(std::string_view reply, int otherwise)
{
    if (IsAccessDenied(reply))
        return kNoConnection;
    static constexpr std::array<std::string_view, 5> kMarkers = {"\"auth\"", "\"timeStamp\"", "\"status\"", "\"save\"",
                                                                 "\"intStatus\""};
    // A plain text search: a quoted name counts at any depth, and even in a body that is not JSON.
    for (const auto marker : kMarkers)
        if (reply.find(marker) != std::string_view::npos)
            return kReplyRecognised;
    return otherwise;
}

void TrimReply(std::string& reply)
{
    const auto last = reply.find_last_not_of(kBlanks);
    // For blank text this erase empties the string and the next one removes nothing, since the cap
    // turns npos into 0.
    reply.erase(last == std::string::npos ? 0 : last + 1);
    reply.erase(0, std::min(reply.find_first_not_of(kBlanks), reply.size()));
}
