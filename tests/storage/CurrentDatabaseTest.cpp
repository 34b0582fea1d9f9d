#include <gtest/gtest.h>

#include <cstdlib>

#include "items/CipherKeyStore.h"
#include "platform/MasterPasswordStore.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/MasterPassword.h"

namespace {

class CurrentDatabaseTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider(nullptr);
    }
};

} // namespace

TEST_F(CurrentDatabaseTest, OneObjectUntilReleased)
{
    // Under the test's own home folder, never at the root of the file system.
    const std::filesystem::path home = std::getenv("HOME");
    const auto a = home / "vault-a" / "TarnwickDatabase.tdb";
    const auto b = home / "vault-b" / "TarnwickDatabase.tdb";
    SetCurrentDatabasePathProvider([a] { return a; });
    const auto first = GetCurrentDatabase();
    EXPECT_EQ(GetCurrentDatabase(), first);
    EXPECT_EQ(first->GetPath(), a);
    EXPECT_TRUE(first->GetPasswordText().Empty());
    first->SetMasterPassword("pw");

    EXPECT_TRUE(ReleaseCurrentDatabase());
    EXPECT_EQ(PeekCurrentDatabase(), nullptr);
    SetCurrentDatabasePathProvider([b] { return b; });
    const auto second = GetCurrentDatabase();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetPath(), b);
    EXPECT_TRUE(second->GetPasswordText().Empty());
    // The old holder keeps its object, released: no longer the unlocked vault.
    EXPECT_TRUE(first->IsReleased());
    EXPECT_TRUE(first->GetPasswordText().Empty());
}

TEST_F(CurrentDatabaseTest, UserCipherFollowsTheCurrentDatabase)
{
    auto& store = CCipherKeyStore::GetInstance();
    const auto database = GetCurrentDatabase();
    EXPECT_EQ(store.GetUserCipher(), nullptr);

    database->SetMasterPassword("master");
    UserBytes text = UserBytes::FromText(L"under master");
    EXPECT_EQ(text.GetText(), L"under master");
    EXPECT_EQ(text.Vector(), CBlowfish(std::string_view("master")).EncryptString("under master"));

    // Releasing the database drops the user cipher with it.
    EXPECT_TRUE(ReleaseCurrentDatabase());
    EXPECT_EQ(store.GetUserCipher(), nullptr);
    EXPECT_EQ(text.GetText(), L"");

    GetCurrentDatabase()->SetMasterPassword("master");
    EXPECT_EQ(text.GetText(), L"under master");
}

// A source installed for a while is left alone, and when it goes without
// putting anything back, the next vault serves the key store again.
TEST_F(CurrentDatabaseTest, TheVaultServesTheKeyStoreAgainAfterAReplacementEnds)
{
    const auto enciphered = [](std::string_view password) { return CBlowfish(password).EncryptString("text"); };
    CCipherKeyStore::GetInstance().SetPasswordSource(nullptr);
    (void)SetMasterPasswordStoreProvider(nullptr);
    {
        CScopedMasterPassword other("other");
        GetCurrentDatabase()->SetMasterPassword("master");
        EXPECT_EQ(UserBytes::FromText(L"text").Vector(), enciphered("other"));
        EXPECT_TRUE(ReleaseCurrentDatabase());
    }
    const auto database = GetCurrentDatabase();
    database->SetMasterPassword("master");
    EXPECT_EQ(UserBytes::FromText(L"text").Vector(), enciphered("master"));
    EXPECT_EQ(GetMasterPasswordStore(), database);
}

TEST_F(CurrentDatabaseTest, DefaultPathIsUnderDocuments)
{
    const auto path = GetCurrentDatabasePath();
    EXPECT_EQ(path.filename(), "TarnwickDatabase.tdb");
    EXPECT_EQ(path.parent_path().filename(), "Tarnwick.8");
}
