/*
 * Numbers, writes and removes custom icon files, and finds out whether a record or type still
 * shows an icon. A number counts as taken once its file is in the folder, so adding handles one
 * picture at a time: find a number, write the icon, then keep the original for the sync. Deleting
 * does not ask IsIconInUse; that is left to the caller.
 */
#include "records/CustomIcons.h"

#include <string>
#include <system_error>

#include "items/ItemLists.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "storage/DatabaseObj.h"

namespace fs = std::filesystem;

namespace {

fs::path IconFile(const fs::path& folder, int id)
{
    return folder / (std::to_string(id) + ".png");
}

} // namespace

int NextCustomIconId(const fs::path& iconsFolder, const std::function<bool(int)>& shown)
{
    std::error_code error;
    int id = kFirstCustomIconId;
    // With 1001.png and 1002.png in the folder and 1003 shown by an item, the result is 1004. The
    // search starts at 1001 each time, so gaps are filled first.
    while (fs::exists(IconFile(iconsFolder, id), error) || (shown && shown(id)))
        ++id;
    return id;
}

bool IsIconInUse(CDatabaseObj& db, int id)
{
    const auto lock = db.Lock();
    const CRecordList& records = db.GetRecordList();
    for (std::int32_t i = 0; i < records.GetCount(); ++i) {
        const CRecord* record = records.GetRecordAt(i);
        if (record != nullptr && record->GetIconId(false) == id)
            return true;
    }
    const CTypesList& types = db.GetTypesList();
    for (std::int32_t i = 0; i < types.GetCount(); ++i) {
        const CTypeItem* type = types.GetTypeAt(i);
        if (type != nullptr && type->GetIconId() == id)
            return true;
    }
    return false;
}

AddedIcons AddCustomIcons(const std::vector<fs::path>& files, const fs::path& iconsFolder,
                          const std::function<bool(const fs::path&, const fs::path&)>& makeIcon,
                          const std::function<bool(int)>& shown)
{
    AddedIcons added;
    std::error_code error;
    for (const fs::path& file : files) {
        const int id = NextCustomIconId(iconsFolder, shown);
        const fs::path target = IconFile(iconsFolder, id);
        if (!makeIcon(file, target)) {
            // A partly written file would keep its number taken; once it is gone, the next picture
            // can get the same number.
            fs::remove(target, error);
            added.refused.push_back(file);
            continue;
        }
        // The icon counts as added from here on: a failure to keep its original is only logged.
        added.ids.push_back(id);
        const fs::path sync = iconsFolder / kSyncIconsFolder;
        // Its notes name icon numbers: the folder is private.
        if (CreateDirectoryPath(sync, 0700) != 0)
            LogPrintf("custom icons: the folder of icons to send cannot be made");
        const fs::path copy = IconFile(sync, id);
        // An existing copy is tested for first, because copy_file with this option reports it as
        // an error, which would be logged as a failure.
        if (!fs::exists(copy, error) && !fs::copy_file(file, copy, fs::copy_options::none, error))
            LogPrintf("custom icons: keeping the original of icon %d failed", id);
    }
    return added;
}

bool DeleteCustomIconFile(const fs::path& iconsFolder, int id)
{
    if (!IsDeletableIconId(id))
        return false;
    std::error_code error;
    // False also when there was no such file.
    return fs::remove(IconFile(iconsFolder, id), error);
}
