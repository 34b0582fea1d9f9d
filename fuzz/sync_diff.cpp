// The sync documents come from the service: any bytes must be read whole
// and checked, or refused leaving the lists and the time stamp as they were.
// The same bytes go to the readers of results and of an attachments
// definition.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "cloudsync/SideFiles.h"
#include "cloudsync/SyncWire.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "support/MasterPassword.h"
#include "support/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Received records take their types' labels, which needs the key.
    static CScopedMasterPassword password("fuzz");
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    CItemOwner owner;
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    std::int32_t timeStamp = -7;
    std::vector<std::int32_t> attachments{-1};
    if (ApplySyncDiff(text, owner, types, categories, records, timeStamp, {}, &attachments)) {
        Require(timeStamp >= 0);
        for (const std::int32_t duid : attachments)
            Require(duid >= 1);
        for (CBaseItem* item : records.Items()) {
            Require(item->GetLocalId() >= 1 && item->IsSynced());
            (void)static_cast<CRecord*>(item)->GetFieldValue(CRecord::kDateField).GetRaw();
        }
    } else {
        Require(timeStamp == -7 && attachments.size() == 1 && types.GetCount() == 0 && categories.GetCount() == 0 &&
                records.GetCount() == 0);
    }

    std::vector<SyncResult> results{{0, "stale", 1}};
    const bool read = ParseSyncResults(text, results);
    Require(read || results.empty());
    for (const SyncResult& result : results)
        Require(result.kind <= SyncResult::kCategory &&
                (result.kind == SyncResult::kRecord ? !result.id.empty() : IsUidText(result.id)));
    results = {{0, "stale", 1}};
    Require(ParseIconUploadResults(text, results) || results.empty());
    for (const SyncResult& result : results)
        Require(result.kind == SyncResult::kIcon);

    // An attachments definition: names and keys only from a sound one.
    CRecord record;
    record.SetLocalId(1234);
    CRecordList attached;
    attached.AddItem(&record);
    std::set<std::int32_t> listed;
    if (!ApplyAttachmentsDefinition(text, attached, {1234}, &listed))
        Require(record.GetAttachmentName().IsEmpty() && record.GetAttachmentKey().IsEmpty() && listed.empty());
    for (const std::int32_t duid : listed)
        Require(duid >= 1);
    return 0;
}
