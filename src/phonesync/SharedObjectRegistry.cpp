#include "phonesync/SharedObjectRegistry.h"

void CSharedObjectRegistry::Add(std::shared_ptr<CiPhoneRecord> entry)
{
    if (!entry)
        return;
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

std::shared_ptr<CiPhoneRecord> CSharedObjectRegistry::Find(std::int32_t duid) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_entries) {
        if (entry->duid == duid)
            return entry;
    }
    return nullptr;
}

void CSharedObjectRegistry::Remove(std::int32_t duid)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [duid](const auto& entry) { return entry->duid == duid; });
}

std::size_t CSharedObjectRegistry::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}
