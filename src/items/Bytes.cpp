/*
 * Keeps a byte string inside the object, in a heap block or in an arena, and wipes it when it is
 * released. m_capacity tells which union member is in use, zero meaning m_inline, so the two must
 * change together. The top bit of m_length marks the buffer as held, which keeps a held empty text
 * apart from nothing at all. Assign and AssignInArena choose the storage, and Release brings each
 * kind back to the empty inline state.
 */
#include "items/Bytes.h"

#include <algorithm>
#include <cstring>

#include "items/ItemArena.h"
#include "platform/SecureMemory.h"

// A record holds thirteen, and a large vault's records are most of what a new
// process touches when it opens it.
static_assert(sizeof(Bytes) == 16);

Bytes::Bytes(const Bytes& other)
{
    if (other.Held())
        Assign(other.Storage(), other.Size());
}

Bytes& Bytes::operator=(const Bytes& other)
{
    if (this != &other) {
        if (other.Held())
            Assign(other.Storage(), other.Size());
        else
            Release();
    }
    return *this;
}

Bytes::Bytes(Bytes&& other) noexcept
{
    *this = std::move(other);
}

Bytes& Bytes::operator=(Bytes&& other) noexcept
{
    if (this == &other)
        return *this;
    // Must come before the union is overwritten, or the old heap pointer would be lost.
    Release();
    if (other.m_capacity & kBorrowedBit) {
        // Arena bytes stay with the object the arena outlives.
        Assign(other.m_heap, other.Size());
        m_length = other.m_length;
        other.Release();
        return *this;
    }
    if (other.m_capacity) {
        // The block changes owner; other ends with capacity zero, so its destructor does not free
        // it.
        m_heap = other.m_heap;
        other.m_heap = nullptr;
    } else {
        std::memcpy(m_inline, other.m_inline, kInlineCapacity);
        SecureZero(other.m_inline, kInlineCapacity);
    }
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    other.m_length = 0;
    other.m_capacity = 0;
    return *this;
}

void Bytes::Release() noexcept
{
    if (m_capacity) {
        SecureZero(m_heap, m_capacity & ~kBorrowedBit);
        if (!(m_capacity & kBorrowedBit))
            delete[] m_heap;
        // The pointer shares its bytes with m_inline, so it is cleared only after the block was
        // wiped and freed.
        m_capacity = 0;
        std::memset(m_inline, 0, kInlineCapacity);
    } else if (Held()) {
        SecureZero(m_inline, kInlineCapacity);
    }
    m_length = 0;
}

void Bytes::Assign(const std::uint8_t* data, std::size_t length)
{
    // The top bit of m_length is the held flag, so longer input is cut to 0x7FFFFFFF bytes.
    if (length > std::size_t(~kHeldBit))
        length = ~kHeldBit;
    // The storage is reused when it fits and is not much larger than needed.
    const std::size_t capacity = m_capacity & ~kBorrowedBit;
    // With a capacity of 24, 16 bytes reuse the block (32 > 24), while 12 do not (24 > 24 fails)
    // and get a new one.
    const bool fits = m_capacity ? (length <= capacity && length * 2 > capacity) : length <= kInlineCapacity;
    if (!fits) {
        Release();
        if (length > kInlineCapacity) {
            m_heap = new std::uint8_t[length];
            m_capacity = static_cast<std::uint32_t>(length);
        }
    }
    std::uint8_t* storage = Storage();
    if (length > 0)
        std::memmove(storage, data, length);
    const std::size_t held = m_capacity ? (m_capacity & ~kBorrowedBit) : kInlineCapacity;
    // Clears what longer earlier contents left behind the new bytes.
    SecureZero(storage + length, held - length);
    m_length = static_cast<std::uint32_t>(length) | kHeldBit;
}

void Bytes::AssignInArena(CItemArena& arena, const std::uint8_t* data, std::size_t length)
{
    // Short texts fit inline, and a length using the top bit would collide with kBorrowedBit.
    if (length <= kInlineCapacity || length > std::size_t(~kBorrowedBit)) {
        Assign(data, length);
        return;
    }
    Release();
    m_heap = static_cast<std::uint8_t*>(arena.Allocate(length, alignof(std::uint64_t)));
    std::memcpy(m_heap, data, length);
    m_capacity = static_cast<std::uint32_t>(length) | kBorrowedBit;
    m_length = static_cast<std::uint32_t>(length) | kHeldBit;
}

void Bytes::OverwriteInPlace(const std::uint8_t* data, std::size_t length) noexcept
{
    // A buffer holding nothing, or a length above the present size, leaves everything as it was.
    if (!Held() || length > Size())
        return;
    std::uint8_t* storage = Storage();
    std::memmove(storage, data, length);
    SecureZero(storage + length, Size() - length); // shrinking keeps the storage
    m_length = static_cast<std::uint32_t>(length) | kHeldBit;
}

void Bytes::Clear()
{
    Release();
}

void Bytes::SetEmptyText()
{
    Release();
    m_length = kHeldBit;
}

bool Bytes::IsEqual(const Bytes& other) const
{
    return Held() && other.Held() && Size() == other.Size() &&
           std::equal(Storage(), Storage() + Size(), other.Storage());
}
