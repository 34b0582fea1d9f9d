#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cloudsync/SyncWire.h"
#include "items/ItemOwner.h"
#include "items/Record.h"

// What a changes reply gave, with the owner of its items. The time stamp
// and the attachment list start with values no reply gives, so a refused
// reply shows it left them alone.
struct ReceivedDiff {
    CItemOwner owner;
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    std::int32_t timeStamp = 77;
    std::vector<std::int32_t> withAttachment{-1};

    [[nodiscard]] bool Apply(std::string_view reply, const SyncLinkLists& known = {})
    {
        return ApplySyncDiff(reply, owner, types, categories, records, timeStamp, known, &withAttachment);
    }
    CRecord& Record(int i = 0) { return *records.GetRecordAt(i); }
    bool Empty() const { return types.GetCount() + categories.GetCount() + records.GetCount() == 0; }
};
