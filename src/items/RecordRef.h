#pragma once

#include <cstdint>

#include "items/Uid.h"

class CRecord;

// A record named across a hand-over: where it sat (its DUID) and who it is
// (its UID). A merge moves records aside to free DUIDs and may put another
// record under the old one, so whoever keeps a record past the vault's lock
// keeps both and finds it again with CRecordList::FindNamed: the UID
// decides, the DUID only says where to look first.
struct RecordRef {
    std::int32_t duid = 0;
    UID uid{};

    RecordRef() = default;
    RecordRef(std::int32_t at, const UID& id) : duid(at), uid(id) {}
    static RecordRef Of(const CRecord& record);

    friend bool operator==(const RecordRef&, const RecordRef&) = default;
};
