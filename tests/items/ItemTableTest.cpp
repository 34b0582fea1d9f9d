#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "items/ItemTable.h"

namespace {

// Items at chosen addresses: the table never reads an item, so a shared
// pointer that aliases one keep-alive object can stand at any address.
class CAddresses {
public:
    std::shared_ptr<CBaseItem> At(std::uintptr_t address) const
    {
        return std::shared_ptr<CBaseItem>(m_keepAlive, reinterpret_cast<CBaseItem*>(address));
    }
    long Uses() const { return m_keepAlive.use_count(); }

private:
    std::shared_ptr<int> m_keepAlive = std::make_shared<int>(0);
};

const CBaseItem* Address(std::uintptr_t address)
{
    return reinterpret_cast<const CBaseItem*>(address);
}

// Random inserts, repeats and takes against a set, over address patterns
// that spread, that pile onto few slots, and that wrap around the table's
// end: whatever was taken out, every item still held is found.
TEST(ItemTable, AgreesWithASetThroughInsertsAndTakes)
{
    struct Pattern {
        const char* name;
        std::uintptr_t (*address)(std::uint32_t n);
    };
    const Pattern patterns[] = {
        {"arena stride", [](std::uint32_t n) { return std::uintptr_t(0x10000) + std::uintptr_t(n) * 336; }},
        {"one slot apart", [](std::uint32_t n) { return std::uintptr_t(0x10000) + std::uintptr_t(n) * 16; }},
        {"power-of-two stride", [](std::uint32_t n) { return std::uintptr_t(0x100000) + (std::uintptr_t(n) << 20); }},
        {"random",
         [](std::uint32_t n) { return std::uintptr_t(std::uint64_t(n) * 0x2545F4914F6CDD1Dull) & ~std::uintptr_t(15); }},
    };
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        const CAddresses items;
        CItemTable table;
        std::unordered_set<std::uintptr_t> held;
        std::mt19937 random(7);
        for (int step = 0; step < 40000; ++step) {
            const std::uintptr_t address = pattern.address(random() % 3000 + 1);
            if (random() % 3 != 0) {
                EXPECT_EQ(table.Insert(items.At(address)), held.insert(address).second);
            } else {
                const bool wasHeld = held.erase(address) > 0;
                const auto taken = table.Take(Address(address));
                EXPECT_EQ(taken != nullptr, wasHeld);
                if (taken) {
                    EXPECT_EQ(taken.get(), Address(address));
                }
            }
            ASSERT_EQ(table.Size(), held.size());
            if (step % 5000 == 0) {
                for (const std::uintptr_t kept : held)
                    ASSERT_TRUE(table.Contains(Address(kept))) << kept;
            }
        }
        for (const std::uintptr_t kept : held)
            EXPECT_TRUE(table.Contains(Address(kept)));
        // The table holds one reference per item, the set none.
        EXPECT_EQ(items.Uses(), long(held.size()) + 1);
    }
}

TEST(ItemTable, ReservesRefusesNullAndSwapsWhole)
{
    const CAddresses items;
    CItemTable table;
    EXPECT_FALSE(table.Contains(nullptr));
    EXPECT_FALSE(table.Insert(nullptr));
    EXPECT_EQ(table.Take(Address(0x1000)), nullptr);
    table.Reserve(1000);
    for (std::uintptr_t i = 1; i <= 1000; ++i)
        ASSERT_TRUE(table.Insert(items.At(i * 64)));
    EXPECT_EQ(table.Size(), 1000u);

    CItemTable other;
    other.Swap(table);
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_FALSE(table.Contains(Address(64)));
    EXPECT_TRUE(other.Contains(Address(64 * 1000)));
    other = CItemTable();
    EXPECT_EQ(items.Uses(), 1);
}

} // namespace
