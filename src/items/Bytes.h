#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CItemArena;

// The longest ciphertext a peer (the cloud service, a phone) may hand us for
// one text. A record keeps any length the editor takes, so this only stops
// absurd sizes: as large as the largest phone database a session takes.
inline constexpr std::size_t kMaxPeerCipherBytes = std::size_t(64) << 20;

// A buffer holding one ciphertext. A buffer that was never written holds
// nothing, which is not the same as holding the ciphertext of the empty text.
//
// A ciphertext of one block lives inside the object; longer ones in a heap
// block of their own, or, as loaded, in the load's arena. The object is kept
// small: a record holds thirteen. Every byte the buffer held is wiped before
// its storage is given back, inline and arena bytes too.
class Bytes {
public:
    static constexpr std::size_t kInlineCapacity = 8;

    Bytes() noexcept {} // user-provided, so const buffers may be default-initialised
    Bytes(const std::uint8_t* data, std::size_t length) { Assign(data, length); }
    explicit Bytes(const std::vector<std::uint8_t>& data) { Assign(data.data(), data.size()); }
    ~Bytes() { Release(); }
    Bytes(const Bytes& other);
    Bytes& operator=(const Bytes& other);
    Bytes(Bytes&& other) noexcept;
    Bytes& operator=(Bytes&& other) noexcept;

    // Replaces the held bytes with a copy of the given ones.
    void Attach(const std::vector<std::uint8_t>& data) { Assign(data.data(), data.size()); }
    void Assign(const std::uint8_t* data, std::size_t length);
    // Same, with a longer text's bytes in the arena. Only for a buffer inside
    // an object the arena outlives (an item made in it): the arena bytes never
    // leave this buffer, a copy or a move takes storage of its own.
    void AssignInArena(CItemArena& arena, const std::uint8_t* data, std::size_t length);
    // Copies the bytes into the held buffer, which must already hold at least
    // `length` bytes: then nothing is allocated and nothing can fail.
    void OverwriteInPlace(const std::uint8_t* data, std::size_t length) noexcept;
    void Clear();

    // Holds the empty text without enciphering it: it reads as the empty text
    // and is enciphered only when it is stored.
    void SetEmptyText();
    bool HoldsEmptyText() const { return Held() && Size() == 0; }

    bool IsEmpty() const { return !Held(); }
    // True only when both hold data of the same length with the same bytes:
    // a buffer holding nothing equals no buffer.
    bool IsEqual(const Bytes& other) const;

    const std::uint8_t* Data() const { return Held() ? Storage() : nullptr; }
    std::int32_t Length() const { return static_cast<std::int32_t>(Size()); }
    // A copy of the held bytes.
    std::vector<std::uint8_t> Vector() const { return {Storage(), Storage() + Size()}; }

protected:
    static constexpr std::uint32_t kHeldBit = 0x80000000u;
    // In m_capacity: the storage lies in an arena and is not ours to free.
    static constexpr std::uint32_t kBorrowedBit = 0x80000000u;

    bool Held() const { return (m_length & kHeldBit) != 0; }
    std::size_t Size() const { return m_length & ~kHeldBit; }
    const std::uint8_t* Storage() const { return m_capacity ? m_heap : m_inline; }
    std::uint8_t* Storage() { return m_capacity ? m_heap : m_inline; }
    // Wipes and frees the storage; the buffer then holds nothing.
    void Release() noexcept;

private:
    union {
        std::uint8_t m_inline[kInlineCapacity] = {};
        std::uint8_t* m_heap;
    };
    std::uint32_t m_length = 0;   // with kHeldBit
    std::uint32_t m_capacity = 0; // 0 while the bytes are inline; with kBorrowedBit
};
