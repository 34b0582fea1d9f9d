/*
 * Tests the Bytes buffer in its inline and heap forms, and checks that freed buffers and records
 * leave no content behind. For that the global array operators are replaced: while a CFreeWatch
 * lives, new[] logs each block in a table and delete[] counts the logged blocks that still hold a
 * nonzero byte. A test creates the watch first, lets the buffers go, and then reads the counts.
 * The table and counters are plain globals without a lock, so watched allocations must stay on one
 * thread.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "items/Bytes.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "support/MasterPassword.h"

// Array allocations of this binary are watched while a test asks for it: each
// watched block must be all zeros when it is given back. Under the thread
// sanitizer its runtime, linked statically, owns the array operators.
#if defined(__SANITIZE_THREAD__)
#define TW_NO_FREE_WATCH 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TW_NO_FREE_WATCH 1
#endif
#endif

namespace {

struct Watched {
    void* block;
    std::size_t size;
};
// A fixed table lets operator new[] log a block without allocating memory itself.
Watched g_watched[256];
int g_watchedCount = 0;
bool g_watching = false;
int g_dirtyFrees = 0;

class CFreeWatch {
public:
    // Starting a watch resets the shared counts, so two must not overlap. Blocks allocated earlier
    // are not in the table and their release goes unchecked.
    CFreeWatch()
    {
        g_watchedCount = 0;
        g_dirtyFrees = 0;
        g_watching = true;
    }
    ~CFreeWatch() { g_watching = false; }
    int Watched() const { return g_watchedCount; }
    int DirtyFrees() const { return g_dirtyFrees; }
};

} // namespace

#ifndef TW_NO_FREE_WATCH
void* operator new[](std::size_t size)
{
    // malloc(0) may return null, which would be taken for exhausted memory, so at least one byte
    // is requested.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    // Once 256 blocks are logged, further ones are still served but no longer watched.
    if (g_watching && g_watchedCount < 256)
        g_watched[g_watchedCount++] = {block, size};
    return block;
}

void operator delete[](void* block) noexcept
{
    for (int i = 0; g_watching && i < g_watchedCount; ++i) {
        if (g_watched[i].block == block) {
            const auto* bytes = static_cast<const unsigned char*>(block);
            for (std::size_t j = 0; j < g_watched[i].size; ++j) {
                if (bytes[j] != 0) {
                    ++g_dirtyFrees;
                    break;
                }
            }
            g_watched[i].block = nullptr;
        }
    }
    std::free(block);
}

// Compilers may call this sized form instead, so it forwards to the one that does the check.
void operator delete[](void* block, std::size_t) noexcept
{
    operator delete[](block);
}
#endif

#ifdef TW_NO_FREE_WATCH
// This has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the
// test body.
#define TW_SKIP_WITHOUT_FREE_WATCH() GTEST_SKIP() << "array frees are not watched under the thread sanitizer"
#else
#define TW_SKIP_WITHOUT_FREE_WATCH() (void)0
#endif

namespace {

// Length 3 with seed 5 gives 7, 13 and 21. With no zeros in the content, leftovers cannot pass for
// wiped bytes.
std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = std::uint8_t(seed + i * 7 + 1) | 1; // never zero
    return bytes;
}

bool Holds(const Bytes& bytes, const std::vector<std::uint8_t>& expected)
{
    return !bytes.IsEmpty() && std::size_t(bytes.Length()) == expected.size() &&
           std::memcmp(bytes.Data(), expected.data(), expected.size()) == 0;
}

} // namespace

TEST(Bytes, InlineAndHeapBuffersCopyMoveAndShrink)
{
    for (const std::size_t length :
         {std::size_t(1), std::size_t(8), Bytes::kInlineCapacity, std::size_t(24), std::size_t(200)}) {
        SCOPED_TRACE(length);
        const auto pattern = Pattern(length, std::uint8_t(length));
        Bytes bytes(pattern.data(), pattern.size());
        EXPECT_TRUE(Holds(bytes, pattern));

        Bytes copy(bytes);
        EXPECT_TRUE(copy.IsEqual(bytes));
        Bytes moved(std::move(copy));
        EXPECT_TRUE(Holds(moved, pattern));
        EXPECT_TRUE(copy.IsEmpty()); // NOLINT(bugprone-use-after-move): moved-from holds nothing
        copy = moved;
        EXPECT_TRUE(Holds(copy, pattern));

        // Shrinking in place keeps the storage and the head of the bytes.
        const auto* storage = bytes.Data();
        // For length 1 this writes zero bytes: the length drops to 0, yet the storage stays,
        // unlike after Clear, where Data is null.
        bytes.OverwriteInPlace(pattern.data() + 1, length - 1);
        EXPECT_EQ(bytes.Data(), storage);
        EXPECT_EQ(std::size_t(bytes.Length()), length - 1);
        // A longer text does not fit in place and changes nothing.
        const auto longer = Pattern(length + 8, 3);
        bytes.OverwriteInPlace(longer.data(), longer.size());
        EXPECT_EQ(std::size_t(bytes.Length()), length - 1);

        // Reassigning to another size class.
        bytes.Assign(longer.data(), longer.size());
        EXPECT_TRUE(Holds(bytes, longer));
        bytes.Assign(pattern.data(), 1);
        EXPECT_EQ(bytes.Length(), 1);
        bytes.Clear();
        EXPECT_TRUE(bytes.IsEmpty());
        EXPECT_EQ(bytes.Data(), nullptr);
        EXPECT_FALSE(bytes.IsEqual(Bytes()));
    }
}

TEST(Bytes, TheEmptyTextIsHeldButNotEnciphered)
{
    CScopedMasterPassword master;
    UserBytes text;
    EXPECT_FALSE(text.HoldsEmptyText());
    text.SetEmptyText();
    EXPECT_TRUE(text.HoldsEmptyText());
    // A length of 0 with IsEmpty false marks a text that was set to empty, as opposed to one that
    // was never set.
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_EQ(text.Length(), 0);
    EXPECT_EQ(text.GetRaw(), "");
    ASSERT_TRUE(text.SetRaw("x"));
    EXPECT_FALSE(text.HoldsEmptyText());
    EXPECT_EQ(text.GetRaw(), "x");
}

TEST(Bytes, EveryBufferIsWipedBeforeItIsFreed)
{
    TW_SKIP_WITHOUT_FREE_WATCH();
    const auto small = Pattern(Bytes::kInlineCapacity, 5);
    const auto large = Pattern(100, 9);
    {
        CFreeWatch watch;
        {
            Bytes heap(large.data(), large.size());
            Bytes copy(heap);
            // The temporary vector allocates through plain operator new, so only the blocks of
            // Bytes reach the table.
            copy.Assign(Pattern(300, 1).data(), 300); // replaces its block
            heap.Clear();
            Bytes moved(std::move(copy));
        }
        // The first block, its copy and the 300-byte replacement make three. Without this check,
        // zero dirty frees could just mean that nothing was watched.
        EXPECT_GE(watch.Watched(), 3);
        EXPECT_EQ(watch.DirtyFrees(), 0);
    }
    // Inline bytes are wiped where they lie.
    alignas(Bytes) unsigned char storage[sizeof(Bytes)];
    // Building the object in a local array keeps its memory readable after the destructor has run.
    auto* bytes = new (storage) Bytes(small.data(), small.size());
    bytes->~Bytes();
    for (const unsigned char c : storage)
        EXPECT_EQ(c, 0);
    bytes = new (storage) Bytes(small.data(), small.size());
    bytes->Clear();
    // Only the first bytes are checked here, which relies on the inline buffer lying at the start
    // of the object.
    for (std::size_t i = 0; i < Bytes::kInlineCapacity; ++i)
        EXPECT_EQ(storage[i], 0);
    bytes->~Bytes();
}

TEST(Bytes, AFreedRecordLeavesNoCiphertextBehind)
{
    TW_SKIP_WITHOUT_FREE_WATCH();
    CScopedMasterPassword master;
    CFreeWatch watch;
    alignas(CRecord) unsigned char storage[sizeof(CRecord)];
    auto* record = new (storage) CRecord;
    ASSERT_TRUE(record->SetFieldValue(0, L"short")); // inline
    ASSERT_TRUE(record->SetFieldValue(1, L"a value long enough for a heap block of its own"));
    ASSERT_TRUE(record->SetNotes("notes that also need more than two blocks of ciphertext"));
    ASSERT_TRUE(record->SetCustomLabel(3, L"PIN"));
    // Copied while the record is alive, so there is something to search for in its memory after
    // destruction.
    const auto inlineCipher = record->GetFieldValue(0).Vector();
    record->~CRecord();
    EXPECT_EQ(watch.DirtyFrees(), 0);
    EXPECT_GE(watch.Watched(), 2);
    const std::vector<unsigned char> object(storage, storage + sizeof storage);
    EXPECT_EQ(std::search(object.begin(), object.end(), inlineCipher.begin(), inlineCipher.end()), object.end());
}
