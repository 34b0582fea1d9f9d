// Two installations of the program (each its own vault and last sync time)
// kept in step through the local cloud test server by the main window's sync
// worker, from the sign-in result on.
#include <gtest/gtest.h>

#include <regex>

#include "../cloudsync/SyncVault.h"
#include "FakeBackgroundHost.h"
#include "LocalCloudServer.h"
#include "cloud/CloudService.h"
#include "cloudsync/SyncDriver.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

namespace {

// The vault's file as "duid:value:flags" per record, then its named items;
// each side keeps its own modification times.
std::string Contents(SyncVault& vault)
{
    return std::regex_replace(vault.File(), std::regex(R"((\d+:[^:]*:\d+):\d+ )"), "$1 ");
}

struct Installation {
    explicit Installation(const std::filesystem::path& folder) : vault(folder) {}
    SyncVault vault;
    std::int32_t lastSync = 0;
};

class TwoInstallationsTest : public CloudServerTest {
protected:
    TwoInstallationsTest()
    {
        InstallCloudClient(CCloudClient::GetShared());
        InstallCloudSyncDriver();
        SetCurrentDatabasePathProvider([this] { return m_current; });
        CAppPrefMgr::GetInstance()->m_signInStatus = 1;
    }
    ~TwoInstallationsTest() override
    {
        GetWorkerRegistry().Wait(WorkerKind::CheckUser);
        (void)ReleaseCurrentDatabase();
        SetCurrentDatabasePathProvider({});
        SetSyncDriver({});
        InstallCloudClient(nullptr);
        CAppPrefMgr::GetInstance()->m_signInStatus = 0;
        prefs->SetSyncMethod(0);
        prefs->SetPasswordTime(true, 0);
        prefs->SetKey77(0);
    }

    // The program starts on this installation's vault and preferences, and
    // syncs as the window does after a sign-in with 1.
    void Sync(Installation& installation)
    {
        installation.vault.db.reset();
        (void)ReleaseCurrentDatabase();
        m_current = installation.vault.path;
        ASSERT_EQ(GetCurrentDatabase()->LoadAndApplySort(), CDatabaseObj::kLoadOk);
        prefs->SetSyncMethod(1);
        prefs->SetKey77(1);
        prefs->SetPasswordTime(true, installation.lastSync);
        background->OnLoginCompleted({1, true}, false);
        ASSERT_TRUE(background->IsCloudSyncRunning());
        SettleBackgroundWork(dispatch.Loop());
        EXPECT_FALSE(background->IsCloudSyncRunning());
        EXPECT_FALSE(HasPendingChanges(*GetCurrentDatabase()));
        installation.lastSync = prefs->GetPasswordTime(true);
        (void)ReleaseCurrentDatabase();
        installation.vault.db = std::make_unique<CDatabaseObj>(installation.vault.path);
        ASSERT_EQ(installation.vault.db->Load(), CDatabaseObj::kLoadOk);
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScopedMasterPassword password;
    CScopedFakeDispatcher dispatch;
    CFakeBackgroundHost host;
    std::shared_ptr<CMainBackground> background = std::make_shared<CMainBackground>(host);
    CScratchFolder scratch;
    Installation a{scratch / "a"};
    Installation b{scratch / "b"};
    std::filesystem::path m_current;
};

TEST_F(TwoInstallationsTest, ThreadEditsOnEitherSideReachTheOther)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.vault.AddCategory(0x201, L"Work", 100);
    Sync(a);
    EXPECT_GT(a.lastSync, 0);

    Sync(b);
    EXPECT_EQ(Contents(b.vault), "5:bank:2 CWork:2 ");

    CRecord* edited = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_NE(edited, nullptr);
    ASSERT_TRUE(edited->SetFieldValueRaw(0, "bank (new pin)"));
    edited->SetModTime(edited->GetModTime() + 1);
    edited->SetSynced(false);
    ASSERT_TRUE(b.vault.db->WriteRecord(edited));
    b.vault.AddRecord(7, 1007, "mail", 300);
    Sync(b);

    Sync(a);
    const std::string expected = "5:bank (new pin):2 7:mail:2 CWork:2 ";
    EXPECT_EQ(Contents(a.vault), expected);
    EXPECT_EQ(Contents(b.vault), expected);
    EXPECT_TRUE(host.Called("records"));
}

} // namespace
