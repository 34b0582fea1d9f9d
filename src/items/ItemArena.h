#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Memory for the items and texts of one load, taken from a few large blocks
// instead of one heap block each: a large vault read into a new process then
// touches far fewer fresh pages. Nothing is given back one by one; the blocks
// go when the arena does, and every item made in it holds the arena (through
// CArenaAllocator), so the arena outlives them all.
//
// Texts in the arena are wiped by the buffers that hold them (Bytes), as
// every ciphertext is; the arena itself holds nothing else secret.
//
// Only the loading thread allocates; releasing items may happen anywhere.
class CItemArena {
public:
    // `expected` bytes size the first blocks; more are added as needed.
    explicit CItemArena(std::size_t expected = 0);
    ~CItemArena();
    CItemArena(const CItemArena&) = delete;
    CItemArena& operator=(const CItemArena&) = delete;

    void* Allocate(std::size_t size, std::size_t alignment);
    // Gives back what the newest block has left over, once a load is done;
    // a later allocation starts a new block.
    void Trim();
    // Whether the address lies in memory this arena handed out.
    bool Contains(const void* address) const;
    std::size_t BlockCount() const { return m_blocks.size(); }

private:
    struct Block {
        std::uint8_t* data;
        std::size_t capacity;
        std::size_t used;
    };
    void AddBlock(std::size_t atLeast);

    std::vector<Block> m_blocks;
    std::size_t m_nextSize;
};

// Makes shared items in an arena: std::allocate_shared keeps a copy of the
// allocator beside each item, and with it the arena.
template <typename T> class CArenaAllocator {
public:
    using value_type = T;

    explicit CArenaAllocator(std::shared_ptr<CItemArena> arena) noexcept : m_arena(std::move(arena)) {}
    template <typename U> CArenaAllocator(const CArenaAllocator<U>& other) noexcept : m_arena(other.Arena()) {}

    T* allocate(std::size_t count) { return static_cast<T*>(m_arena->Allocate(count * sizeof(T), alignof(T))); }
    // The arena's blocks go all at once, with the arena.
    void deallocate(T*, std::size_t) noexcept {}

    const std::shared_ptr<CItemArena>& Arena() const noexcept { return m_arena; }
    template <typename U> bool operator==(const CArenaAllocator<U>& other) const noexcept
    {
        return m_arena == other.Arena();
    }

private:
    std::shared_ptr<CItemArena> m_arena;
};
