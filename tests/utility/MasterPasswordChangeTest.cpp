#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/CloudAccount.h"
#include "platform/MasterPasswordStore.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "support/FakeCloudAccount.h"
#include "support/FakeMasterPasswordStore.h"
#include "support/RecordingUIServices.h"

namespace {

using Timeline = std::vector<std::string>;

// The fake client, also noting each call, and key39 while it syncs, on the
// timeline that the vault's calls go to.
class CTimelineCloud : public CFakeCloudAccount {
public:
    explicit CTimelineCloud(Timeline& timeline) : m_timeline(timeline) {}
    bool SavePassword(const std::wstring& a, const std::wstring& b, const std::wstring& c) override
    {
        m_timeline.push_back("SavePassword");
        return CFakeCloudAccount::SavePassword(a, b, c);
    }
    bool SavePasswordOffline(const std::wstring& a, const std::wstring& b, const std::wstring& c) override
    {
        m_timeline.push_back("SavePasswordOffline");
        return CFakeCloudAccount::SavePasswordOffline(a, b, c);
    }
    int SendChanges() override
    {
        m_timeline.push_back("SendChanges key39=" + std::to_string(Prefs()->GetKey39()));
        return CFakeCloudAccount::SendChanges();
    }
    int ReceiveSyncDiff() override
    {
        m_timeline.push_back("ReceiveSyncDiff key39=" + std::to_string(Prefs()->GetKey39()));
        const int result = CFakeCloudAccount::ReceiveSyncDiff();
        if (receiveResults.empty())
            return result;
        const int scripted = receiveResults.front();
        receiveResults.erase(receiveResults.begin());
        return scripted;
    }
    // The results of the next receives, in order; then the fake's own.
    std::vector<int> receiveResults;

    static std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

private:
    Timeline& m_timeline;
};

class MasterPasswordChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_store->observer = [this](const std::string& call) { m_timeline.push_back(call); };
        m_cloud = std::make_shared<CTimelineCloud>(m_timeline);
        InstallCloudAccount(m_cloud);
        Prefs()->SetKey39(0);
        // The vault has an account on the service; one without keeps its
        // password and hint here alone.
        Prefs()->SetAccountUuid(L"0f8fad5b-d9cb-469f-a165-70867728950e");
    }
    void TearDown() override
    {
        Prefs()->SetAccountUuid(L"");
        InstallCloudAccount(nullptr);
        EXPECT_FALSE(m_utility.HasUnfinishedMasterPasswordChange());
    }

    static std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }
    std::vector<std::wstring> Texts()
    {
        std::vector<std::wstring> texts;
        for (const auto& message : m_ui->messages)
            texts.push_back(message.id == 0 ? message.args.at(0) : L"#" + std::to_wstring(message.id));
        return texts;
    }

    const CAppUtility& m_utility = CAppUtility::GetInstance();
    CScopedRecordingUI m_ui;
    CScopedFakeMasterPasswordStore m_store{"old secret"};
    Timeline m_timeline;
    std::shared_ptr<CTimelineCloud> m_cloud;
};

} // namespace

TEST_F(MasterPasswordChangeTest, WithCloudSyncTheAccountFirstThenTheVaultThenTheResync)
{
    Prefs()->SetSyncMethod(1);
    ASSERT_TRUE(m_utility.ApplyNewMasterPassword(L"new secret", L"the hint"));

    // The service's changes are merged first, while the old password reads them.
    EXPECT_EQ(m_timeline, (Timeline{"ReceiveSyncDiff key39=0", "Prepare", "SavePassword", "Commit",
                                    "SendChanges key39=1", "ReceiveSyncDiff key39=1"}));
    EXPECT_EQ(Prefs()->GetKey39(), 0);
    ASSERT_EQ(m_cloud->Calls().size(), 4u);
    EXPECT_EQ(m_cloud->Calls()[1].args, (std::vector<std::wstring>{L"old secret", L"new secret", L"the hint"}));
    EXPECT_EQ(m_store->password, "new secret");
    // The service's copies are under the old password: everything goes again.
    EXPECT_TRUE(m_store->resendAll);
    EXPECT_TRUE(m_ui->messages.empty());
    // The re-encipherment showed the wait cursor and put it back.
    EXPECT_GT(m_ui->waitCursorCount, 0);
    EXPECT_EQ(m_ui->waitCursorDepth, 0);
}

// A receive that did not complete leaves the flag for the next sync.
TEST_F(MasterPasswordChangeTest, AnUnfinishedReceiveKeepsThePasswordChangedFlag)
{
    Prefs()->SetSyncMethod(1);
    m_cloud->receiveResults = {1, -10};
    ASSERT_TRUE(m_utility.ApplyNewMasterPassword(L"new secret", L""));
    EXPECT_EQ(Prefs()->GetKey39(), 1);
    EXPECT_EQ(m_store->password, "new secret");
}

// Without the service's changes merged first, their rows would arrive under
// the old password after the change: nothing changes, and the person is told.
TEST_F(MasterPasswordChangeTest, AReceiveThatFailsFirstChangesNothing)
{
    Prefs()->SetSyncMethod(1);
    m_cloud->receiveResults = {-10};
    EXPECT_FALSE(m_utility.ApplyNewMasterPassword(L"new secret", L""));
    EXPECT_EQ(m_timeline, Timeline{"ReceiveSyncDiff key39=0"});
    EXPECT_EQ(Texts(), std::vector<std::wstring>{kMasterPasswordNotReceivedText});
    EXPECT_EQ(m_store->password, "old secret");
    EXPECT_FALSE(m_store->staged);
}

TEST_F(MasterPasswordChangeTest, WithoutCloudSyncTheOfflineRequestAndNoResync)
{
    Prefs()->SetSyncMethod(2);
    Prefs()->SetLocalPasswordHint(L"from before the account");
    ASSERT_TRUE(m_utility.ApplyNewMasterPassword(L"new secret", L""));
    // The service has the new hint; the old one kept here is gone.
    EXPECT_EQ(Prefs()->GetLocalPasswordHint(), L"");
    EXPECT_EQ(m_timeline, (Timeline{"Prepare", "SavePasswordOffline", "Commit"}));
    EXPECT_EQ(m_store->password, "new secret");
    EXPECT_FALSE(m_store->resendAll);
    EXPECT_EQ(Prefs()->GetKey39(), 0);
}

TEST_F(MasterPasswordChangeTest, ALocalOnlyVaultAsksNoService)
{
    Prefs()->SetSyncMethod(2);
    Prefs()->SetOfflineMode(1);
    InstallCloudAccount(nullptr); // no service is needed at all
    Prefs()->SetLocalPasswordHint(L"the old hint");
    const bool changed = m_utility.ApplyNewMasterPassword(L"new secret", L"the new hint");
    Prefs()->SetOfflineMode(0);
    ASSERT_TRUE(changed);
    // The hint stays on this computer, where "Forgot Password?" finds it.
    EXPECT_EQ(Prefs()->GetLocalPasswordHint(), L"the new hint");
    Prefs()->SetLocalPasswordHint(L"");
    EXPECT_EQ(m_timeline, (Timeline{"Prepare", "Commit"}));
    EXPECT_TRUE(m_cloud->Calls().empty());
    EXPECT_EQ(m_store->password, "new secret");
    EXPECT_FALSE(m_store->resendAll);
    EXPECT_TRUE(m_ui->messages.empty());
}

TEST_F(MasterPasswordChangeTest, ARefusalOrNoConnectionChangesNothing)
{
    for (const int method : {1, 2}) {
        m_timeline.clear();
        Prefs()->SetSyncMethod(method);
        m_cloud->savePasswordResult = false;
        m_cloud->savePasswordOfflineResult = false;
        EXPECT_FALSE(m_utility.ApplyNewMasterPassword(L"new secret", L""));
        const Timeline expected =
            method == 1 ? Timeline{"ReceiveSyncDiff key39=0", "Prepare", "SavePassword", "Discard"}
                        : Timeline{"Prepare", "SavePasswordOffline", "Discard"};
        EXPECT_EQ(m_timeline, expected);
        EXPECT_EQ(m_store->password, "old secret");
        EXPECT_FALSE(m_store->staged);
        EXPECT_EQ(Prefs()->GetKey39(), 0);
    }
    // A refusal is never silent.
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{kMasterPasswordNotConfirmedText, kMasterPasswordNotConfirmedText}));
    m_ui->messages.clear();

    // No client at all counts as no connection.
    InstallCloudAccount(nullptr);
    m_timeline.clear();
    EXPECT_FALSE(m_utility.ApplyNewMasterPassword(L"new secret", L""));
    EXPECT_EQ(m_timeline, (Timeline{"Prepare", "Discard"}));
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"#32792"});
    EXPECT_EQ(m_store->password, "old secret");
}

TEST_F(MasterPasswordChangeTest, AVaultFailureAfterTheAccountTookItIsToldAndFinishedLater)
{
    Prefs()->SetSyncMethod(1);
    m_store->commitResults = {false};
    EXPECT_FALSE(m_utility.ApplyNewMasterPassword(L"new secret", L"hint"));

    // No re-sync over a vault that did not change.
    EXPECT_EQ(m_timeline, (Timeline{"ReceiveSyncDiff key39=0", "Prepare", "SavePassword", "Commit", "Discard"}));
    EXPECT_EQ(m_store->password, "old secret");
    EXPECT_EQ(Prefs()->GetKey39(), 0);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{kMasterPasswordLocalFailureText});
    EXPECT_TRUE(m_utility.HasUnfinishedMasterPasswordChange());

    // Another password cannot be started over the unfinished one.
    m_timeline.clear();
    EXPECT_FALSE(m_utility.ApplyNewMasterPassword(L"third secret", L""));
    EXPECT_TRUE(m_timeline.empty());
    EXPECT_EQ(Texts().back(), kMasterPasswordUnfinishedText);

    // The same password again finishes it without asking the account twice.
    m_timeline.clear();
    ASSERT_TRUE(m_utility.ApplyNewMasterPassword(L"new secret", L"hint"));
    EXPECT_EQ(m_timeline, (Timeline{"ReceiveSyncDiff key39=0", "Prepare", "Commit", "SendChanges key39=1",
                                    "ReceiveSyncDiff key39=1"}));
    EXPECT_EQ(m_store->password, "new secret");
    EXPECT_EQ(Prefs()->GetKey39(), 0);
    EXPECT_FALSE(m_utility.HasUnfinishedMasterPasswordChange());
}

TEST_F(MasterPasswordChangeTest, ThePasswordIsCheckedBeforeAnythingStarts)
{
    struct Case {
        std::wstring password;
        const wchar_t* text;
    };
    const std::vector<Case> cases = {
        {L"", kMasterPasswordEmptyText},
        // Not in Windows-1252: it would become '?' and match other passwords.
        {L"pass\u4e2d\u6587", kMasterPasswordCharactersText},
        {L"\u0141\u00f3d\u017a", kMasterPasswordCharactersText},
    };
    for (const Case& c : cases) {
        m_ui->messages.clear();
        EXPECT_FALSE(m_utility.ApplyNewMasterPassword(c.password, L""));
        EXPECT_EQ(Texts(), std::vector<std::wstring>{c.text});
    }
    EXPECT_TRUE(m_timeline.empty());
    EXPECT_EQ(m_store->password, "old secret");

    // What the code page holds goes through, as its 8-bit text.
    Prefs()->SetSyncMethod(2);
    ASSERT_TRUE(m_utility.ApplyNewMasterPassword(L"caf\u00e9 \u20ac", L""));
    EXPECT_EQ(m_store->password, "caf\xE9 \x80");
}

TEST_F(MasterPasswordChangeTest, AVaultThatCannotBePreparedStopsBeforeTheAccount)
{
    Prefs()->SetSyncMethod(1);
    m_store->prepareResults = {false};
    EXPECT_FALSE(m_utility.ApplyNewMasterPassword(L"new secret", L""));
    EXPECT_EQ(m_timeline, (Timeline{"ReceiveSyncDiff key39=0", "Prepare"}));
    EXPECT_EQ(Texts(), std::vector<std::wstring>{kMasterPasswordPrepareFailedText});
    EXPECT_EQ(m_store->password, "old secret");
}
