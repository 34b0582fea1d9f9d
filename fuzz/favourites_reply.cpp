// The favourites reply comes from the network: any bytes are read without a
// crash, and only a reply with status 1 is taken.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/MainBackground.h"
#include "support/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FavouritesReply parsed = ParseFavouritesReply(text);
    Require(parsed.readable || !parsed.accepted);
    Require(parsed.accepted || parsed.duids.empty());
    Require(parsed.duids.size() <= size);
    return 0;
}
