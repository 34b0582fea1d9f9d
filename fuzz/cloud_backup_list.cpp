// The backup list is a server reply: any bytes must give a list or false,
// never a crash, and a list that was read has one time and one count per
// file identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "utility/CloudBackupList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CloudBackupList list;
    const bool read = ParseCloudBackupListText(text, list);
    if (list.fileIds.size() != list.times.size() || list.fileIds.size() != list.recordCounts.size())
        std::abort();
    if (!read && (!list.fileIds.empty() || !list.lockedFileId.empty()))
        std::abort();
    // The stream reader must agree wherever the checks let the text through.
    if (read) {
        std::istringstream in{std::string(text)};
        CloudBackupList again;
        if (!ParseCloudBackupListStream(in, again) || again.fileIds != list.fileIds || again.times != list.times ||
            again.recordCounts != list.recordCounts || again.lockedFileId != list.lockedFileId)
            std::abort();
    }
    return 0;
}
