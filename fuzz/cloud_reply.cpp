// Reply headers and bodies come from the network: any bytes must be parsed
// without a crash, and what the parser hands to the session must hold what
// the session expects of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloud/HttpReply.h"
#include "cloud/RequestFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const ReplyHeaders headers = ParseReplyHeaders(text);
    // Both go back in header lines: printable, no blank.
    auto printable = [](const std::string& text) {
        for (const char c : text)
            if (c <= ' ' || c >= 0x7F)
                return false;
        return true;
    };
    if (headers.token && !headers.token->empty() &&
        (headers.token->size() != kSessionTokenLength || !printable(*headers.token)))
        std::abort();
    if (headers.cookie && !headers.cookie->empty() &&
        (!headers.cookie->starts_with("PHPSESSID") || headers.cookie->find(';') != std::string::npos ||
         !printable(*headers.cookie)))
        std::abort();

    const int result = ClassifyReply(text, kNoRecognisedReply);
    if (result != kReplyRecognised && result != kNoConnection && result != kNoRecognisedReply)
        std::abort();

    // Read whole, then taken: a member is taken only when all were read.
    int auth = 0;
    std::string ip;
    const bool read = ReadReply(text, [&](const ReplyTree& tree) {
        const int readAuth = ReplyInt(tree, "auth");
        std::string readIp = ReplyText(tree, "data.ip");
        auth = readAuth;
        ip = std::move(readIp);
    });
    if (!read && (auth != 0 || !ip.empty()))
        std::abort();
    return 0;
}
