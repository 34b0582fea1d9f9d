#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "items/BaseItem.h"
#include "items/ItemTable.h"

// Owns the items of a set of lists: the database object keeps one for its
// lists, and so does any holder of lists of its own (a sync, an import). Lists
// never own; destroying an item is asked of its owner. An item that is not in
// a list yet belongs to whoever made it, never to an owner.
//
// Items are held shared, so a record's link to its type or category keeps that
// item alive after the owner let go of it (a reload, a deleted type). Workers
// make and destroy items while others look items up, so every access locks.
class CItemOwner {
public:
    CItemOwner() = default;
    CItemOwner(const CItemOwner&) = delete;
    CItemOwner& operator=(const CItemOwner&) = delete;

    template <typename T> T* Adopt(std::shared_ptr<T> item)
    {
        T* raw = item.get();
        if (raw != nullptr) {
            std::lock_guard lock(m_mutex);
            m_items.Insert(std::move(item));
        }
        return raw;
    }

    template <typename T> T* Adopt(std::unique_ptr<T> item) { return Adopt(std::shared_ptr<T>(std::move(item))); }

    template <typename T, typename... Args> T* Create(Args&&... args)
    {
        return Adopt(std::make_shared<T>(std::forward<Args>(args)...));
    }

    // True when the item was ours and we let go of it now (or, with
    // destruction deferred, at the next ReleaseRetired).
    bool Destroy(const CBaseItem* item)
    {
        std::shared_ptr<CBaseItem> released;
        std::lock_guard lock(m_mutex);
        released = m_items.Take(item);
        if (!released)
            return false;
        if (m_deferDestruction)
            m_retired.push_back(std::move(released));
        return true;
    }
    // The shared vault's items are shown by windows that find them again by
    // DUID only when they next collect: what a worker takes out of the lists
    // stays alive until the window thread releases it after that.
    void DeferDestruction(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_deferDestruction = on;
    }
    void ReleaseRetired()
    {
        std::vector<std::shared_ptr<CBaseItem>> released;
        std::vector<std::shared_ptr<CItemTable>> tables;
        std::lock_guard lock(m_mutex);
        released.swap(m_retired);
        tables.swap(m_retiredTables);
    }
    std::size_t RetiredCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_retired.size();
    }
    bool Owns(const CBaseItem* item) const
    {
        std::lock_guard lock(m_mutex);
        return m_items.Contains(item);
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.Size();
    }
    // Room for `count` more items, ahead of a bulk load.
    void Reserve(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_items.Reserve(m_items.Size() + count);
    }
    // With destruction deferred (a reload of the shared vault, whose change
    // a worker handed over) every item stays alive until ReleaseRetired.
    void Clear()
    {
        CItemTable released;
        std::vector<std::shared_ptr<CBaseItem>> retired;
        std::lock_guard lock(m_mutex);
        if (m_deferDestruction) {
            auto table = std::make_shared<CItemTable>();
            table->Swap(m_items);
            m_retiredTables.push_back(std::move(table));
            return;
        }
        released.Swap(m_items);
        retired.swap(m_retired);
    }

private:
    mutable std::mutex m_mutex;
    CItemTable m_items;
    std::vector<std::shared_ptr<CBaseItem>> m_retired;
    std::vector<std::shared_ptr<CItemTable>> m_retiredTables;
    bool m_deferDestruction = false;
};
