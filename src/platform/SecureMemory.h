#pragma once

#include <cstddef>
#include <string>

// Clears memory in a way the optimiser may not drop.
void SecureZero(void* data, std::size_t length);

// Clears a string's characters (its whole capacity) and empties it.
template <typename Char> void SecureClear(std::basic_string<Char>& text)
{
    text.resize(text.capacity());
    SecureZero(text.data(), text.size() * sizeof(Char));
    text.clear();
}

#include <memory>
#include <string_view>

// Pages of their own for a secret: kept out of swap (mlock) and out of core
// files (MADV_DONTDUMP) where the system allows, silently otherwise. The
// capacity is whole pages; FreeSecretPages wipes them before giving them back.
void* AllocateSecretPages(std::size_t size, std::size_t& capacity);
void FreeSecretPages(void* data, std::size_t capacity) noexcept;

// Under the sanitizers a large block is a heap block: the leak checker looks
// for pointers only in the heap, and the address checker guards its ends.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TW_LARGE_BLOCKS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TW_LARGE_BLOCKS_ON_HEAP 1
#endif
#endif

inline constexpr bool kLargeBlocksOnHeap =
#ifdef TW_LARGE_BLOCKS_ON_HEAP
    true;
#else
    false;
#endif

// A large block of memory for many small objects made at once (a vault's
// records as loaded): its own mapping, kept out of core files, and in
// huge pages where the system offers them, so a process that touches it for
// the first time takes one fault per 2 MB rather than one per page. The
// capacity is whole pages; nothing is wiped here.
void* AllocateLargeBlock(std::size_t size, std::size_t& capacity);
void FreeLargeBlock(void* data, std::size_t capacity) noexcept;
// Gives back the whole pages (huge pages where the block has them) of a large
// block beyond its first `keep` bytes; its capacity from then on. A block on
// the heap (under the sanitizers) keeps its capacity.
std::size_t ShrinkLargeBlock(void* data, std::size_t capacity, std::size_t keep) noexcept;
// The capacity of the large blocks the process holds, for memory figures.
std::size_t LargeBlockBytesInUse() noexcept;

// A secret 8-bit text (a password) in locked pages of its own that are wiped
// when it is replaced or destroyed. It moves but does not copy, so it is never
// duplicated by accident.
class CSecretText {
public:
    CSecretText() = default;
    explicit CSecretText(std::string_view text) { Assign(text); }
    CSecretText(CSecretText&& other) noexcept;
    CSecretText& operator=(CSecretText&& other) noexcept;
    CSecretText(const CSecretText&) = delete;
    CSecretText& operator=(const CSecretText&) = delete;
    ~CSecretText() { Wipe(); }

    void Assign(std::string_view text);
    void Wipe();
    std::string_view View() const { return {m_data, m_size}; }
    bool Empty() const { return m_size == 0; }
    std::size_t Size() const { return m_size; }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
