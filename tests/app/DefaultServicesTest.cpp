/*
 * Installs the default services and checks through the global getters that they answer without a
 * network: the password change is refused with a message, the login does not come from a server,
 * the import prompt returns the scripted text and the WiFi sync is not running.
 */
#include <gtest/gtest.h>

#include "app/DefaultServices.h"
#include "cloud/CloudClient.h"
#include "exchange/Exchange.h"
#include "phonesync/WiFiSync.h"
#include "platform/CloudAccount.h"
#include "platform/MessageIds.h"
#include "support/RecordingUIServices.h"

namespace {

TEST(DefaultServicesTest, TheProgramStartsWithOfflineStandIns)
{
    CScopedRecordingUI ui;
    ui->passwords.push_back(L"typed");
    InstallDefaultServices();

    // The core's password change reaches the offline client, which refuses.
    ASSERT_NE(GetCloudAccount(), nullptr);
    EXPECT_FALSE(GetCloudAccount()->SavePassword(L"old", L"new", L""));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{kMsgFeatureNeedsInternet});
    EXPECT_FALSE(GetCloudClient()->Login("").fromServer);
    EXPECT_EQ(GetImportPasswordPrompt()->AskImportPassword(L"Enter the password for this TWX file"),
              std::optional<std::wstring>(L"typed"));
    EXPECT_FALSE(GetWiFiSync()->IsRunning());
    // The installed account is global, so it is taken out again before later tests run.
    InstallCloudAccount(nullptr);
}

} // namespace
