#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/ProgramSettings.h"
#include "support/ScratchFolder.h"

// How the service takes a file whose definition is stamped older than the
// row it keeps for the record: both are the service's choice, and the file
// tests run against each.
enum class ServiceFiles { kKeepLastStored, kRefuseOlderThanRow };
std::string ServiceFilesName(const ::testing::TestParamInfo<ServiceFiles>& info);
void PrintTo(ServiceFiles files, std::ostream* out);

// The local test server of tests/cloud/server on 127.0.0.1, with
// certificates made once (openssl): by the build for the tests, else once per
// process. Each server has its own
// replies file and request log.
class CLocalCloudServer {
public:
    // `certificate`: "server" (trusted CA, this host), "otherhost" (trusted
    // CA, another host) or "stranger" (a CA the client does not trust).
    // `accountStore`: the account endpoints answer from an account store
    // (sign-up, sign-in and password change against it) instead of as a
    // signed-in account.
    explicit CLocalCloudServer(const std::string& certificate = "server", bool accountStore = false,
                               ServiceFiles files = ServiceFiles::kKeepLastStored);
    ~CLocalCloudServer();
    CLocalCloudServer(const CLocalCloudServer&) = delete;
    CLocalCloudServer& operator=(const CLocalCloudServer&) = delete;

    int Port() const { return m_port; }
    // https://127.0.0.1:<port>/personal/webclient/
    std::wstring BaseAddress() const;
    std::string EndpointUrl(const std::string& file) const;

    // Scripts the reply of an endpoint file ("*": every other one).
    void Script(const std::string& endpoint, const nlohmann::json& reply);
    // Every request that reached the handler, oldest first.
    std::vector<nlohmann::json> Requests() const;

    static std::filesystem::path CertificateFolder();
    static std::filesystem::path TrustedCaFile() { return CertificateFolder() / "ca.pem"; }

private:
    CScratchFolder m_scratch;
    nlohmann::json m_replies = nlohmann::json::object();
    pid_t m_pid = -1;
    int m_port = 0;
};

// Program settings aimed at a server: its address, the trusted CA and
// time-outs that only end a hang; the internet check answers yes. Restores
// both when it ends.
class CScopedCloudSettings {
public:
    explicit CScopedCloudSettings(const CLocalCloudServer& server);
    ~CScopedCloudSettings();
    ProgramSettings Current() const { return *GetProgramSettings(); }
    void Change(const std::function<void(ProgramSettings&)>& change);

private:
    ProgramSettings m_saved;
};

// A test against a running server with a fresh session. The server is a new
// account: this installation has never synced with it, so where a test
// before left its sync (last sync time, password-changed flag, full sync
// pending, offline mode) is set aside for the test and put back after it.
class CloudServerTest : public ::testing::Test {
protected:
    explicit CloudServerTest(bool accountStore = false, ServiceFiles files = ServiceFiles::kKeepLastStored);
    ~CloudServerTest() override;

    CLocalCloudServer server;
    CScopedCloudSettings settings{server};

private:
    int m_savedLastSync = 0;
    int m_savedPasswordChanged = 0;
    int m_savedFullSyncPending = 0;
    int m_savedOfflineMode = 0;
};

std::string DecodeBase64(const std::string& text);
// The output of a script of the server folder run with python3.
std::string RunServerScript(const std::string& script, const std::vector<std::string>& args);
