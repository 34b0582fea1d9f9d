#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

// The records (by DUID) whose attachment files a sync must send, receive or
// delete. One per process, shared by the cloud and phone sync threads under
// one lock; walks go over a snapshot, in ascending order of the DUID taken
// as an unsigned number.
class CAttachmentSyncSets {
public:
    static CAttachmentSyncSets& GetInstance();

    void AddOutgoing(std::int32_t duid);
    void AddIncoming(std::int32_t duid);
    void AddDeleted(std::int32_t duid);

    std::size_t OutgoingCount() const;
    std::size_t IncomingCount() const;
    std::size_t DeletedCount() const;

    std::vector<std::int32_t> OutgoingSnapshot() const;
    std::vector<std::int32_t> IncomingSnapshot() const;
    std::vector<std::int32_t> DeletedSnapshot() const;

    // Both empty all three sets.
    void Reset();
    void ClearAll();

private:
    using DuidSet = std::set<std::uint32_t>;

    void Add(DuidSet& set, std::int32_t duid);
    std::size_t Count(const DuidSet& set) const;
    std::vector<std::int32_t> Snapshot(const DuidSet& set) const;

    mutable std::mutex m_mutex;
    DuidSet m_outgoing;
    DuidSet m_incoming;
    DuidSet m_deleted;
};
