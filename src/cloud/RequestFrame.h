#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// property_tree's parser still includes the old bind header.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/ptree.hpp>

#include "cloud/HttpClient.h"
#include "cloud/HttpReply.h"
#include "session/ReplyTree.h"

// The request frame every endpoint of the cloud service follows: address and
// query, header lines, body, one exchange, status and a guarded reading of
// the reply.

struct EndpointRequest {
    std::string file;  // "checkUser.php"
    std::string query; // from "?" on; empty for none
    bool withToken = false;
    bool withCookie = false;
    bool withLength = true;
    std::string contentType = "application/json";
    // When set, sent as the whole header block instead of the lines above.
    std::optional<std::string> headerBlock;
    std::string body;
    ReplyKind kind = ReplyKind::Json;
};

struct EndpointReply {
    int result = kTransportFailed; // the transport's result
    int status = 0;                // the HTTP status
    std::string text;
    bool IsHttpError() const { return status >= 400 && status <= 599; }
};

// Base address + "sync/" + file + query.
std::string BuildEndpointUrl(std::string_view file, std::string_view query);
// "?lastUpdatedTimestamp=<last sync>&passwordChanged=<flag>".
std::string BuildCommonQuery();
// The content-type line, the common request headers with the endpoint's
// token and cookie choices, then the length line when a length is given.
std::string BuildEndpointHeaders(std::string_view contentType, bool withToken, bool withCookie,
                                 std::optional<std::size_t> length);

// An identity or secret value: 8-bit text enciphered with the system cipher,
// then Base64.
std::string EncipherValue(std::string_view text);
// An identifier, flag or date: Base64 only.
std::string EncodeValue(std::string_view text);
// A status text as a number: a sign and the leading digits; 0 without.
int StatusNumber(std::string_view text);

// A body of string members in the given order, compact but for the blanks
// some endpoints put after their commas.
using BodyMembers = std::vector<std::pair<std::string, std::string>>;
enum class BodySpacing { Compact, BlankAfterFirst, BlankAfterEach };
std::string BuildJsonBody(const BodyMembers& members, BodySpacing spacing = BodySpacing::Compact);

// True when the client may send: the internet check. Without a connection a
// request the user started shows the no-internet message.
bool CheckInternet(bool userStarted);

// Sends the request with PostRequest and converts the status.
EndpointReply SendEndpointRequest(const EndpointRequest& request);

// A reply is read whole into a ReplyTree before any member is used.
inline constexpr int kMaxReplyNesting = 32;
// A body we write as a tree.
using JsonTree = boost::property_tree::ptree;

// Reads a reply text into a tree; false (logged) for a text that is not
// well-formed JSON or nests too deep.
bool ReadReplyTree(std::string_view reply, ReplyTree& tree);
// A member that must hold a value (not an object); "a.b" is a path.
// Throws ReplyMemberError when missing.
const std::string& ReplyText(const ReplyTree& tree, const char* path);
// A member that must hold a whole number; throws when it is not one.
int ReplyInt(const ReplyTree& tree, const char* path);

void LogReplyMissingMember();

// A body written by the tree's own JSON writer, in its pretty form.
std::string WriteJsonTree(const JsonTree& tree);

// Reads the reply with `read(tree)`, which takes every member it needs into
// its own variables. False (logged, nothing to apply) when the text is not
// JSON or `read` finds a member missing or of the wrong kind.
template <typename Read> bool ReadReply(std::string_view reply, Read&& read)
{
    ReplyTree tree;
    if (!ReadReplyTree(reply, tree))
        return false;
    try {
        std::forward<Read>(read)(static_cast<const ReplyTree&>(tree));
        return true;
    } catch (const ReplyMemberError&) {
    } catch (const std::bad_alloc&) {
    }
    LogReplyMissingMember();
    return false;
}
