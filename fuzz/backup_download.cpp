// The reply of a backup download comes from the network: any bytes must be
// read without a crash, and what the reader hands on is the strict decoding
// of "twx", so that it encodes back to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cloud/BackupDownload.h"
#include "items/Base64.h"
#include "support/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto reply = ReadBackupDownloadReply(text)) {
        std::string again;
        Require(DecodeBase64Strict(Base64Encode(reply->bytes), again) && again == reply->bytes);
    }
    return 0;
}
