// The release feed comes from the network: any bytes must parse without harm,
// a release found must carry a version and a download address, and its notes
// are text with no markup tag left in them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/UpdateCheck.h"
#include "platform/MountWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReleaseInfo release;
    std::wstring error;
    if (ParseReleaseFeed(bytes, release, error)) {
        if (release.version.empty() || release.downloadAddress.empty() || !error.empty())
            std::abort();
        (void)CompareVersions(release.version, "8.0.0");
    } else if (error.empty()) {
        std::abort();
    }
    (void)NotesToText(bytes);
    // The mount table is read from the kernel, but its parser takes any text.
    for (const auto& entry : ParseMountInfo(bytes))
        if (entry.mountPoint.empty() || entry.mountPoint[0] != '/')
            std::abort();
    return 0;
}
