#include "phonesync/WP7SyncController.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "items/Blowfish.h"
#include "items/Bytes.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/Uid.h"
#include "phonesync/PhoneDb.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncSession.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/XmlDataBase.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/SecureMemory.h"
#include "platform/prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseMutex.h"
#include "storage/DatabaseObj.h"

namespace WP7Sync {

namespace {

constexpr char kDesktopVersion[] = "Tarnwickv6.2db9";
constexpr char kSendDatabase[] = "SendDatabase";
constexpr std::int32_t kDocumentVersion = 9;

void RemoveQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove(path, ignored);
}

// The phone's items leave the desktop lists and are destroyed on every way
// out of a merge.
class CPhoneItemsRelease {
public:
    CPhoneItemsRelease(CSyncController& controller, CSyncSession& session, PhoneSyncLists phone, PhoneSyncLists desktop)
        : m_controller(controller), m_session(session), m_phone(phone), m_desktop(desktop)
    {
    }
    ~CPhoneItemsRelease()
    {
        m_controller.ReleasePhoneItems(m_phone.categories, m_desktop.categories, m_session);
        m_controller.ReleasePhoneItems(m_phone.types, m_desktop.types, m_session);
        m_controller.ReleasePhoneItems(m_phone.records, m_desktop.records, m_session);
    }
    CPhoneItemsRelease(const CPhoneItemsRelease&) = delete;
    CPhoneItemsRelease& operator=(const CPhoneItemsRelease&) = delete;

private:
    CSyncController& m_controller;
    CSyncSession& m_session;
    PhoneSyncLists m_phone;
    PhoneSyncLists m_desktop;
};

} // namespace

WP7SyncHost MakeProgramWP7SyncHost(std::function<bool()> isLocked)
{
    WP7SyncHost host;
    host.isLocked = std::move(isLocked);
    host.currentDatabase = [] { return PeekCurrentDatabase(); };
    host.filesFolder = [] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); };
    return host;
}

CWP7SyncController::CWP7SyncController(WP7SyncHost host)
    : CSyncController(PhoneFamily::WindowsPhone), m_host(std::move(host))
{
}

CWP7SyncController::~CWP7SyncController() = default;

bool CWP7SyncController::IsLocked() const
{
    return m_host.isLocked && m_host.isLocked();
}

int CWP7SyncController::ResultCodeFor(std::int32_t state, int mode)
{
    switch (state) {
    case kSessionCompleted:
        return mode == kDeviceOverwritesDesktop ? kCodeSuccessPhoneWins : kCodeSuccess;
    case kSessionPasswordMismatch:
        return kCodePasswordMismatch;
    case kSessionReadFailed:
        return kCodeUnreadable;
    default:
        return kCodeAborted;
    }
}

void CWP7SyncController::HandleConnection(CSyncSession& session)
{
    m_transport =
        std::make_unique<CWP7Transport>(session.GetSocket(), ThreadSyncTimeouts(), SyncSocket::Ownership::Borrowed);
    m_phoneDuids.clear();
    if (session.GetState() != kSessionConnected) {
        EndSession(session);
        return;
    }
    session.AttachmentSets().ClearAll();
    if (!Handshake()) {
        LogPrintf("Phone sync with %s: the phone did not accept the desktop's version",
                  session.GetPeerAddress().c_str());
        m_transport.reset();
        // Nothing was done; the listener may drop the session.
        session.SetState(kSessionEnded);
        return;
    }
    (void)ReceiveAndMerge(session);
    EndSession(session);
}

bool CWP7SyncController::Handshake()
{
    if (!m_transport->SendText(kDesktopVersion))
        return false;
    if (m_transport->ReceiveText(3) != "OK") {
        m_transport->Close();
        return false;
    }
    return m_transport->SendText(kSendDatabase);
}

bool CWP7SyncController::ReceiveAndMerge(CSyncSession& session)
{
    Windows().NotifyOpened(session);
    Windows().NotifyState(&session, kSessionReceiving);
    const auto document = session.GetPhoneDbPath();
    const bool received = !document.empty() && m_transport->ReceiveFile(document, SyncFileKind::XmlDocument);
    if (IsLocked()) {
        LogPrintf("Phone sync with %s: the program is locked; the phone's data was not read",
                  session.GetPeerAddress().c_str());
        Windows().NotifyState(&session, kSessionAborted);
    } else if (!received) {
        LogPrintf("Phone sync with %s: the phone's document did not arrive", session.GetPeerAddress().c_str());
        Windows().NotifyState(&session, kSessionReadFailed);
    } else {
        ReadAndMerge(session);
    }
    return session.GetState() == kSessionCompleted;
}

void CWP7SyncController::ReadAndMerge(CSyncSession& session)
{
    try {
        CXMLDataBaseReader reader(session.GetPhoneDbPath(), session.PhoneItems());
        PhoneDbInfo info;
        if (reader.ReadDatabaseInfo(info) != 1) {
            Windows().NotifyState(&session, kSessionReadFailed);
            return;
        }
        if (info.version != kDocumentVersion) {
            LogPrintf("Phone sync with %s: the phone's document has version %d", session.GetPeerAddress().c_str(),
                      static_cast<int>(info.version));
            Windows().NotifyState(&session, kSessionDatabaseTooOld);
            return;
        }
        Windows().NotifyDeviceInfo(session);
        session.SetDeviceInfo(info.checkValue.data(), info.checkValue.size());
        SecureZero(info.checkValue.data(), info.checkValue.size());
        CheckPasswordAndMerge(session, reader);
    } catch (const std::exception& error) {
        LogPrintf("Phone sync with %s: the phone's document could not be read (%s)", session.GetPeerAddress().c_str(),
                  error.what());
        MarkUnreadable(session);
    } catch (...) {
        LogPrintf("Phone sync with %s: the phone's document could not be read", session.GetPeerAddress().c_str());
        MarkUnreadable(session);
    }
}

void CWP7SyncController::MarkUnreadable(CSyncSession& session)
{
    // Once the vault is being written, a failure is an abort, not a bad document.
    const auto state = session.GetState();
    if (state == kSessionReceiving || state == kSessionComparing)
        Windows().NotifyState(&session, kSessionReadFailed);
}

void CWP7SyncController::CheckPasswordAndMerge(CSyncSession& session, CXMLDataBaseReader& reader)
{
    const auto shared = m_host.currentDatabase ? m_host.currentDatabase() : nullptr;
    if (!shared) {
        LogPrintf("Phone sync with %s: no vault is open", session.GetPeerAddress().c_str());
        return;
    }
    // The main window writes each change to the file as it is made, so a copy
    // loaded now holds them all; the shared object is not saved from here.
    CDatabaseObj desktop(shared->GetPath());
    std::string loaded;
    {
        CDatabaseMutexScope mutex(desktop.GetPath());
        if (mutex.Held() && desktop.Load() == CDatabaseObj::kLoadOk && desktop.ReadDatabaseInfo())
            loaded = VaultFingerprint(desktop.GetPath());
    }
    if (loaded.empty()) {
        LogPrintf("Phone sync with %s: the vault could not be read", session.GetPeerAddress().c_str());
        return;
    }
    Windows().NotifySessionStarted(session);
    if (!session.HasFullCheckValue() || !desktop.MatchesKey(Bytes(session.GetCheckValue()))) {
        LogPrintf("Phone sync with %s: the phone's master password differs", session.GetPeerAddress().c_str());
        Windows().NotifyState(&session, kSessionPasswordMismatch);
        return;
    }
    std::unique_ptr<CBlowfish> cipher;
    {
        const CSecretText password = shared->GetPasswordText();
        if (password.Empty()) {
            LogPrintf("Phone sync with %s: the vault has no master password now", session.GetPeerAddress().c_str());
            return;
        }
        cipher = std::make_unique<CBlowfish>(password.View());
    }
    // Both copies of the key (the reader's, the writer's) and this one wipe
    // themselves when they go.
    reader.EnableCipher(*cipher);
    // A failure leaves the state of the step that failed, which the phone
    // hears as an abort.
    if (MergeLists(session, reader, desktop, *cipher, loaded))
        Windows().NotifyState(&session, kSessionCompleted);
}

bool CWP7SyncController::MergeLists(CSyncSession& session, CXMLDataBaseReader& reader, CDatabaseObj& desktop,
                                    const CBlowfish& cipher, const std::string& loadedFingerprint)
{
    CCategoryList phoneCategories;
    CTypesList phoneTypes;
    CRecordList phoneRecords;
    const PhoneSyncLists phone{phoneCategories, phoneTypes, phoneRecords};
    const PhoneSyncLists mine{desktop.GetCategoryList(), desktop.GetTypesList(), desktop.GetRecordList()};
    const int mode = GetWiFiSyncMode(session);
    const auto lock = desktop.Lock();
    const CPhoneItemsRelease release(*this, session, phone, mine);

    if (!reader.ReadCategories(phoneCategories) || !reader.ReadTypes(phoneTypes) ||
        !reader.ReadRecords(phoneRecords, phoneTypes, phoneCategories)) {
        LogPrintf("Phone sync with %s: the phone's items could not be stored", session.GetPeerAddress().c_str());
        Windows().NotifyState(&session, kSessionReadFailed);
        return false;
    }
    reader.OnPhoneCategories(phoneCategories);
    reader.OnPhoneTypes(phoneTypes);
    reader.OnPhoneRecords(phoneRecords);
    reader.OnDesktopCategories(mine.categories);
    reader.OnDesktopTypes(mine.types, mine.records);
    reader.OnDesktopRecords(mine.records);

    Windows().NotifyState(&session, kSessionComparing);
    // The merge may give a phone record a new DUID; the phone still names its
    // attachment file by the old one. Found again by UID: the merge may
    // destroy phone items.
    std::map<UID, std::int32_t> phoneDuids;
    for (const auto* item : phoneRecords.Items()) {
        if (!UidIsZero(item->GetUid()))
            phoneDuids.emplace(item->GetUid(), item->GetLocalId());
    }
    MergeAll(mine, phone, session);
    for (const CRecordList* list : {&phoneRecords, &mine.records}) {
        for (const auto* item : list->Items()) {
            const auto found = phoneDuids.find(item->GetUid());
            if (found != phoneDuids.end() && found->second != item->GetLocalId() && session.PhoneItems().Owns(item))
                m_phoneDuids[item->GetLocalId()] = found->second;
        }
    }

    Windows().NotifyState(&session, kSessionWritingDesktop);
    {
        // The copy holds the vault as it was read: saved over a change written
        // since (by the main window, or another phone's sync), it would lose it.
        CDatabaseMutexScope mutex(desktop.GetPath());
        if (!mutex.Held() || VaultFingerprint(desktop.GetPath()) != loadedFingerprint) {
            LogPrintf("Phone sync with %s: the vault changed during the merge; nothing was saved over it",
                      session.GetPeerAddress().c_str());
            return false;
        }
        if (!desktop.SaveAll()) {
            LogPrintf("Phone sync with %s: the merged vault could not be saved", session.GetPeerAddress().c_str());
            return false;
        }
    }
    if (mode == kDeviceOverwritesDesktop)
        return true;
    Windows().NotifyState(&session, kSessionWritingPhone);
    CXMLDataBaseWriter writer(session.GetPhoneDbPath(), &cipher);
    writer.WriteCategories(phoneCategories);
    writer.WriteTypes(phoneTypes);
    writer.WriteRecords(phoneRecords, phoneTypes, phoneCategories);
    if (const int error = writer.Save(); error != 0) {
        LogPrintf("Phone sync with %s: the document for the phone could not be written (%d)",
                  session.GetPeerAddress().c_str(), error);
        return false;
    }
    return true;
}

void CWP7SyncController::EndSession(CSyncSession& session)
{
    const std::int32_t state = session.GetState();
    const int mode = state == kSessionCompleted ? GetWiFiSyncMode(session) : kSynchronize;
    const int code = ResultCodeFor(state, mode);
    bool sent = m_transport && m_transport->SendCode(code);
    if (sent && code == kCodeSuccess)
        sent = m_transport->SendFile(session.GetDbPath());
    if (sent && (code == kCodeSuccess || code == kCodeSuccessPhoneWins) && !ExchangeAttachments(session)) {
        LogPrintf("Phone sync with %s: the attachment exchange broke off; the attachment folder was left as it was",
                  session.GetPeerAddress().c_str());
    }
    // The phone's data stays no longer than the session needs it.
    RemoveQuietly(session.GetDbPath());
    session.AttachmentSets().ClearAll();
    if (m_transport)
        m_transport->Close();
    m_transport.reset();
    m_phoneDuids.clear();
    // The vault was written: the program reads it again even when the phone
    // did not get everything back.
    Windows().NotifySessionEnded(session, state == kSessionCompleted);
    session.SetState(kSessionEnded);
}

bool CWP7SyncController::ExchangeAttachments(CSyncSession& session)
{
    auto& sets = session.AttachmentSets();
    const auto files = m_host.filesFolder ? m_host.filesFolder() : std::filesystem::path();
    m_transport->m_attachmentFolder = files;

    const auto outgoing = sets.OutgoingSnapshot();
    if (!m_transport->SendCount(static_cast<std::uint32_t>(outgoing.size())))
        return false;
    for (const auto duid : outgoing) {
        const auto name = AttachmentFileName(duid);
        // A file that cannot be opened goes as an empty one: the phone waits for it.
        if (!m_transport->SendName(name.string()) ||
            !m_transport->SendFile(files.empty() ? std::filesystem::path() : files / name))
            return false;
    }

    const auto incoming = sets.IncomingSnapshot();
    if (!m_transport->SendCount(static_cast<std::uint32_t>(incoming.size())))
        return false;
    const auto waiting = session.GetTempAttachmentsDir();
    if (!incoming.empty() && (waiting.empty() || CreateDirectoryPath(waiting, kPrivateFolderMode) != 0)) {
        LogPrintf("Phone sync with %s: no folder for the phone's attachments", session.GetPeerAddress().c_str());
        return false;
    }
    CAttachmentPlan plan;
    for (const auto duid : incoming) {
        const auto renamed = m_phoneDuids.find(duid);
        const auto phoneName = AttachmentFileName(renamed == m_phoneDuids.end() ? duid : renamed->second);
        const auto name = AttachmentFileName(duid);
        if (!m_transport->SendName(phoneName.string()) || !m_transport->SendText("OK") ||
            !m_transport->ReceiveFile(waiting / name, SyncFileKind::Attachment))
            return false;
        plan.Copy(waiting / name, files / name, true);
    }
    for (const auto duid : sets.DeletedSnapshot())
        plan.Delete(files / AttachmentFileName(duid));
    sets.ClearAll();
    if (files.empty()) {
        LogPrintf("Phone sync with %s: no attachment folder", session.GetPeerAddress().c_str());
        return false;
    }
    const auto result = plan.Apply();
    return result.failed == 0;
}

} // namespace WP7Sync
