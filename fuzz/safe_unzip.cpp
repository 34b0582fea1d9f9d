// Archives come from outside: any bytes must unpack whole within the limits
// into the destination alone, or be refused leaving nothing behind.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/SafeUnzip.h"
#include "support/Require.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path work = fs::path(std::getenv("HOME")) / "safe-unzip";
    fs::remove_all(work);
    fs::create_directories(work / "into");
    {
        std::ofstream out(work / "in.zip", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SafeUnzipLimits limits;
    limits.maxEntries = 64;
    limits.maxEntrySize = 1 << 20;
    limits.maxTotalSize = 4 << 20;
    std::string error;
    const fs::path dest = work / "into" / "out";
    std::vector<std::string> names;
    if (SafeUnzip(work / "in.zip", dest, limits, error, &names)) {
        Require(error.empty());
        std::uintmax_t total = 0;
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dest)) {
            const auto status = entry.symlink_status();
            Require(fs::is_regular_file(status) || fs::is_directory(status));
            if (fs::is_regular_file(status)) {
                total += entry.file_size();
                ++files;
            }
        }
        Require(total <= limits.maxTotalSize);
        // The names handed back are the files unpacked, each inside.
        Require(names.size() == files);
        for (const std::string& name : names)
            Require(fs::is_regular_file(fs::symlink_status(dest / name)));
    } else {
        Require(!error.empty());
        // Neither the destination nor the staging folder beside it.
        Require(fs::is_empty(work / "into"));
    }
    fs::remove_all(work);
    return 0;
}
