/*
 * Serves aligned allocations by advancing an offset through the newest of a list of large blocks.
 * When a request does not fit there, a fresh block is added and the rest of the older one stays
 * unused. The blocks are freed together in the destructor.
 */
#include "items/ItemArena.h"

#include <algorithm>
#include <functional>
#include <new>

#include "platform/SecureMemory.h"

namespace {

constexpr std::size_t kSmallestBlock = std::size_t(64) << 10;
constexpr std::size_t kLargestBlock = std::size_t(4) << 20;

} // namespace

CItemArena::CItemArena(std::size_t expected) : m_nextSize(std::clamp(expected, kSmallestBlock, kLargestBlock)) {}

CItemArena::~CItemArena()
{
    for (const auto& block : m_blocks)
        FreeLargeBlock(block.data, block.capacity);
}

void CItemArena::AddBlock(std::size_t atLeast)
{
    std::size_t capacity = 0;
    void* data = AllocateLargeBlock(std::max(atLeast, m_nextSize), capacity);
    m_blocks.push_back({static_cast<std::uint8_t*>(data), capacity, 0});
    // A load larger than guessed takes ever larger blocks, up to a bound.
    m_nextSize = std::min(m_nextSize * 2, kLargestBlock);
}

void* CItemArena::Allocate(std::size_t size, std::size_t alignment)
{
    // The second pass serves the request from the block just added.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_blocks.empty()) {
            auto& block = m_blocks.back();
            // Rounds the offset up to a multiple of the alignment: 13 used bytes with alignment 8
            // give 20 / 8 * 8 = 16.
            const std::size_t start = (block.used + alignment - 1) / alignment * alignment;
            // Testing start first keeps the unsigned subtraction from wrapping.
            if (start <= block.capacity && size <= block.capacity - start) {
                block.used = start + size;
                return block.data + start;
            }
        }
        AddBlock(size + alignment);
    }
    throw std::bad_alloc();
}

void CItemArena::Trim()
{
    if (m_blocks.empty())
        return;
    Block& block = m_blocks.back();
    // The capacity must follow the shrunken block, since Allocate checks against it and the
    // destructor frees with it.
    block.capacity = ShrinkLargeBlock(block.data, block.capacity, block.used);
}

bool CItemArena::Contains(const void* address) const
{
    const auto less = std::less<const void*>();
    // The newest block first: the loader asks about what it just made.
    for (auto block = m_blocks.rbegin(); block != m_blocks.rend(); ++block) {
        if (!less(address, block->data) && less(address, block->data + block->used))
            return true;
    }
    return false;
}
