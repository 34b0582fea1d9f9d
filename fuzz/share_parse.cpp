// The list of shares sent to this account comes from the service: any bytes
// give a list of readable entries or none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cloudsync/Sharing.h"
#include "support/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ReceivedShare> shares(1);
    const bool read = ParseReceivedShares(text, shares);
    Require(read == !shares.empty());
    Require(shares.size() <= kMaxReceivedShares);
    for (const ReceivedShare& share : shares) {
        Require(!share.receivedTime.empty() && share.recordCount >= 0);
        Require(share.titles.size() <= kMaxShareTitles);
        for (const std::string& title : share.titles)
            Require(title.size() <= 4 * kMaxShareText);
    }
    return 0;
}
