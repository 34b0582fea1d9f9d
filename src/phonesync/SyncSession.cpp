/*
 * Holds the data of one phone sync and the shared list that finds sessions by peer address. The
 * list guards its vector with one mutex and hands out shared pointers, so a session taken off it
 * lives until its last holder lets go. A session's file paths all lie in one private folder, made
 * when first needed and deleted by the destructor, so they must not be used after the session is
 * gone.
 */
#include "phonesync/SyncSession.h"

#include <stdlib.h>

#include <algorithm>
#include <system_error>

#include "phonesync/SyncSettings.h"
#include "platform/FileLog.h"
#include "prefs/AppPrefMgr.h"

namespace {

std::atomic<int> g_nextSessionId{1};

} // namespace

CSyncSession::CSyncSession(std::string peerAddress) : m_id(g_nextSessionId++), m_peerAddress(std::move(peerAddress)) {}

CSyncSession::~CSyncSession()
{
    // An empty path means no folder was ever made. A failed removal is reported through the error
    // code, since an exception leaving a destructor would end the program.
    if (!m_privateFolder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_privateFolder, error);
        if (error)
            LogPrintf("Phone sync: the session folder could not be removed (%d)", error.value());
    }
}

void CSyncSession::SetDeviceInfo(const std::uint8_t* value, std::size_t size)
{
    if (value == nullptr)
        size = 0;
    // Of 64 bytes the first 40 stay; 16 bytes stay 16, and HasFullCheckValue() is then false.
    m_checkValue.assign(value, value + std::min(size, kCheckValueSize));
}

int CSyncSession::SyncMode()
{
    if (!m_mode)
        m_mode = CSyncSettings::GetInstance().GetWiFiSyncMode();
    return *m_mode;
}

std::filesystem::path CSyncSession::GetPrivateFolder()
{
    if (m_privateFolder.empty()) {
        const auto temp = CAppPrefMgr::GetInstance()->GetTempFolder();
        if (temp.empty())
            return {};
        // mkdtemp makes the folder 0700 under a name nobody can guess.
        std::string pattern = (temp / "phone-sync-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            LogPrintf("Phone sync: no session folder could be made (%d)", errno);
            return {};
        }
        // mkdtemp has replaced the X's in place, so the pattern now holds the real name. It is
        // stored only on success, so a later call tries again after a failure.
        m_privateFolder = pattern;
    }
    return m_privateFolder;
}

std::filesystem::path CSyncSession::BuildPath(std::filesystem::path& stored, const char* name)
{
    if (stored.empty()) {
        const auto folder = GetPrivateFolder();
        if (!folder.empty())
            stored = folder / name;
    }
    return stored;
}

std::filesystem::path CSyncSession::GetPhoneDbPath()
{
    return BuildPath(m_phoneDbPath, "TarnwickDataBase.db");
}

std::filesystem::path CSyncSession::GetTempAttachmentsDir()
{
    return BuildPath(m_attachmentsDir, "TempAttachments");
}

std::filesystem::path CSyncSession::MakeBackupDir()
{
    return BuildPath(m_backupDir, "TWKBackup");
}

CSyncSessionList& CSyncSessionList::GetInstance()
{
    static CSyncSessionList list;
    return list;
}

std::shared_ptr<CSyncSession> CSyncSessionList::Find(std::string_view peerAddress) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& session : m_sessions) {
        if (session->GetPeerAddress() == peerAddress)
            return session;
    }
    return nullptr;
}

void CSyncSessionList::Add(std::shared_ptr<CSyncSession> session)
{
    if (!session)
        return;
    std::lock_guard lock(m_mutex);
    m_sessions.push_back(std::move(session));
}

void CSyncSessionList::Remove(const CSyncSession& session)
{
    // Destroying a session can delete a whole folder tree, which would keep other threads waiting
    // for the list.
    std::vector<std::shared_ptr<CSyncSession>> removed; // destroyed after the lock is dropped
    const std::string address = session.GetPeerAddress();
    std::lock_guard lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if ((*it)->GetPeerAddress() == address) {
            removed.push_back(std::move(*it));
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<CSyncSession> CSyncSessionList::FindOrCreate(const std::string& peerAddress, int socket)
{
    // An ended session is let go after the lock.
    std::shared_ptr<CSyncSession> ended;
    std::lock_guard lock(m_mutex);
    for (auto& session : m_sessions) {
        // A socket of -1 marks a free session. If one session holds socket 7 and the same address
        // connects on 9, the first is skipped and a second is appended.
        if (session->GetPeerAddress() != peerAddress || session->GetSocket() != -1)
            continue;
        if (session->GetState() == kSessionEnded) {
            ended = std::move(session);
            session = std::make_shared<CSyncSession>(peerAddress);
        }
        // Set under the lock, so no other thread can be handed the same free session.
        session->SetSocket(socket);
        return session;
    }
    m_sessions.push_back(std::make_shared<CSyncSession>(peerAddress));
    m_sessions.back()->SetSocket(socket);
    return m_sessions.back();
}

std::size_t CSyncSessionList::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}
