/*
 * Keeps three sets of record numbers behind one mutex, with the public methods reduced to the
 * private Add, Count and Snapshot. Those helpers and Reset take the lock themselves, and it is not
 * recursive, so none may be called while it is held.
 */
#include "items/AttachmentSyncSets.h"

CAttachmentSyncSets& CAttachmentSyncSets::GetInstance()
{
    static CAttachmentSyncSets instance;
    return instance;
}

void CAttachmentSyncSets::Add(DuidSet& set, std::int32_t duid)
{
    std::lock_guard lock(m_mutex);
    // A number already in the set changes nothing. -1 is kept as 4294967295 and so sorts last.
    set.insert(static_cast<std::uint32_t>(duid));
}

std::size_t CAttachmentSyncSets::Count(const DuidSet& set) const
{
    std::lock_guard lock(m_mutex);
    return set.size();
}

std::vector<std::int32_t> CAttachmentSyncSets::Snapshot(const DuidSet& set) const
{
    std::lock_guard lock(m_mutex);
    // Copies the set, so the caller walks it without the lock and later additions do not show up.
    std::vector<std::int32_t> duids;
    duids.reserve(set.size());
    for (const std::uint32_t duid : set)
        duids.push_back(static_cast<std::int32_t>(duid));
    return duids;
}

void CAttachmentSyncSets::AddOutgoing(std::int32_t duid)
{
    Add(m_outgoing, duid);
}

void CAttachmentSyncSets::AddIncoming(std::int32_t duid)
{
    Add(m_incoming, duid);
}

void CAttachmentSyncSets::AddDeleted(std::int32_t duid)
{
    Add(m_deleted, duid);
}

std::size_t CAttachmentSyncSets::OutgoingCount() const
{
    return Count(m_outgoing);
}

std::size_t CAttachmentSyncSets::IncomingCount() const
{
    return Count(m_incoming);
}

std::size_t CAttachmentSyncSets::DeletedCount() const
{
    return Count(m_deleted);
}

std::vector<std::int32_t> CAttachmentSyncSets::OutgoingSnapshot() const
{
    return Snapshot(m_outgoing);
}

std::vector<std::int32_t> CAttachmentSyncSets::IncomingSnapshot() const
{
    return Snapshot(m_incoming);
}

std::vector<std::int32_t> CAttachmentSyncSets::DeletedSnapshot() const
{
    return Snapshot(m_deleted);
}

void CAttachmentSyncSets::Reset()
{
    // One lock spans all three clears, so no other thread finds only some of them emptied.
    std::lock_guard lock(m_mutex);
    m_outgoing.clear();
    m_incoming.clear();
    m_deleted.clear();
}

void CAttachmentSyncSets::ClearAll()
{
    Reset();
}
