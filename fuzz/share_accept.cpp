// The records of a received share come from the service, enciphered with a
// password the person typed: any bytes are read whole, or refused leaving
// nothing behind.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cloudsync/Sharing.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "support/MasterPassword.h"
#include "support/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Received texts are enciphered again with the user's key.
    static CScopedMasterPassword password("fuzz");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReceivedItems items;
    const ShareReadResult result = AcceptReceivedShare("fuzz", text, items);
    if (result != ShareReadResult::Read) {
        Require(items.records.GetCount() == 0 && items.types.GetCount() == 0 && items.owner.Count() == 0);
        return 0;
    }
    Require(items.records.GetCount() <= std::int32_t(kMaxSharedRecords));
    for (const CBaseItem* item : items.types.Items())
        Require(static_cast<const CTypeItem*>(item)->GetIconId() <= 999);
    // Every record names a type of its share, or none after "Unfiled".
    for (const CBaseItem* item : items.records.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        bool named = record->HasCustomFields() && UidIsZero(record->GetTypeUid());
        for (const CBaseItem* type : items.types.Items())
            named = named || type->GetLocalId() == record->GetLocalId();
        Require(named);
        Require(record->GetFieldValue(0).GetRaw().size() <= kMaxShareText);
    }
    return 0;
}
