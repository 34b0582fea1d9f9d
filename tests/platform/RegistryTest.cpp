/*
 * Checks a registry kept in a file: its keys and values, the permissions of the store, and what
 * happens when the store is damaged or removed. Each test starts and ends with the store's folder
 * deleted, so none depends on another's keys. A CRegistry object is tied to a root and a key path,
 * and has to be opened or created before it can read or write. Results are checked both through
 * such objects and through the raw bytes and file status of the store.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <set>

#include "PlatformTestSupport.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kKey = L"Software\\Fernhollow\\Tarnwick Vault\\Test";

class RegistryTest : public testing::Test {
protected:
    // This removes the whole folder that holds the store, so the tests need a store path of their
    // own, not one in real use.
    void SetUp() override { fs::remove_all(CRegistry::GetStorePath().parent_path()); }
    void TearDown() override { fs::remove_all(CRegistry::GetStorePath().parent_path()); }

    static std::string StoreBytes() { return ReadTextFile(CRegistry::GetStorePath()); }
};

} // namespace

TEST_F(RegistryTest, OpeningAMissingKeyFailsAndCreatesNothing)
{
    CRegistry key(RegistryRoot::CurrentUser, kKey);
    EXPECT_FALSE(key.Open());
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(fs::exists(CRegistry::GetStorePath()));
    std::wstring text = L"unchanged";
    EXPECT_FALSE(key.ReadString(L"x", text));
    EXPECT_FALSE(key.WriteString(L"x", L"y"));
    EXPECT_FALSE(key.Close());
    EXPECT_EQ(text, L"unchanged");
    EXPECT_FALSE(fs::exists(CRegistry::GetStorePath()));
}

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile)
{
    {
        CRegistry key(RegistryRoot::CurrentUser, kKey);
        ASSERT_TRUE(key.Create());
        // The text mixes what a line-based file could trip over: a character beyond 16 bits, a
        // backslash, quotes and a newline.
        EXPECT_TRUE(key.WriteString(L"Text", L"caf\u00E9 \U0001F510 \\ \"quoted\"\nnext line"));
        EXPECT_TRUE(key.WriteString(L"Empty", L""));
        // Zero bytes at both ends and a newline inside show that the given length, not a
        // terminator, decides what is stored.
        const std::array<std::uint8_t, 6> binary = {0, 1, 0xFF, '\n', ' ', 0};
        EXPECT_TRUE(key.SetValue(L"Binary", binary.data(), binary.size(), RegistryValueType::Binary));
        const std::uint32_t number = 0x12345678;
        EXPECT_TRUE(key.SetValue(L"Number", &number, sizeof number, RegistryValueType::Dword));
        // Replaced, not added.
        EXPECT_TRUE(key.WriteString(L"replaced", L"old"));
        EXPECT_TRUE(key.WriteString(L"REPLACED", L"new"));
    } // closed by the destructor

    // Every parent is a key too.
    CRegistry parent(RegistryRoot::CurrentUser, L"software\\FERNHOLLOW");
    EXPECT_TRUE(parent.Open());

    // Extra backslashes at either end of the path are ignored. Some lookups below also use a
    // different letter case from the writes.
    CRegistry key(RegistryRoot::CurrentUser, L"\\" + kKey + L"\\");
    ASSERT_TRUE(key.Open());
    std::wstring text;
    EXPECT_TRUE(key.ReadString(L"text", text));
    EXPECT_EQ(text, L"caf\u00E9 \U0001F510 \\ \"quoted\"\nnext line");
    EXPECT_TRUE(key.ReadString(L"Replaced", text));
    EXPECT_EQ(text, L"new");

    // A string value holds UTF-16 units and a terminating zero.
    EXPECT_EQ(key.QueryValueSize(L"Empty"), 2u);
    // Three letters and the zero make four units of two bytes, 8 in all.
    EXPECT_EQ(key.QueryValueSize(L"Replaced"), 8u);
    text = L"unchanged";
    EXPECT_TRUE(key.ReadString(L"Empty", text));
    EXPECT_EQ(text, L"");

    std::array<std::uint8_t, 6> binary{};
    // Too small on purpose: the failed call puts 6 in size, which the next call then passes back
    // as the buffer's room.
    std::uint32_t size = 2;
    RegistryValueType type = RegistryValueType::None;
    EXPECT_FALSE(key.QueryValue(L"Binary", binary.data(), size, type));
    EXPECT_EQ(size, 6u); // the size it needs
    EXPECT_TRUE(key.QueryValue(L"Binary", binary.data(), size, type));
    EXPECT_EQ(type, RegistryValueType::Binary);
    EXPECT_EQ(binary, (std::array<std::uint8_t, 6>{0, 1, 0xFF, '\n', ' ', 0}));
    std::uint32_t number = 0;
    size = sizeof number;
    EXPECT_TRUE(key.QueryValue(L"Number", &number, size, type));
    EXPECT_EQ(type, RegistryValueType::Dword);
    EXPECT_EQ(number, 0x12345678u);

    // A binary value read as a string gives its bytes as UTF-16 units up to
    // the first zero unit.
    EXPECT_TRUE(key.ReadString(L"Binary", text));
    // The pairs 00 01, FF 0A and 20 00, read low byte first, are 0100, 0AFF and 0020. No unit is
    // zero, so all three are kept.
    EXPECT_EQ(text, L"\u0100\u0AFF ");

    EXPECT_TRUE(key.DeleteValue(L"Number"));
    EXPECT_FALSE(key.DeleteValue(L"Number"));
    EXPECT_EQ(key.QueryValueSize(L"Number"), 0u);
    text = L"unchanged";
    EXPECT_FALSE(key.ReadString(L"Missing", text));
    EXPECT_EQ(text, L"unchanged");
    EXPECT_TRUE(key.Close());
    EXPECT_FALSE(key.Close());
    EXPECT_FALSE(key.ReadString(L"Text", text));
}

TEST_F(RegistryTest, TwoObjectsSeeEachOthersChanges)
{
    CRegistry writer(RegistryRoot::CurrentUser, kKey);
    ASSERT_TRUE(writer.Create());
    CRegistry reader(RegistryRoot::CurrentUser, kKey);
    ASSERT_TRUE(reader.Open());
    ASSERT_TRUE(writer.WriteString(L"v", L"1"));
    std::wstring text;
    // The reader was opened before the value existed, so a copy taken at opening would miss it.
    EXPECT_TRUE(reader.ReadString(L"v", text));
    EXPECT_EQ(text, L"1");
    ASSERT_TRUE(writer.WriteString(L"v", L"2"));
    EXPECT_TRUE(reader.ReadString(L"v", text));
    EXPECT_EQ(text, L"2");
}

TEST_F(RegistryTest, StoreIsPrivateAndReplacedWhole)
{
    CRegistry key(RegistryRoot::CurrentUser, kKey);
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.WriteString(L"v", L"1"));
    struct stat info;
    ASSERT_EQ(stat(CRegistry::GetStorePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(CRegistry::GetStorePath().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
    // Only the store and its lock: no temporary file stays behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(CRegistry::GetStorePath().parent_path()))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"registry", "registry.lock"}));

    // A value set again as it stands leaves the store alone (each write is a
    // rename, so a kept inode means no write); another type is a change.
    ASSERT_EQ(stat(CRegistry::GetStorePath().c_str(), &info), 0);
    const ino_t written = info.st_ino;
    ASSERT_TRUE(key.WriteString(L"v", L"1"));
    ASSERT_EQ(stat(CRegistry::GetStorePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, written);
    const std::string bytes = StoreBytes();
    // The string "1" is stored as these same four bytes, one unit for the digit and one for the
    // zero, so only the type differs.
    const char sameBytes[4] = {'1', 0, 0, 0};
    ASSERT_TRUE(key.SetValue(L"v", sameBytes, sizeof sameBytes, RegistryValueType::Binary));
    EXPECT_NE(StoreBytes(), bytes);
}

TEST_F(RegistryTest, UnreadableStoreFailsEveryOperationAndIsKept)
{
    {
        CRegistry key(RegistryRoot::CurrentUser, kKey);
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.WriteString(L"v", L"1"));
    }
    // The fourth sample is given its length, 30, so that the zero byte at its end stays in the
    // text. Without the length the string would stop before that byte.
    const std::string damaged[] = {
        StoreBytes() + "X garbage\n",
        StoreBytes() + "V 41 zz 1 -\n",
        "not a store\n",
        std::string("TarnwickVault-Registry 1\nK 41\0", 30),
        "",
    };
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(bytes);
        WriteTextFile(CRegistry::GetStorePath(), bytes);
        CRegistry key(RegistryRoot::CurrentUser, kKey);
        EXPECT_FALSE(key.Open());
        EXPECT_FALSE(key.Create());
        EXPECT_FALSE(key.WriteString(L"v", L"2"));
        // Opening, creating and writing must not replace a store that can't be parsed, so its
        // bytes stay as they were.
        EXPECT_EQ(StoreBytes(), bytes);
    }
}

TEST_F(RegistryTest, KeyDeletedElsewhereRefusesWrites)
{
    CRegistry key(RegistryRoot::CurrentUser, kKey);
    ASSERT_TRUE(key.Create());
    fs::remove(CRegistry::GetStorePath());
    // The key was created through this object, yet a write must not bring it or the store back.
    EXPECT_FALSE(key.WriteString(L"v", L"1"));
    EXPECT_FALSE(fs::exists(CRegistry::GetStorePath()));
}
