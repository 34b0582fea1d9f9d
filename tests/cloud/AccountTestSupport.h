#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "LocalCloudServer.h"
#include "cloud/CloudService.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeDispatchLoop.h"
#include "support/RecordingUIServices.h"

// The account endpoints against the local server, with the account keys
// reset to a known account and the main window's notices counted.
class AccountServerTest : public CloudServerTest {
protected:
    explicit AccountServerTest(bool accountStore = false);
    ~AccountServerTest() override;

    // Scripts a JSON reply of an endpoint.
    void Reply(const std::string& endpoint, const nlohmann::json& body, int status = 200);
    // The one request the server saw: its query and its body as sent.
    nlohmann::json OnlyRequest() const;
    static std::string Body(const nlohmann::json& request);
    // Clears the first-run set-up flag, which has no setter that clears it.
    void SetSetupComplete(bool complete);
    // Notices the main window received: account panel, sync method.
    std::pair<int, int> RunNotices();

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CCloudClient& client = CCloudClient::GetInstance();
    CScopedRecordingUI ui;
    CScopedFakeDispatcher dispatcher;
    int panelNotices = 0;
    int methodNotices = 0;
};
