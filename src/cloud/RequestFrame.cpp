/*
 * Carries a request to a service endpoint and its reply back. SendEndpointRequest builds address
 * and headers, makes one exchange through a CHttpClient and returns result, status and text.
 * Callers then read the text with ReadReply, which uses ReadReplyTree and catches what ReplyText
 * and ReplyInt throw. CheckInternet is a separate step that the caller takes first, as sending
 * does not include it. Preferences, program settings and request headers are read anew for each
 * request that uses them.
 */
#include "cloud/RequestFrame.h"

#include <boost/property_tree/json_parser.hpp>
#include <nlohmann/json.hpp>

#include <climits>
#include <sstream>

#include "session/JsonNesting.h"
#include "items/Base64.h"
#include "items/Blowfish.h"
#include "items/CipherKeyStore.h"
#include "platform/FileLog.h"
#include "platform/IniDocument.h"
#include "platform/MessageIds.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"

namespace pt = boost::property_tree;

// The parts are joined as they are: the base address must end in a slash, and the query must bring
// its own "?" and any escaping.
std::string BuildEndpointUrl(std::string_view file, std::string_view query)
{
    std::string url = WideToUtf8(GetProgramSettings()->webClientUrl);
    url.append("sync/").append(file).append(query);
    return url;
}

// Begins with "?", so it has to come first in a query; further parameters follow with "&".
std::string BuildCommonQuery()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    return "?lastUpdatedTimestamp=" + std::to_string(prefs->GetPasswordTime(true)) +
           "&passwordChanged=" + std::to_string(CAppUtility::GetInstance().GetPasswordChangedFlag());
}

std::string BuildEndpointHeaders(std::string_view contentType, bool withToken, bool withCookie,
                                 std::optional<std::size_t> length)
{
    std::string block = "Content-Type:";
    block.append(contentType).append("\r\n");
    // This block must end its own last line, or the length line below would run into it.
    block += CAppUtility::GetInstance().BuildRequestHeaders(withToken, withCookie);
    // Tests for presence, not size: an empty body with a length still sends "Content-Length:0".
    if (length)
        block.append("Content-Length:").append(std::to_string(*length)).append("\r\n");
    return block;
}

std::string EncipherValue(std::string_view text)
{
    const std::vector<std::uint8_t> bytes = CCipherKeyStore::GetInstance().SystemCipher().EncryptString(text);
    // Enciphered bytes can take any value, zero included, so they are passed with their length;
    // Base64 then makes them fit for a JSON string.
    return Base64Encode(bytes.data(), bytes.size());
}

std::string EncodeValue(std::string_view text)
{
    return Base64Encode(text);
}

int StatusNumber(std::string_view text)
{
    return CIniDocument::ParseLeadingInt(text);
}

// Names may repeat and keep their order; an empty list gives "{}". With BlankAfterFirst, members
// a, b and c come out as {"a":"1", "b":"2","c":"3"}: the blank follows only the comma written at i
// == 1.
std::string BuildJsonBody(const BodyMembers& members, BodySpacing spacing)
{
    // Values are UTF-8; a byte that is not becomes U+FFFD rather than
    // failing the request.
    const auto quoted = [](const std::string& text) {
        return nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    };
    std::string body = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
            body += ',';
            if (spacing == BodySpacing::BlankAfterEach || (spacing == BodySpacing::BlankAfterFirst && i == 1))
                body += ' ';
        }
        body += quoted(members[i].first) + ':' + quoted(members[i].second);
    }
    return body + "}";
}

bool CheckInternet(bool userStarted)
{
    if (CAppUtility::GetInstance().IsInternetConnected())
        return true;
    if (userStarted)
        ShowMessage(kMsgFeatureNeedsInternet);
    return false;
}

EndpointReply SendEndpointRequest(const EndpointRequest& request)
{
    EndpointReply reply;
    const std::optional<std::size_t> length =
        request.withLength ? std::optional<std::size_t>(request.body.size()) : std::nullopt;
    // A given header block replaces everything computed here, so the content type, token, cookie
    // and length choices of the request then have no effect.
    const std::string headers =
        request.headerBlock ? *request.headerBlock
                            : BuildEndpointHeaders(request.contentType, request.withToken, request.withCookie, length);
    std::string status;
    CHttpClient client;
    reply.result = client.PostRequest("POST", BuildEndpointUrl(request.file, request.query), headers, request.body,
                                      reply.text, status, request.kind);
    // A status text without a number becomes 0, which IsHttpError does not count as an error;
    // callers must check the result as well.
    reply.status = StatusNumber(status);
    return reply;
}

bool ReadReplyTree(std::string_view reply, ReplyTree& tree)
{
    // Comes before parsing, so text nested deeper than the limit never reaches the parser.
    if (!JsonNestingWithin(reply, kMaxReplyNesting)) {
        LogPrintf("Cloud reply refused: nested too deep");
        return false;
    }
    if (ParseReplyTree(reply, tree))
        return true;
    LogPrintf("Cloud reply is not well-formed JSON");
    return false;
}

// The reference points into the tree. ReadReply's tree ends with that call, so copy the text out
// inside the callback.
const std::string& ReplyText(const ReplyTree& tree, const char* path)
{
    const ReplyTree& child = tree.get_child(path);
    if (!child.empty())
        throw ReplyMemberError(std::string("not a value: ") + path);
    return child.data();
}

int ReplyInt(const ReplyTree& tree, const char* path)
{
    const std::string& text = ReplyText(tree, path);
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Refuses an empty text or a lone sign. Eleven characters are enough for "-2147483648", the
    // longest int, and keep std::stoll below from overflowing. "99999999999" passes here and is
    // refused by the range check.
    if (i == text.size() || text.size() > 11)
        throw ReplyMemberError(std::string("not a number: ") + path);
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            throw ReplyMemberError(std::string("not a number: ") + path);
    const long long value = std::stoll(text);
    if (value < INT_MIN || value > INT_MAX)
        throw ReplyMemberError(std::string("out of range: ") + path);
    return int(value);
}

// The tree holds its values as text and the writer quotes them, so a number put in as 42 goes out
// as "42".
std::string WriteJsonTree(const JsonTree& tree)
{
    std::ostringstream out;
    pt::write_json(out, tree, true);
    return out.str();
}

// Called by ReadReply after a failed read. "Nothing taken" holds only if the callback fills local
// variables and the caller applies them after success.
void LogReplyMissingMember()
{
    LogPrintf("Cloud reply lacks a member or holds one of the wrong kind; nothing taken from it");
}
