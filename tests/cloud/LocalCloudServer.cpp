#include "LocalCloudServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <openssl/evp.h>

#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "session/SessionState.h"
#include "platform/Connectivity.h"
#include "support/ChildLine.h"
#include "support/FileText.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kServerFolder = TW_CLOUD_SERVER_DIR;

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends the server; its exit status (-1 for a signal).
int Stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    return WaitFor(pid);
}

} // namespace

fs::path CLocalCloudServer::CertificateFolder()
{
    static const fs::path folder = [] {
        // The server is on loopback: never through a proxy of the environment.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
#ifdef TW_CLOUD_CERT_DIR
        // Made once by the build for every test process.
        return fs::path(TW_CLOUD_CERT_DIR);
#else
        // Removed when the process ends.
        static const CScratchFolder made;
        const pid_t pid = Spawn({Python3(), (kServerFolder / "make_certs.py").string(), made.Path().string()}, -1);
        if (pid < 0 || WaitFor(pid) != 0)
            throw std::runtime_error("test certificates could not be made");
        return made.Path();
#endif
    }();
    return folder;
}

std::string ServiceFilesName(const ::testing::TestParamInfo<ServiceFiles>& info)
{
    return info.param == ServiceFiles::kKeepLastStored ? "KeepsLastStored" : "RefusesOlderThanRow";
}

void PrintTo(ServiceFiles files, std::ostream* out)
{
    *out << (files == ServiceFiles::kKeepLastStored ? "keeps the last file stored" : "refuses older files");
}

CLocalCloudServer::CLocalCloudServer(const std::string& certificate, bool accountStore, ServiceFiles files)
{
    const fs::path certs = CertificateFolder();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    Script("*", nlohmann::json::object());
    std::vector<std::string> command = {
        Python3(), (kServerFolder / "cloud_server.py").string(), "--cert",    (certs / (certificate + ".pem")).string(),
        "--key",   (certs / (certificate + ".key")).string(),    "--replies", (m_scratch / "replies.json").string(),
        "--log",   (m_scratch / "requests.jsonl").string()};
    if (accountStore) {
        command.push_back("--accounts");
        command.push_back((m_scratch / "accounts.json").string());
    }
    if (files == ServiceFiles::kRefuseOlderThanRow)
        command.push_back("--refuse-older-files");
    m_pid = Spawn(command, pipeFds[1]);
    ::close(pipeFds[1]);
    // A busy machine starts it slowly; one that fails ends the pipe at once.
    const std::string line = m_pid < 0 ? std::string() : ReadChildLine(pipeFds[0]);
    ::close(pipeFds[0]);
    if (!line.starts_with("PORT ")) {
        // No destructor runs for an object that was not made.
        const int status = m_pid < 0 ? -1 : Stop(m_pid);
        throw std::runtime_error("the test server did not start (it ended with " + std::to_string(status) +
                                 "; what it printed first: \"" + line + "\")");
    }
    m_port = std::atoi(line.c_str() + 5);
}

CLocalCloudServer::~CLocalCloudServer()
{
    if (m_pid > 0)
        Stop(m_pid);
}

std::wstring CLocalCloudServer::BaseAddress() const
{
    return L"https://127.0.0.1:" + std::to_wstring(m_port) + L"/personal/webclient/";
}

std::string CLocalCloudServer::EndpointUrl(const std::string& file) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + "/personal/webclient/sync/" + file;
}

void CLocalCloudServer::Script(const std::string& endpoint, const nlohmann::json& reply)
{
    m_replies[endpoint] = reply;
    const fs::path temporary = m_scratch / "replies.json.tmp";
    std::ofstream(temporary) << m_replies.dump();
    fs::rename(temporary, m_scratch / "replies.json");
}

std::vector<nlohmann::json> CLocalCloudServer::Requests() const
{
    std::vector<nlohmann::json> requests;
    std::ifstream in(m_scratch / "requests.jsonl");
    for (std::string line; std::getline(in, line);)
        requests.push_back(nlohmann::json::parse(line));
    return requests;
}

CScopedCloudSettings::CScopedCloudSettings(const CLocalCloudServer& server) : m_saved(*GetProgramSettings())
{
    Change([&server](ProgramSettings& settings) {
        settings.webClientUrl = server.BaseAddress();
        settings.cloudCaFile = CLocalCloudServer::TrustedCaFile().string();
        // Bounds a loaded machine never reaches on a sound exchange: a test
        // of a time-out makes its own short, beside a server scripted to stall.
        settings.connectTimeoutMs = 60'000;
        settings.stallSeconds = 60;
        settings.jsonTimeoutMs = 120'000;
        settings.transferTimeoutMs = 120'000;
    });
    SetInternetStateSource([] { return true; });
}

CScopedCloudSettings::~CScopedCloudSettings()
{
    SetInternetStateSource(nullptr);
    SetProgramSettings(m_saved);
}

void CScopedCloudSettings::Change(const std::function<void(ProgramSettings&)>& change)
{
    ProgramSettings settings = *GetProgramSettings();
    change(settings);
    SetProgramSettings(std::move(settings));
}

CloudServerTest::CloudServerTest(bool accountStore, ServiceFiles files) : server("server", accountStore, files)
{
    CSessionState::GetInstance().SetCookie({});
    CSessionState::GetInstance().sessionToken.Set({});
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    m_savedLastSync = prefs->GetPasswordTime(true);
    m_savedPasswordChanged = prefs->GetKey39();
    m_savedFullSyncPending = prefs->GetFullSyncPending();
    m_savedOfflineMode = prefs->GetOfflineMode();
    // A time of another server's clock would hide this one's changes.
    prefs->SetPasswordTime(true, 0);
    prefs->SetKey39(0);
    prefs->SetFullSyncPending(0);
    // The fixture vault leaves the program offline, where every sign-in ends
    // before it reaches the server.
    prefs->SetOfflineMode(0);
}

CloudServerTest::~CloudServerTest()
{
    CSessionState::GetInstance().SetCookie({});
    CSessionState::GetInstance().sessionToken.Set({});
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetPasswordTime(true, m_savedLastSync);
    prefs->SetKey39(m_savedPasswordChanged);
    prefs->SetFullSyncPending(m_savedFullSyncPending);
    prefs->SetOfflineMode(m_savedOfflineMode);
}

std::string DecodeBase64(const std::string& text)
{
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (length < 0)
        throw std::runtime_error("bad Base64");
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    bytes.resize(std::size_t(length) - padding);
    return bytes;
}

std::string RunServerScript(const std::string& script, const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<std::string> command = {Python3(), (kServerFolder / script).string()};
    command.insert(command.end(), args.begin(), args.end());
    const pid_t pid = Spawn(command, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    if (pid < 0 || WaitFor(pid) != 0)
        throw std::runtime_error("script failed: " + script);
    return output;
}
