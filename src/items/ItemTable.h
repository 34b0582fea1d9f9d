#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "items/BaseItem.h"

// The items an owner holds, found by address. One array of shared pointers,
// probed linearly from a slot the address picks: a load of many records adds
// no allocation per record, where a node-based map made one each. Not
// thread-safe; the owner locks around it.
class CItemTable {
public:
    std::size_t Size() const { return m_size; }

    // Room for `count` items in all without growing.
    void Reserve(std::size_t count)
    {
        if (count > MaxLoad(m_slots.size()))
            Rehash(CapacityFor(count));
    }

    // False (and `item` dropped) when the item is held already or is null.
    bool Insert(std::shared_ptr<CBaseItem> item)
    {
        if (!item)
            return false;
        if (m_size + 1 > MaxLoad(m_slots.size()))
            Rehash(CapacityFor(m_size + 1));
        std::size_t slot = Home(item.get());
        while (m_slots[slot]) {
            if (m_slots[slot].get() == item.get())
                return false;
            slot = (slot + 1) & Mask();
        }
        m_slots[slot] = std::move(item);
        ++m_size;
        return true;
    }

    bool Contains(const CBaseItem* item) const { return Find(item) != kNotFound; }

    // The held pointer, no longer held; empty when the item was not held.
    std::shared_ptr<CBaseItem> Take(const CBaseItem* item)
    {
        std::size_t hole = Find(item);
        if (hole == kNotFound)
            return {};
        std::shared_ptr<CBaseItem> taken = std::move(m_slots[hole]);
        --m_size;
        // Later items of the run that could sit in the hole move back into
        // it, so that no search stops early at the hole.
        for (std::size_t next = (hole + 1) & Mask(); m_slots[next]; next = (next + 1) & Mask()) {
            const std::size_t home = Home(m_slots[next].get());
            const bool homeBetween = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (!homeBetween) {
                m_slots[hole] = std::move(m_slots[next]);
                hole = next;
            }
        }
        return taken;
    }

    void Swap(CItemTable& other) noexcept
    {
        m_slots.swap(other.m_slots);
        std::swap(m_size, other.m_size);
    }

private:
    static constexpr std::size_t kNotFound = ~std::size_t(0);
    static constexpr std::size_t kMinCapacity = 16;

    // At most three quarters full.
    static std::size_t MaxLoad(std::size_t capacity) { return capacity - capacity / 4; }
    static std::size_t CapacityFor(std::size_t count)
    {
        std::size_t capacity = kMinCapacity;
        while (MaxLoad(capacity) < count)
            capacity *= 2;
        return capacity;
    }
    std::size_t Mask() const { return m_slots.size() - 1; }
    // Items lie at least 16 bytes apart: the low bits say nothing, and the
    // multiplication spreads the rest over the table.
    std::size_t Home(const CBaseItem* item) const
    {
        const auto bits = std::uint64_t(reinterpret_cast<std::uintptr_t>(item)) >> 4;
        return std::size_t((bits * 0x9E3779B97F4A7C15ull) >> 32) & Mask();
    }
    std::size_t Find(const CBaseItem* item) const
    {
        if (m_size == 0 || item == nullptr)
            return kNotFound;
        for (std::size_t slot = Home(item); m_slots[slot]; slot = (slot + 1) & Mask())
            if (m_slots[slot].get() == item)
                return slot;
        return kNotFound;
    }
    void Rehash(std::size_t capacity)
    {
        std::vector<std::shared_ptr<CBaseItem>> old(capacity);
        old.swap(m_slots);
        for (auto& item : old) {
            if (!item)
                continue;
            std::size_t slot = Home(item.get());
            while (m_slots[slot])
                slot = (slot + 1) & Mask();
            m_slots[slot] = std::move(item);
        }
    }

    std::vector<std::shared_ptr<CBaseItem>> m_slots;
    std::size_t m_size = 0;
};
