/*
 * Hands out memory in whole pages, of two kinds: secret pages, locked where the system allows and
 * wiped when given back, and large blocks, which are neither locked nor wiped. Each allocation
 * reports the capacity it rounded up to, and the caller must pass that same number when freeing.
 * Single secret pages return to a shared list under a mutex and are handed out again from there,
 * while an atomic counter follows the bytes of the large blocks. CSecretText owns one text in
 * secret pages.
 */
#include "platform/SecureMemory.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>

void SecureZero(void* data, std::size_t length)
{
    // Unlike memset, explicit_bzero is not optimised away when the memory is not read again.
    if (data != nullptr && length > 0)
        explicit_bzero(data, length);
}

namespace {

std::size_t PageSize()
{
    static const std::size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? std::size_t(page) : std::size_t(4096);
    }();
    return size;
}

// Single pages given back, already wiped and still locked: most secrets fit
// one page, and unmapping one costs every processor of the machine a flush.
struct SparePages {
    std::mutex mutex;
    void* pages[32] = {};
    // Slots below count hold pages ready for use; the others are stale.
    std::size_t count = 0;
};
constinit SparePages g_spare;

std::atomic<std::size_t> g_largeBlockBytes{0};

#ifndef TW_LARGE_BLOCKS_ON_HEAP
// Large blocks of at least this size are made of huge pages.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
#endif

} // namespace

void* AllocateSecretPages(std::size_t size, std::size_t& capacity)
{
    const std::size_t page = PageSize();
    // Rounds up to whole pages, at least one: with pages of 4096, 5000 bytes give 8192 and 0 bytes
    // give 4096.
    capacity = (std::max<std::size_t>(size, 1) + page - 1) / page * page;
    if (capacity == page) {
        std::lock_guard lock(g_spare.mutex);
        if (g_spare.count > 0)
            return g_spare.pages[--g_spare.count];
    }
    void* data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    // Best effort: a system that refuses (a low RLIMIT_MEMLOCK) still gets
    // the wipe.
    (void)mlock(data, capacity);
#ifdef MADV_DONTDUMP
    (void)madvise(data, capacity, MADV_DONTDUMP);
#endif
    return data;
}

void FreeSecretPages(void* data, std::size_t capacity) noexcept
{
    if (data == nullptr)
        return;
    // Wiped before either way out, so a page taken from the list later is all zero, like a fresh
    // mapping.
    SecureZero(data, capacity);
    if (capacity == PageSize()) {
        std::lock_guard lock(g_spare.mutex);
        // When the list is full, the page is unmapped like a longer run.
        if (g_spare.count < std::size(g_spare.pages)) {
            g_spare.pages[g_spare.count++] = data;
            return;
        }
    }
    (void)munlock(data, capacity);
    munmap(data, capacity);
}

void* AllocateLargeBlock(std::size_t size, std::size_t& capacity)
{
    const std::size_t page = PageSize();
    capacity = (std::max<std::size_t>(size, 1) + page - 1) / page * page;
#ifdef TW_LARGE_BLOCKS_ON_HEAP
    void* data = ::operator new(capacity, std::align_val_t(page));
#else
    const bool huge = capacity >= kHugePage;
    if (huge)
        capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    // Huge pages need a block aligned to their size: map more, keep the
    // aligned part.
    const std::size_t mapped = huge ? capacity + kHugePage : capacity;
    void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        throw std::bad_alloc();
    auto* data = static_cast<std::uint8_t*>(start);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        // The way to the next 2 MiB boundary; the outer remainder turns a full step into 0 for an
        // aligned address. Example: 3 MiB asked give a capacity of 4 MiB and a mapping of 6 MiB.
        // If that starts 1 MiB past a boundary, 1 MiB is cut in front and 1 MiB behind.
        const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
        if (head > 0)
            munmap(start, head);
        if (mapped - head > capacity)
            munmap(data + head + capacity, mapped - head - capacity);
        data += head;
#ifdef MADV_HUGEPAGE
        (void)madvise(data, capacity, MADV_HUGEPAGE);
#endif
    }
#ifdef MADV_DONTDUMP
    (void)madvise(data, capacity, MADV_DONTDUMP);
#endif
#endif
    g_largeBlockBytes += capacity;
    return data;
}

void FreeLargeBlock(void* data, std::size_t capacity) noexcept
{
    if (data == nullptr)
        return;
#ifdef TW_LARGE_BLOCKS_ON_HEAP
    ::operator delete(data, std::align_val_t(PageSize()));
#else
    munmap(data, capacity);
#endif
    g_largeBlockBytes -= capacity;
}

// Gives back the tail of a block and returns the new capacity, which the caller must use from then
// on. Of 8 MiB with 3 MiB to keep, 4 MiB remain; keeping 0 still leaves one unit.
std::size_t ShrinkLargeBlock(void* data, std::size_t capacity, std::size_t keep) noexcept
{
#ifdef TW_LARGE_BLOCKS_ON_HEAP
    (void)data;
    (void)keep;
    return capacity;
#else
    // A huge page is not split.
    const std::size_t unit = capacity >= kHugePage ? kHugePage : PageSize();
    const std::size_t kept = (std::max<std::size_t>(keep, 1) + unit - 1) / unit * unit;
    if (data == nullptr || kept >= capacity)
        return capacity;
    munmap(static_cast<std::uint8_t*>(data) + kept, capacity - kept);
    g_largeBlockBytes -= capacity - kept;
    return kept;
#endif
}

std::size_t LargeBlockBytesInUse() noexcept
{
    return g_largeBlockBytes;
}

// The source is left empty, so the pages have one owner and are freed once.
CSecretText::CSecretText(CSecretText&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

CSecretText& CSecretText::operator=(CSecretText&& other) noexcept
{
    // Without this test, assigning an object to itself would wipe its own text.
    if (this != &other) {
        Wipe();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

// The text must not point into this object, whose pages are wiped before the copy.
void CSecretText::Assign(std::string_view text)
{
    Wipe();
    if (text.empty())
        return;
    m_data = static_cast<char*>(AllocateSecretPages(text.size(), m_capacity));
    std::memcpy(m_data, text.data(), text.size());
    m_size = text.size();
}

void CSecretText::Wipe()
{
    // Does nothing for a null pointer, so wiping twice or wiping an empty object is fine.
    FreeSecretPages(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}
