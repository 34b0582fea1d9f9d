// Attachment and icon zips come from the service: any bytes must unpack
// into the staging folder beside the attachments only, take numbered files
// only, and give records names and keys only from a sound definition.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cloudsync/SideFiles.h"
#include "items/Record.h"
#include "support/Require.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path home(std::getenv("HOME"));
    const SideFileFolders folders{home / "Files", home / "Icons", home / "temp"};
    for (const fs::path& folder : {folders.files, folders.icons, folders.temp})
        fs::create_directories(folder);
    const fs::path zip = home / "in.zip";
    {
        std::ofstream out(zip, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const bool icons = size > 0 && (data[size - 1] & 1) != 0;
    {
        CCloudSyncData sync(folders);
        if (sync.UnpackDownloadedZip(icons, zip)) {
            for (const auto& [number, path] : icons ? sync.StagedIcons() : sync.StagedAttachments()) {
                Require(number >= (icons ? kFirstCustomIconId : 1));
                Require(path.parent_path().parent_path().parent_path() == TransferFolderOf(folders));
            }
            CRecord record;
            record.SetLocalId(1234);
            CRecordList records;
            records.AddItem(&record);
            std::set<std::int32_t> take{1234};
            if (!ApplyAttachmentsDefinition(sync.ReadDownloadedDefinition(icons), records, take, nullptr))
                Require(record.GetAttachmentName().IsEmpty() && record.GetAttachmentKey().IsEmpty());
        }
    }
    // Nothing stays behind, and nothing reaches the real folders.
    Require(fs::is_empty(folders.temp) && fs::is_empty(folders.files) && fs::is_empty(folders.icons));
    for (const auto& entry : fs::directory_iterator(TransferFolderOf(folders)))
        Require(!entry.path().filename().string().starts_with(".tw-"));
    fs::remove(zip);
    return 0;
}
