/*
 * Puts the shared preferences and session into one known account state before a test, and resets
 * part of it afterwards. Replies are scripted into the local server and requests are read back
 * from it. Window notices are counted by two handlers that point into the fixture, and the counts
 * are read after the fake loop has run.
 */
#include "AccountTestSupport.h"

#include <fstream>

#include "cloud/AccountNotices.h"
#include "session/SessionState.h"
#include "platform/IniFile.h"

AccountServerTest::AccountServerTest(bool accountStore) : CloudServerTest(accountStore)
{
    prefs->SetAccountEmail(L"user@example.com");
    prefs->SetAccountUuid(L"0f1e2d3c-aaaa-bbbb-cccc-000000000001");
    prefs->SetAuthStatus(-10);
    prefs->SetSyncMethod(1);
    prefs->SetOfflineMode(0);
    prefs->SetKey39(0);
    prefs->SetPasswordTime(true, 1700000000);
    prefs->SetPasswordTime(false, 1600000000);
    prefs->SetFullSyncPending(0);
    prefs->SetTwoFactorEnabled(0);
    prefs->SetTwoFactorUid(0);
    prefs->SetTwoFactorVerified(0);
    prefs->SetReceivedRecordsTime(0);
    CSessionState::GetInstance().receivedSharesPending = 0;
    SetAccountNoticeHandlers({[this] { ++panelNotices; }, [this] { ++methodNotices; }});
}

AccountServerTest::~AccountServerTest()
{
    // The handlers capture this fixture, so they must go before it does; a later notice would
    // otherwise count into a destroyed object.
    SetAccountNoticeHandlers({});
    prefs->SetOfflineMode(0);
    prefs->SetAuthStatus(-10);
}

void AccountServerTest::Reply(const std::string& endpoint, const nlohmann::json& body, int status)
{
    // A string goes out as it stands, so malformed text can be scripted: "not json" arrives
    // without quotes, where dump() would add them.
    server.Script(endpoint, {{"status", status}, {"body", body.is_string() ? body.get<std::string>() : body.dump()}});
}

nlohmann::json AccountServerTest::OnlyRequest() const
{
    const auto requests = server.Requests();
    if (requests.empty())
        return {};
    // After several calls this is the latest request; before the first it is null JSON.
    return requests.back();
}

std::string AccountServerTest::Body(const nlohmann::json& request)
{
    return DecodeBase64(request.at("body").get<std::string>());
}

void AccountServerTest::SetSetupComplete(bool complete)
{
    std::ifstream in(prefs->GetFilePath());
    std::string line;
    while (std::getline(in, line) && !line.starts_with("[")) {
    }
    // The section name is taken from the file's first bracketed line: for "[abc]" find gives 4, so
    // three characters are taken from position 1.
    const std::string section = line.substr(1, line.find(']') - 1);
    CIniFile file(prefs->GetFilePath());
    ASSERT_TRUE(file.WriteString(section, "key06", complete ? L"1" : L"0"));
}

std::pair<int, int> AccountServerTest::RunNotices()
{
    // Zeroed first, so the pair counts just the notices this run of the loop delivers.
    panelNotices = methodNotices = 0;
    dispatcher.Loop().RunPending();
    return {panelNotices, methodNotices};
}
