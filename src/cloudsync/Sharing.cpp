/*
 * Remembers, behind one mutex, the reference ids of shares that are stored in the vault but not
 * yet removed from the service, so a later attempt only repeats the removal.
 */
#include "cloudsync/Sharing.h"

#include <algorithm>

#include "cloud/CloudClient.h"

CStoredShares& CStoredShares::GetInstance()
{
    static CStoredShares instance;
    return instance;
}

bool CStoredShares::Contains(std::int32_t referenceId) const
{
    std::lock_guard lock(m_mutex);
    return std::find(m_ids.begin(), m_ids.end(), referenceId) != m_ids.end();
}

void CStoredShares::Add(std::int32_t referenceId)
{
    std::lock_guard lock(m_mutex);
    // Adding an id twice leaves one entry.
    if (std::find(m_ids.begin(), m_ids.end(), referenceId) == m_ids.end())
        m_ids.push_back(referenceId);
}

void CStoredShares::Remove(std::int32_t referenceId)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_ids, referenceId);
}

void CStoredShares::Clear()
{
    std::lock_guard lock(m_mutex);
    m_ids.clear();
}
