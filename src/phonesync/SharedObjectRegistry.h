#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "items/Uid.h"

// The phone-only columns of a record read from a phone database, kept until
// the record is written back.
struct CiPhoneRecord {
    std::int32_t duid = 0;
    std::int32_t isCustom = 0;
    UID customTypeUid{};
    std::int32_t flags = 0;
    std::int32_t extra = 0;
    UID recordUid{};
    // Column 21 held no value: it is written back empty.
    bool extraIsNull = false;
};

// The phone-only columns of one sync session's records, by DUID, oldest first.
// It belongs to the session, so one phone's entries never reach another's.
class CSharedObjectRegistry {
public:
    // An empty pointer is ignored.
    void Add(std::shared_ptr<CiPhoneRecord> entry);
    // The oldest entry of the DUID, or an empty pointer.
    std::shared_ptr<CiPhoneRecord> Find(std::int32_t duid) const;
    // Removes every entry of the DUID.
    void Remove(std::int32_t duid);
    // The entries of the DUID `from` that hold `recordUid` go to the DUID `to`:
    // a phone record that was given a new DUID keeps its phone-only columns.
    void Renumber(std::int32_t from, std::int32_t to, const UID& recordUid);
    std::size_t Count() const;

private:
    mutable std::mutex m_mutex;
    // By DUID, each list oldest first.
    std::unordered_map<std::int32_t, std::vector<std::shared_ptr<CiPhoneRecord>>> m_entries;
    std::size_t m_count = 0;
};
