/*
 * Checks that the cloud account client is absent by default, is supplied by a scoped fake, and is
 * gone again once the scope ends. The fake records its calls in order, with their arguments.
 */
#include <gtest/gtest.h>

#include "platform/CloudAccount.h"
#include "support/FakeCloudAccount.h"

TEST(CloudAccount, NoClientUntilOneIsInstalledAndTheScopePutsTheOldOneBack)
{
    EXPECT_EQ(GetCloudAccount(), nullptr);
    {
        CScopedFakeCloudAccount fake;
        // The scripted false must come back from SavePassword, yet the call is still recorded, as
        // the operation list below shows.
        fake->savePasswordResult = false;
        auto account = GetCloudAccount();
        ASSERT_NE(account, nullptr);
        EXPECT_FALSE(account->SavePassword(L"old", L"new", L"hint"));
        EXPECT_TRUE(account->SavePasswordOffline(L"old", L"new", L""));
        EXPECT_EQ(account->SendChanges(), 1);
        EXPECT_EQ(account->ReceiveSyncDiff(), 1);
        EXPECT_EQ(fake->Operations(),
                  (std::vector<std::string>{"SavePassword", "SavePasswordOffline", "SendChanges", "ReceiveSyncDiff"}));
        EXPECT_EQ(fake->Calls()[0].args, (std::vector<std::wstring>{L"old", L"new", L"hint"}));
    }
    EXPECT_EQ(GetCloudAccount(), nullptr);
}
