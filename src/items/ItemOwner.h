#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>

#include "items/BaseItem.h"

// Owns items for the lists that point at them: the database object keeps one,
// and so does any private copy of a database (a sync, an import). Lists never
// own; destroying an item is asked of its owner.
class CItemOwner {
public:
    CItemOwner() = default;
    CItemOwner(const CItemOwner&) = delete;
    CItemOwner& operator=(const CItemOwner&) = delete;

    template <typename T> T* Adopt(std::unique_ptr<T> item)
    {
        T* raw = item.get();
        if (raw != nullptr)
            m_items.emplace(raw, std::move(item));
        return raw;
    }

    template <typename T, typename... Args> T* Create(Args&&... args)
    {
        return Adopt(std::make_unique<T>(std::forward<Args>(args)...));
    }

    // True when the item was ours and is destroyed now.
    bool Destroy(const CBaseItem* item) { return m_items.erase(item) > 0; }
    bool Owns(const CBaseItem* item) const { return m_items.count(item) > 0; }
    std::size_t Count() const { return m_items.size(); }
    void Clear() { m_items.clear(); }
    // Room for `count` more items, ahead of a bulk load.
    void Reserve(std::size_t count) { m_items.reserve(m_items.size() + count); }

private:
    std::unordered_map<const CBaseItem*, std::unique_ptr<CBaseItem>> m_items;
};
