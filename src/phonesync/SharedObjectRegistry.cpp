/*
 * Holds phone-only record columns in one list per DUID, with a running total beside the map so
 * that Count needs no walk. An entry stays under its DUID until Remove drops the whole list or
 * Renumber moves it elsewhere. Every method locks the same mutex.
 */
#include "phonesync/SharedObjectRegistry.h"

void CSharedObjectRegistry::Add(std::shared_ptr<CiPhoneRecord> entry)
{
    if (!entry)
        return;
    std::lock_guard lock(m_mutex);
    // Read before the move below, which leaves `entry` empty.
    const std::int32_t duid = entry->duid;
    m_entries[duid].push_back(std::move(entry));
    ++m_count;
}

std::shared_ptr<CiPhoneRecord> CSharedObjectRegistry::Find(std::int32_t duid) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(duid);
    return found == m_entries.end() ? nullptr : found->second.front();
}

void CSharedObjectRegistry::Remove(std::int32_t duid)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(duid);
    if (found == m_entries.end())
        return;
    m_count -= found->second.size();
    m_entries.erase(found);
}

void CSharedObjectRegistry::Renumber(std::int32_t from, std::int32_t to, const UID& recordUid)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(from);
    if (found == m_entries.end())
        return;
    auto& list = found->second;
    std::vector<std::shared_ptr<CiPhoneRecord>> moved;
    std::erase_if(list, [&](const std::shared_ptr<CiPhoneRecord>& entry) {
        if (entry->recordUid != recordUid)
            return false;
        // The entry's own number changes with its key. The total stays as it is, since entries
        // only change lists.
        entry->duid = to;
        moved.push_back(entry);
        return true;
    });
    if (list.empty())
        m_entries.erase(found);
    auto& target = m_entries[to];
    target.insert(target.end(), moved.begin(), moved.end());
}

std::size_t CSharedObjectRegistry::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}
