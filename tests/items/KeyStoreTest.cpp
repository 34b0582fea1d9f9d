/*
 * Compares what the key store and the byte buffers produce with ciphertext made directly by
 * OpenSSL's Blowfish, so an error shared by writing and reading cannot hide behind a round trip.
 * UserBytes goes through the cipher of the current master password, while SystemBytes uses the
 * system key from the program settings. The store is one shared object, so the test that installs
 * its own password source puts the former one back, and the other tests that change the password
 * do it through a scoped object.
 */
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "items/CipherKeyStore.h"
#include "items/UserBytes.h"
#include "platform/ProgramSettings.h"
#include "support/MasterPassword.h"

namespace {

// Enciphers each 8-byte block on its own (ECB) after filling the text up with zero bytes. Nothing
// but the blocks goes into the result: no length and no chaining value.
std::vector<std::uint8_t> OpenSslEncrypt(std::string_view key, std::string_view text)
{
    BF_KEY bfKey;
    BF_set_key(&bfKey, int(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    std::vector<std::uint8_t> plain(text.begin(), text.end());
    // At least one zero byte is added, so a text that fills its last block gains a whole block
    // more: 1 byte gives (1 + 8) / 8 * 8 = 8, 7 bytes give 8, and 8 bytes give 16.
    plain.resize(((text.size() + 8) / 8) * 8, 0);
    std::vector<std::uint8_t> out(plain.size());
    for (std::size_t i = 0; i < plain.size(); i += 8)
        BF_ecb_encrypt(plain.data() + i, out.data() + i, &bfKey, BF_ENCRYPT);
    return out;
}

} // namespace

TEST(CipherKeyStore, UserCipherFollowsTheMasterPassword)
{
    auto& store = CCipherKeyStore::GetInstance();
    CScopedMasterPassword master("");
    EXPECT_EQ(store.GetUserCipher(), nullptr);

    master.Set("first");
    const auto first = store.GetUserCipher();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(store.GetUserCipher(), first); // same object while unchanged
    EXPECT_EQ(first->EncryptString("x"), OpenSslEncrypt("first", "x"));

    master.Set("second");
    const auto second = store.GetUserCipher();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->EncryptString("x"), OpenSslEncrypt("second", "x"));
    // A reader that kept the old cipher still has a whole, working object.
    EXPECT_EQ(first->EncryptString("x"), OpenSslEncrypt("first", "x"));

    master.Clear();
    EXPECT_EQ(store.GetUserCipher(), nullptr);
}

// Threads that encipher while another changes the master password each use
// one whole cipher: the old password's or the new one's, never a mix.
TEST(CipherKeyStore, PasswordChangesWhileThreadsEncipher)
{
    class LockedSource final : public IMasterPasswordSource {
    public:
        void Set(std::string_view password)
        {
            std::lock_guard lock(m_mutex);
            m_password.SetText(password);
        }
        // The returned copy is made while the lock is still held, since the return value is built
        // before the guard goes away. A reader therefore cannot see the password halfway through
        // Set.
        SystemBytes GetMasterPasswordBytes() const override
        {
            std::lock_guard lock(m_mutex);
            return m_password;
        }

    private:
        // Mutable because the const getter has to lock it too.
        mutable std::mutex m_mutex;
        SystemBytes m_password;
    };
    auto& store = CCipherKeyStore::GetInstance();
    // Kept so that the shared store gets its former source back at the end; other tests in the
    // same process use that store.
    const auto previous = store.GetPasswordSource();
    auto source = std::make_shared<LockedSource>();
    // The source holds a password before the store sees it, so the readers can write from their
    // first round on.
    source->Set("one");
    store.SetPasswordSource(source);
    const auto underOne = OpenSslEncrypt("one", "text");
    const auto underTwo = OpenSslEncrypt("two", "text");

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                UserBytes bytes;
                // A mixed key would give a ciphertext equal to neither expected one. A failed
                // write counts as wrong too, because a password is set throughout.
                if (!bytes.SetRaw("text") || (bytes.Vector() != underOne && bytes.Vector() != underTwo))
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Begins with "two" at i = 0, as the source already holds "one", so each of the 200 rounds
        // is a real change.
        source->Set(i % 2 ? "one" : "two");
        store.NotifyPasswordChanged();
    }
    // The readers use these locals by reference, so they must have ended before the former source
    // goes back and the test returns.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    store.SetPasswordSource(previous);
    EXPECT_EQ(wrong, 0);
}

TEST(CipherKeyStore, SystemCipherUsesTheSystemKey)
{
    const std::string key = GetProgramSettings()->systemKey;
    ASSERT_EQ(key.size(), 16u);
    SystemBytes bytes;
    bytes.SetText("kept for itself");
    EXPECT_EQ(bytes.Vector(), OpenSslEncrypt(key, "kept for itself"));
    EXPECT_EQ(bytes.GetText(), "kept for itself");
    EXPECT_EQ(bytes.GetSecret().View(), "kept for itself");
    EXPECT_EQ(CCipherKeyStore::GetInstance().GetSystemCipher().EncryptString("a"), OpenSslEncrypt(key, "a"));
}

TEST(UserBytes, NeverWrittenDiffersFromTheEmptyText)
{
    CScopedMasterPassword master;
    UserBytes never;
    EXPECT_TRUE(never.IsEmpty());
    EXPECT_EQ(never.GetRaw(), "");
    EXPECT_EQ(never.GetText(), L"");

    UserBytes empty;
    ASSERT_TRUE(empty.SetText(L""));
    EXPECT_FALSE(empty.IsEmpty());
    // The empty text is still one enciphered block, (0 + 8) / 8 * 8 = 8 bytes, which sets it apart
    // from a buffer never written.
    EXPECT_EQ(empty.Length(), 8);
    EXPECT_EQ(empty.GetText(), L"");

    // Nothing equals a buffer that holds nothing, not even another such buffer.
    EXPECT_EQ(never.Compare(UserBytes()), -1);
    EXPECT_EQ(empty.Compare(never), -1);
    EXPECT_FALSE(never.IsEqual(never));
}

TEST(UserBytes, TextsRoundTripAsUtf8WithPaddedLengths)
{
    CScopedMasterPassword master("pw");
    // Lengths count UTF-8 bytes plus at least one zero, rounded up to 8: seven letters fit one
    // block, eight letters need two.
    const struct {
        std::wstring text;
        int length;
    } cases[] = {
        {L"abc", 8},
        {L"1234567", 8},
        {L"12345678", 16},
        {L"caf\u00E9 cr\u00E8me", 16},                          // 14 UTF-8 bytes
        {std::wstring(L"\u65E5\u672C") + wchar_t(0x1F511), 16}, // 3 + 3 + 4 bytes
    };
    for (const auto& c : cases) {
        const UserBytes bytes = UserBytes::FromText(c.text);
        EXPECT_EQ(bytes.Length(), c.length);
        EXPECT_EQ(bytes.GetText(), c.text);
    }
    // The ciphertext is the UTF-8 form under the master password.
    EXPECT_EQ(UserBytes::FromText(L"caf\u00E9").Vector(), OpenSslEncrypt("pw", "caf\xC3\xA9"));
    // A zero character ends the text.
    EXPECT_EQ(UserBytes::FromText(std::wstring(L"ab\0cd", 5)).GetText(), L"ab");
    EXPECT_EQ(UserBytes::FromRawText("raw").GetRaw(), "raw");
}

TEST(UserBytes, ExplicitKeyWritesReadOnlyUnderThatPassword)
{
    CScopedMasterPassword master("old");
    UserBytes bytes;
    // The key given here serves this write only. Reading goes by the master password, still "old"
    // at this point, and so yields something else.
    ASSERT_TRUE(bytes.SetText(L"secret", "new"));
    EXPECT_NE(bytes.GetText(), L"secret");
    master.Set("new");
    EXPECT_EQ(bytes.GetText(), L"secret");

    const CBlowfish keyedOnce(std::string_view("third"));
    bytes.SetRaw("again", keyedOnce);
    master.Set("third");
    EXPECT_EQ(bytes.GetRaw(), "again");
}

TEST(UserBytes, CopiesAreDeepAndComparisonIsExact)
{
    CScopedMasterPassword master;
    UserBytes source = UserBytes::FromText(L"Name");
    UserBytes copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.Compare(source), 0);
    EXPECT_TRUE(copy.IsEqual(source));
    // If the two buffers shared their bytes, rewriting the copy would change the source as well.
    ASSERT_TRUE(copy.SetText(L"Other"));
    EXPECT_EQ(source.GetText(), L"Name");
    EXPECT_NE(copy.Compare(source), 0);
    EXPECT_NE(UserBytes::FromText(L"name").Compare(source), 0); // case counts

    // The same text under another key is another ciphertext.
    UserBytes otherKey;
    ASSERT_TRUE(otherKey.SetText(L"Name", "other key"));
    EXPECT_NE(otherKey.Compare(source), 0);

    // These bytes are already enciphered and are taken as they are; the text comes back because
    // the master password is still the same.
    const UserBytes raw = UserBytes::FromCipherBytes(source.Data(), std::size_t(source.Length()));
    EXPECT_EQ(raw.GetText(), L"Name");
}

TEST(UserBytes, WithoutMasterPasswordNothingIsReadOrWritten)
{
    CScopedMasterPassword master("set");
    UserBytes bytes = UserBytes::FromText(L"kept");
    // A copy of the ciphertext, since a refused write must also leave the old bytes untouched, not
    // just report failure.
    const auto before = bytes.Vector();
    master.Clear();
    EXPECT_FALSE(bytes.SetText(L"lost"));
    EXPECT_EQ(bytes.Vector(), before);
    EXPECT_EQ(bytes.GetText(), L"");
    master.Set("set");
    EXPECT_EQ(bytes.GetText(), L"kept");
}
