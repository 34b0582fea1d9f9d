#include "phonesync/SharedObjectRegistry.h"

void CSharedObjectRegistry::Add(std::shared_ptr<CiPhoneRecord> entry)
{
    if (!entry)
        return;
    std::lock_guard lock(m_mutex);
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

std::size_t CSharedObjectRegistry::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}
