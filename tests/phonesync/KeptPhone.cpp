#include "phonesync/KeptPhone.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "items/UserBytes.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/TestPhone.h"
#include "support/Hex.h"
#include "support/LoopbackPhone.h"

namespace fs = std::filesystem;

CKeptPhone::CKeptPhone(const fs::path& home, Kind kind, const std::vector<std::uint8_t>& checkValue)
    : m_home(home), m_kind(kind)
{
    fs::create_directories(m_home);
    PhoneDbSpec spec;
    spec.android = IsAndroid();
    spec.deletedWithTime = true;
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob(checkValue), nullptr, 1.5, "a", "b"});
    MakePhoneDb(Db(), spec);
}

bool CKeptPhone::Sync(CPhoneSessionController& controller, std::string* transcript)
{
    const fs::path scriptPath = m_home.parent_path() / (m_home.filename().string() + "-" + std::to_string(++m_runs) +
                                                        ".json");
    const Json script = {{"platform", IsAndroid() ? "android" : "iphone"},
                         {"version", "8.3.2"},
                         {"home", m_home.string()},
                         {"own_uids", m_kind == AndroidOwnUids},
                         {"icons", Json::array()}};
    std::ofstream(scriptPath) << script.dump();
    std::uint16_t port = 0;
    const int listener = ListenOnLoopback(port);
    if (listener < 0)
        return false;
    std::string said;
    std::thread phone([&] { said = CTestPhone("session " + std::to_string(port) + " " + scriptPath.string()).Transcript(); });
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    {
        CSyncSession session("127.0.0.1");
        session.SetSocket(connection);
        SetThreadSyncLimits({std::chrono::milliseconds(20000), std::chrono::milliseconds(300000)});
        controller.HandleConnection(session);
        ClearThreadSyncLimits();
    }
    ::close(connection);
    phone.join();
    if (transcript != nullptr)
        *transcript = said;
    return said.find("\nD EndConnection\n") != std::string::npos && said.find("\nD SyncFailed\n") == std::string::npos;
}

void CKeptPhone::MakeRecord(std::int32_t duid, const std::string& uidHex, const std::string& title, std::int32_t time,
                            const std::string& attachmentKey)
{
    RecordRow row;
    row.uid = uidHex;
    row.duid = duid;
    row.values[0] = title;
    row.modTime = time;
    row.attachmentName = attachmentKey.empty() ? "" : "scan.pdf";
    std::string values;
    for (const auto& value : row.ToJson()) {
        if (!values.empty())
            values += ", ";
        if (value.is_null())
            values += "NULL";
        else if (value.is_object())
            values += "X'" + value["blob"].get<std::string>() + "'";
        else if (value.is_string())
            values += "'" + value.get<std::string>() + "'";
        else
            values += value.dump();
    }
    std::string key;
    if (!attachmentKey.empty())
        key = " UPDATE RECORDSTABLE SET ATTKEY = X'" + ToHex(UserBytes::FromRawText(attachmentKey).Vector()) +
              "' WHERE UID = '" + uidHex + "';";
    Sqlite(Db(), "INSERT INTO RECORDSTABLE VALUES (" + values + ");" + key);
}

void CKeptPhone::Edit(std::int32_t duid, int field, const std::string& text, std::int32_t time)
{
    Sqlite(Db(), "UPDATE RECORDSTABLE SET VALUE" + std::to_string(field + 1) + " = X'" +
                     ToHex(UserBytes::FromRawText(text).Vector()) + "', MODTIME = " + std::to_string(time) +
                     " WHERE DUID = " + std::to_string(duid) + ";");
}

namespace {

std::string KeptPhoneText(const std::string& hex)
{
    const auto bytes = FromHex(hex);
    return UserBytes::FromCipherBytes(bytes.data(), bytes.size()).GetRaw();
}

} // namespace

std::vector<std::string> CKeptPhone::Titles() const
{
    std::istringstream rows(Sqlite(Db(), "SELECT DUID, hex(VALUE1) FROM RECORDSTABLE;"));
    std::vector<std::string> titles;
    for (std::string line; std::getline(rows, line);) {
        const auto bar = line.find('|');
        if (bar != std::string::npos)
            titles.push_back(line.substr(0, bar) + ":" + KeptPhoneText(line.substr(bar + 1)));
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::string CKeptPhone::Value(std::int32_t duid, int field) const
{
    const std::string hex = Sqlite(Db(), "SELECT hex(VALUE" + std::to_string(field + 1) +
                                             ") FROM RECORDSTABLE WHERE DUID = " + std::to_string(duid) + ";");
    return hex.empty() ? "-" : KeptPhoneText(hex);
}

std::string CKeptPhone::UidOf(std::int32_t duid) const
{
    return Sqlite(Db(), "SELECT UID FROM RECORDSTABLE WHERE DUID = " + std::to_string(duid) + ";");
}
