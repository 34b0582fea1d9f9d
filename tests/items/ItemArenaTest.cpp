/*
 * Tests the arena that items are allocated from, first by itself and then through the objects that
 * keep bytes in it. Pieces must be aligned, disjoint and still intact after a trim. UserBytes may
 * point into the arena only when filled through AssignInArena, and must wipe those bytes when it
 * moves away from them or is cleared. A record allocated in the arena holds a reference to it, so
 * the blocks live as long as the record, while a copy of the record has to stand without them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "items/ItemArena.h"
#include "items/Record.h"
#include "items/UserBytes.h"
#include "platform/SecureMemory.h"
#include "support/MasterPassword.h"

namespace {

// Seed 3 gives 4, 11, 18 and seed 9 gives 10, 17, 24, so two patterns with these seeds differ at
// every shared position.
std::vector<std::uint8_t> ArenaPattern(std::size_t length, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = std::uint8_t(seed + i * 7 + 1);
    return bytes;
}

bool AllZero(const std::uint8_t* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

} // namespace

TEST(ItemArena, HandsOutAlignedDisjointMemoryFromFewBlocks)
{
    CItemArena arena(1 << 20);
    struct Piece {
        std::uint8_t* data;
        std::size_t size;
    };
    std::vector<Piece> pieces;
    // Five sizes and four alignments have no common factor, so 20 rounds go through every pairing,
    // and 2000 rounds do so 100 times.
    const std::size_t sizes[] = {1, 8, 24, 200, 528};
    const std::size_t alignments[] = {1, 8, 16, 64};
    for (int round = 0; round < 2000; ++round) {
        const std::size_t size = sizes[round % 5];
        const std::size_t alignment = alignments[round % 4];
        auto* data = static_cast<std::uint8_t*>(arena.Allocate(size, alignment));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(data) % alignment, 0u);
        std::memset(data, 0xA5, size);
        // Checking the first and the last byte shows that the piece does not run out of the
        // arena's memory.
        EXPECT_TRUE(arena.Contains(data) && arena.Contains(data + size - 1));
        pieces.push_back({data, size});
    }
    // A piece larger than any block gets one of its own.
    auto* large = static_cast<std::uint8_t*>(arena.Allocate(std::size_t(9) << 20, 8));
    large[(std::size_t(9) << 20) - 1] = 1;
    // The small pieces take 400 * 761 = 304400 bytes, and at most 63 bytes of padding each still
    // leaves them under the 1 MiB asked for. The large piece adds its own block, so three is a
    // loose limit.
    EXPECT_LE(arena.BlockCount(), 3u);
    // Once sorted by address, comparing neighbours is enough to show that no two pieces overlap.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.data < b.data; });
    for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_LE(pieces[i - 1].data + pieces[i - 1].size, pieces[i].data);
    int onStack = 0;
    EXPECT_FALSE(arena.Contains(&onStack));
    EXPECT_FALSE(arena.Contains(pieces.data()));
}

// A load's guess is rounded to whole blocks: trimming gives back what the last
// block has left over (whole pages, or whole huge pages in a block made of
// them) and keeps every byte handed out.
TEST(ItemArena, TrimGivesBackTheRestOfTheLastBlockAndKeepsWhatWasHandedOut)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    struct Case {
        std::size_t expected; // the load's guess
        std::size_t used;
        std::size_t keptAtMost; // of the last block, when blocks are mapped
    };
    // The limits are the used bytes rounded up: 5000 bytes take two pages of 4096, and 5 MiB take
    // three huge pages of 2 MiB, which is 6 MiB.
    const Case cases[] = {
        {std::size_t(256) << 10, 5000, 8192},
        {std::size_t(4) << 20, std::size_t(5) << 20, (std::size_t(4) << 20) + kHugePage},
    };
    for (const Case& c : cases) {
        // The counter is not tied to this arena, so what was in use beforehand is subtracted from
        // the later readings.
        const std::size_t before = LargeBlockBytesInUse();
        CItemArena arena(c.expected);
        std::vector<std::uint8_t*> pieces;
        // The last piece may pass c.used: 5000 bytes make 5 pieces, 5 MiB make 5243.
        for (std::size_t used = 0; used < c.used; used += 1000) {
            pieces.push_back(static_cast<std::uint8_t*>(arena.Allocate(1000, 8)));
            // The size is read after the push, so piece i is filled with (i + 1) % 251, the value
            // the check after the trim expects.
            std::memset(pieces.back(), int(pieces.size() % 251), 1000);
        }
        const std::size_t held = LargeBlockBytesInUse() - before;
        arena.Trim();
        const std::size_t kept = LargeBlockBytesInUse() - before;
        if (kLargeBlocksOnHeap) {
            EXPECT_EQ(kept, held); // a heap block keeps its size
        } else {
            EXPECT_LT(kept, held);
            EXPECT_LE(kept, c.keptAtMost);
        }
        // A trim that cut into handed-out memory would fail here or at the last byte of a piece
        // below.
        EXPECT_GE(kept, c.used);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(arena.Contains(pieces[i]));
            EXPECT_EQ(pieces[i][999], std::uint8_t((i + 1) % 251));
        }
        // Later allocations still get memory of their own.
        auto* later = static_cast<std::uint8_t*>(arena.Allocate(100000, 8));
        // Writing the last byte shows that an allocation after the trim does not land in the part
        // that was given back.
        later[99999] = 7;
        EXPECT_TRUE(arena.Contains(later + 99999));
    }
}

TEST(ItemArena, ArenaBytesNeverLeaveTheirBufferAndAreWiped)
{
    CItemArena arena;
    const auto text = ArenaPattern(40, 3);
    UserBytes held;
    // 40 bytes are too many to keep inside the object, so they go to the arena; the 8 bytes
    // further down are not.
    held.AssignInArena(arena, text.data(), text.size());
    ASSERT_TRUE(arena.Contains(held.Data()));
    EXPECT_EQ(held.Vector(), text);
    // One block of ciphertext stays inside the object.
    UserBytes small;
    small.AssignInArena(arena, text.data(), 8);
    EXPECT_FALSE(arena.Contains(small.Data()));
    EXPECT_EQ(small.Vector(), std::vector<std::uint8_t>(text.begin(), text.begin() + 8));

    // Copies and moves take storage of their own; what the move left is wiped.
    const UserBytes copy(held);
    EXPECT_FALSE(arena.Contains(copy.Data()));
    EXPECT_EQ(copy.Vector(), text);
    const std::uint8_t* inArena = held.Data();
    UserBytes moved(std::move(held));
    EXPECT_FALSE(arena.Contains(moved.Data()));
    EXPECT_EQ(moved.Vector(), text);
    EXPECT_TRUE(held.IsEmpty());
    // The old address can still be read because the arena keeps its block after the bytes have
    // moved out.
    EXPECT_TRUE(AllZero(inArena, text.size()));
    UserBytes assigned;
    assigned.AssignInArena(arena, text.data(), text.size());
    UserBytes target;
    // Move assignment is tried apart from move construction, as it has to leave the arena and wipe
    // on its own path.
    target = std::move(assigned);
    EXPECT_FALSE(arena.Contains(target.Data()));
    EXPECT_EQ(target.Vector(), text);

    // Writing over arena bytes: in place when it fits, elsewhere when not;
    // either way the old bytes are gone.
    for (const std::size_t length : {std::size_t(5), std::size_t(24), std::size_t(40), std::size_t(100)}) {
        SCOPED_TRACE(length);
        UserBytes buffer;
        buffer.AssignInArena(arena, text.data(), text.size());
        const std::uint8_t* old = buffer.Data();
        const auto replacement = ArenaPattern(length, 9);
        buffer.Assign(replacement.data(), replacement.size());
        EXPECT_EQ(buffer.Vector(), replacement);
        // When the buffer was reused in place, the old address holds the new bytes, so the wipe
        // can only be checked after Clear.
        if (buffer.Data() != old) {
            EXPECT_TRUE(AllZero(old, text.size()));
        }
        buffer.Clear();
        // All 40 bytes are checked whatever the new length: after an in-place write of 5, bytes 5
        // to 39 must be zero as well.
        EXPECT_TRUE(AllZero(old, text.size()));
    }
}

TEST(ItemArena, ARecordMadeInTheArenaKeepsItAndACopyOutlivesBoth)
{
    // Declared first so that a password is set while the texts are enciphered and read back.
    CScopedMasterPassword master;
    std::vector<UserBytes> texts;
    for (int i = 0; i < CRecord::kStoredTextCount; ++i)
        texts.push_back(UserBytes::FromRawText("stored text number " + std::to_string(i) + " of the record"));
    auto arena = std::make_shared<CItemArena>();
    std::weak_ptr<CItemArena> watch = arena;
    // The allocator carries a shared reference to the arena into the record's control block, which
    // is what keeps the arena alive once the test drops its own.
    auto record = std::allocate_shared<CRecord>(CArenaAllocator<CRecord>(arena));
    for (int i = 0; i < CRecord::kStoredTextCount; ++i)
        record->LoadStoredText(i, texts[std::size_t(i)].Data(), std::size_t(texts[std::size_t(i)].Length()), *arena);
    EXPECT_TRUE(arena->Contains(record->GetNotes().Data()));
    arena.reset();
    ASSERT_FALSE(watch.expired()); // the record holds it
    EXPECT_EQ(record->GetFieldValue(3).GetRaw(), "stored text number 3 of the record");
    // Stored texts are numbered in one run: 0 to 9 are the field values, 10 the attachment name,
    // 11 its key and 12 the notes.
    EXPECT_EQ(record->GetAttachmentName().GetRaw(), "stored text number 10 of the record");
    EXPECT_EQ(record->GetAttachmentKey().GetRaw(), "stored text number 11 of the record");
    EXPECT_EQ(record->GetNotes().GetRaw(), "stored text number 12 of the record");

    // The copy has to be made before the reset, which ends the last reference to the arena.
    const CRecord copy(*record);
    record.reset();
    EXPECT_TRUE(watch.expired()); // its blocks are gone: a copy still pointing there would fault
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        EXPECT_EQ(copy.GetFieldValue(i).GetRaw(), "stored text number " + std::to_string(i) + " of the record");
    EXPECT_EQ(copy.GetNotes().GetRaw(), "stored text number 12 of the record");
}

TEST(ItemArena, ARecordOutsideTheArenaCopiesWhatItLoads)
{
    CScopedMasterPassword master;
    const auto text = UserBytes::FromRawText("a value long enough for the arena");
    CItemArena arena;
    // The record lives on the stack, so it must not point into an arena whose lifetime it does not
    // share.
    CRecord record;
    record.LoadStoredText(0, text.Data(), std::size_t(text.Length()), arena);
    EXPECT_FALSE(arena.Contains(record.GetFieldValue(0).Data()));
    EXPECT_EQ(record.GetFieldValue(0).GetRaw(), "a value long enough for the arena");
    // Nothing, no bytes and texts out of range change nothing else.
    record.LoadStoredText(1, text.Data(), std::size_t(text.Length()), arena);
    // Field 1 was filled just before, so reading it as empty shows that a null pointer with length
    // 0 clears it.
    record.LoadStoredText(1, nullptr, 0, arena);
    EXPECT_TRUE(record.GetFieldValue(1).IsEmpty());
    record.LoadStoredText(CRecord::kNotesText, text.Data(), 0, arena);
    EXPECT_TRUE(record.GetNotes().IsEmpty());
    // One past the last text and -1 are the nearest indexes outside the range; both calls are
    // ignored.
    record.LoadStoredText(CRecord::kStoredTextCount, text.Data(), std::size_t(text.Length()), arena);
    record.LoadStoredText(-1, text.Data(), std::size_t(text.Length()), arena);
    EXPECT_EQ(record.GetFieldValue(0).GetRaw(), "a value long enough for the arena");
    // No block was ever taken, so the loads above did not even pass through the arena.
    EXPECT_EQ(arena.BlockCount(), 0u);
}
