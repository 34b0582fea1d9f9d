#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the transport takes from a reply's header lines. The header text is
// the service's input: it is read line by line, names ignoring case, and
// nothing in it is trusted beyond what is checked here.
struct ReplyHeaders {
    // Set when a cookie-setting line names the session cookie: "PHPSESSID="
    // and the identifier, up to the ";" after it; empty when no ";" follows
    // or it holds a blank or a control character.
    std::optional<std::string> cookie;
    // Set when a "sesstkn" line came: its value when that is exactly 32
    // printable characters, else empty (the stored token is cleared).
    std::optional<std::string> token;
    // The code of the last status line ("200"); empty without one.
    std::string status;
    // "Content-Type" names a zip archive.
    bool zip = false;
};

inline constexpr std::size_t kSessionTokenLength = 32;

// `headers`: the lines of one reply (a status line, then header lines, each
// ended by CR LF or LF). A later status line (after an interim reply) starts
// over.
ReplyHeaders ParseReplyHeaders(std::string_view headers);

// Transport results.
inline constexpr int kReplyRecognised = 1;
inline constexpr int kTransportFailed = -1;
inline constexpr int kNoConnection = -2;
inline constexpr int kNoRecognisedReply = -10;

// The result a completed exchange gives for its (trimmed) reply: -2 for the
// service's "access denied" (any case) in a body that is not well-formed
// JSON; 1 when the reply holds one of the member names the service answers
// with ("auth", "timeStamp", "status", "save", "intStatus", in quotes);
// otherwise `otherwise`.
int ClassifyReply(std::string_view reply, int otherwise);
// Whether the reply carries the service's "access denied", as above.
bool IsAccessDenied(std::string_view reply);

// Removes white space from both ends, in place.
void TrimReply(std::string& reply);
