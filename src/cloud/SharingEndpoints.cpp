// The sharing endpoints of the cloud client: send a share, list the shares
// sent to this account, fetch one share's records and remove a share.
#include <optional>
#include <string>

#include "cloud/AccountReplies.h"
#include "cloud/CloudService.h"
#include "cloud/RequestFrame.h"
#include "platform/MessageIds.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"

namespace {

constexpr std::size_t kMaxShareErrorLength = 1024;

// One sharing request under the wait cursor. The HTTP error or the
// communication failure is shown; the reply text only when one came.
std::optional<std::string> SendShareRequest(const char* file, std::string body, bool withLength)
{
    EndpointRequest request;
    request.file = file;
    request.query = BuildCommonQuery();
    request.withToken = true;
    request.withCookie = true;
    request.withLength = withLength;
    request.body = std::move(body);
    request.kind = ReplyKind::Json;
    EndpointReply reply;
    {
        CWaitCursorScope wait;
        reply = SendEndpointRequest(request);
    }
    SecureClear(request.body);
    if (reply.IsHttpError()) {
        CCloudClient::ShowHttpError(reply.status);
        return std::nullopt;
    }
    if (reply.result < 1) {
        ShowMessage(kMsgServerCommunicationError);
        return std::nullopt;
    }
    return std::move(reply.text);
}

// "intStatus" other than 0 is success; a reply without it is a failure.
bool StatusPasses(const std::string& text)
{
    const auto status = ReadStatusReply(text, "intStatus");
    return status && *status != 0;
}

std::string ReferenceBody(std::int32_t referenceId)
{
    return BuildJsonBody({{"intReferenceId", std::to_string(referenceId)}});
}

} // namespace

bool CCloudClient::SendRecords(const std::string& request)
{
    if (!CheckInternet(true))
        return false;
    const auto reply = SendShareRequest("sendRecords.php", request, true);
    if (!reply)
        return false;
    if (!StatusPasses(*reply)) {
        ShowMessage(kMsgShareSendFailed);
        return false;
    }
    ShowMessage(kMsgShareSent);
    return true;
}

bool CCloudClient::ReceiveRecordSummary(std::string& reply)
{
    reply.clear();
    if (!CheckInternet(true))
        return false;
    auto text = SendShareRequest("receiveRecordSummary.php", {}, false);
    if (!text)
        return false;
    if (!StatusPasses(*text)) {
        ShowMessage(kMsgShareListFailed);
        return false;
    }
    reply = std::move(*text);
    return true;
}

bool CCloudClient::ReceiveRecordDetails(std::int32_t referenceId, std::string_view password, std::string& reply)
{
    reply.clear();
    if (!CheckInternet(true))
        return false;
    auto text = SendShareRequest(
        "receiveRecordDetails.php",
        BuildJsonBody({{"intReferenceId", std::to_string(referenceId)}, {"strTmpPwd", EncipherValue(password)}}), true);
    if (!text)
        return false;
    int status = 0;
    std::string error;
    const bool read = ReadReply(*text, [&](const ReplyTree& tree) {
        if (const auto message = tree.get_child_optional("strErrorMsg"))
            error = message->data().substr(0, kMaxShareErrorLength);
        status = ReplyInt(tree, "intStatus");
    });
    if (!read || status == 0) {
        // A reply that cannot be read has no text of its own to show.
        if (read)
            GetUIServices()->ShowMessageText(AnsiToWide(error), {}, UIButtons::Ok);
        else
            ShowMessage(kMsgServerCommunicationError);
        return false;
    }
    reply = std::move(*text);
    return true;
}

bool CCloudClient::ReceiveRecordDelete(std::int32_t referenceId)
{
    if (!CheckInternet(true))
        return false;
    const auto reply = SendShareRequest("receiveRecordDelete.php", ReferenceBody(referenceId), true);
    if (!reply || !StatusPasses(*reply)) {
        // The frame's own messages came first when no reply was read.
        if (reply)
            ShowMessage(kMsgShareDeleteFailed);
        return false;
    }
    return true;
}
