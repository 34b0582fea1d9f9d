#include "phonesync/WP7SyncController.h"

#include <exception>
#include <initializer_list>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "items/Blowfish.h"
#include "items/Bytes.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/Uid.h"
#include "items/UserBytes.h"
#include "phonesync/AttachmentPlan.h"
#include "phonesync/LeftOutFiles.h"
#include "phonesync/PhoneDb.h"
#include "phonesync/PhoneEditsMet.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneNotesKey.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncSession.h"
#include "phonesync/WP7AttachmentKeys.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/VaultMergeTurn.h"
#include "phonesync/XmlDataBase.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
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

void RemoveTree(const std::filesystem::path& path)
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

} // namespace

// The private vault with the phone's lists merged into it, the vault's merge
// turn and the deadline it runs under. Going, it takes the phone's items out
// of the vault's lists and destroys them.
struct CWP7SyncController::PendingMerge {
    PendingMerge(CSyncController& controller, CSyncSession& session) : m_controller(controller), m_session(session)
    {
    }
    ~PendingMerge()
    {
        std::unique_lock<std::recursive_mutex> lock;
        CCategoryList noCategories;
        CTypesList noTypes;
        CRecordList noRecords;
        if (vault)
            lock = vault->Lock();
        m_controller.ReleasePhoneItems(categories, vault ? vault->GetCategoryList() : noCategories, m_session);
        m_controller.ReleasePhoneItems(types, vault ? vault->GetTypesList() : noTypes, m_session);
        m_controller.ReleasePhoneItems(records, vault ? vault->GetRecordList() : noRecords, m_session);
    }
    PendingMerge(const PendingMerge&) = delete;
    PendingMerge& operator=(const PendingMerge&) = delete;

    std::unique_ptr<CDatabaseObj> vault;
    // The vault file as `vault` was read from it.
    std::string loadedFingerprint;
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    CVaultMergeTurn turn;
    std::optional<CSyncDeadlineScope> deadline;

private:
    CSyncController& m_controller;
    CSyncSession& m_session;
};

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
    bool agreed = false;
    bool heard = false;
    {
        // A connection that says nothing must not keep the listener long.
        const CSyncDeadlineScope firstReply(ThreadSyncTimeouts().firstReply);
        agreed = Handshake(heard);
    }
    if (!agreed) {
        if (heard)
            LogPrintf("Phone sync with %s: the phone did not accept the desktop's version",
                      session.GetPeerAddress().c_str());
        else
            LogPrintf("Phone sync with %s: the phone said nothing; the connection is closed",
                      session.GetPeerAddress().c_str());
        m_transport.reset();
        // Nothing was done; the listener may drop the session.
        session.SetState(kSessionEnded);
        return;
    }
    (void)ReceiveAndMerge(session);
    EndSession(session);
}

bool CWP7SyncController::Handshake(bool& heard)
{
    heard = false;
    if (!m_transport->SendText(kDesktopVersion))
        return false;
    const std::string reply = m_transport->ReceiveText(3);
    heard = !reply.empty();
    if (reply != "OK") {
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
        // Its notes are named by what its document says of itself.
        if (const auto shared = m_host.currentDatabase ? m_host.currentDatabase() : nullptr) {
            const auto folder = shared->GetPath().parent_path() / kPhoneRecordsFolderName;
            m_seenFile.emplace(folder, info, PhoneFamily::WindowsPhone);
            m_heldFile.emplace(folder, info, PhoneFamily::WindowsPhone, ".held");
        }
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
    auto merge = std::make_unique<PendingMerge>(*this, session);
    const std::filesystem::path vaultPath = shared->GetPath();
    if (!LoadVaultCopy(vaultPath, merge->vault, merge->loadedFingerprint)) {
        LogPrintf("Phone sync with %s: the vault could not be read", session.GetPeerAddress().c_str());
        return;
    }
    Windows().NotifySessionStarted(session);
    if (!session.HasFullCheckValue() || !merge->vault->MatchesKey(Bytes(session.GetCheckValue()))) {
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
    // Only a phone that proved its password waits for the merge, and only so
    // long; from then on it has a bounded time to finish.
    const SyncTimeouts timeouts = ThreadSyncTimeouts();
    merge->turn = CVaultMergeTurn::Take(timeouts.mergeWait);
    if (!merge->turn.Held()) {
        LogPrintf("Phone sync with %s: another phone's sync kept the vault too long; this one stops",
                  session.GetPeerAddress().c_str());
        return;
    }
    merge->deadline.emplace(timeouts.mergeHold);
    // Another sync may have saved the vault while this one waited.
    if (VaultFingerprint(vaultPath) != merge->loadedFingerprint &&
        !LoadVaultCopy(vaultPath, merge->vault, merge->loadedFingerprint)) {
        LogPrintf("Phone sync with %s: the vault could not be read", session.GetPeerAddress().c_str());
        return;
    }
    // Both copies of the key (the reader's, the writer's) and this one wipe
    // themselves when they go.
    reader.EnableCipher(*cipher);
    // A failure leaves the state of the step that failed, which the phone
    // hears as an abort.
    if (MergeLists(session, reader, *merge, *cipher))
        m_pending = std::move(merge);
}

bool CWP7SyncController::MergeLists(CSyncSession& session, CXMLDataBaseReader& reader, PendingMerge& merge,
                                    const CBlowfish& cipher)
{
    CCategoryList& phoneCategories = merge.categories;
    CTypesList& phoneTypes = merge.types;
    CRecordList& phoneRecords = merge.records;
    CDatabaseObj& desktop = *merge.vault;
    const PhoneSyncLists phone{phoneCategories, phoneTypes, phoneRecords};
    const PhoneSyncLists mine{desktop.GetCategoryList(), desktop.GetTypesList(), desktop.GetRecordList()};
    const int mode = GetWiFiSyncMode(session);
    const auto lock = desktop.Lock();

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
    // What the phone's document cannot carry: the star and the time a record
    // was added. A desktop record keeps its own when the phone's copy wins.
    struct DesktopOnly {
        UID uid;
        bool favorite = false;
        std::int32_t added = 0;
    };
    std::map<std::int32_t, DesktopOnly> desktopOnly;
    ToldPhone telling{session.GetPeerAddress(), session.GetCheckValue(), {}, {}};
    for (const auto* item : mine.records.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        desktopOnly[record->GetLocalId()] = {record->GetUid(), record->IsFavorite(), record->GetAddedTime()};
        if (!record->IsDeleted() && !record->IsLocalOnly())
            telling.gone[record->GetLocalId()] = {record->GetUid(), SeenDigest(*record)};
    }
    if (mode == kSynchronize) {
        ApplyWhatThePhoneWasTold(session, mine.records, phoneRecords);
        // Told apart before the keys are noted, so that each stays with its record.
        SeparateCollidingDuids(mine.records, phoneRecords, session, {}, PhoneFamily::WindowsPhone);
        KeepChangesOverDeletions(session, mine, phone);
    }
    const KeysBefore desktopKeys = AttachmentKeysByDuid(mine.records);
    const KeysBefore phoneKeys = AttachmentKeysByDuid(phoneRecords);
    MergeAll(mine, phone, session);
    // The deletion they outlived may have reached the cloud: so does the change.
    for (const UID& uid : m_changesKept)
        for (CBaseList* list : std::initializer_list<CBaseList*>{&mine.records, &mine.categories, &mine.types})
            if (auto* item = list->FindByUID(uid); item != nullptr && !item->IsDeleted())
                item->SetSynced(false);
    if (mode != kDesktopOverwritesDevice)
        DecideFilesByKey(session, mine.records, desktopKeys, phoneKeys, mode == kSynchronize);
    for (auto* item : mine.records.Items()) {
        auto* record = static_cast<CRecord*>(item);
        const auto found = desktopOnly.find(record->GetLocalId());
        if (found != desktopOnly.end() && found->second.uid == record->GetUid()) {
            record->SetFavorite(found->second.favorite);
            if (record->GetAddedTime() == 0)
                record->SetAddedTime(found->second.added);
        }
        // Saved without one, a record would get a new one at every load.
        if (record->GetAddedTime() == 0)
            record->DeriveAddedTime();
    }
    for (const CRecordList* list : {&phoneRecords, &mine.records}) {
        for (const auto* item : list->Items()) {
            const auto found = phoneDuids.find(item->GetUid());
            if (found != phoneDuids.end() && found->second != item->GetLocalId() && session.PhoneItems().Owns(item))
                m_phoneDuids[item->GetLocalId()] = found->second;
        }
    }

    // The vault itself is saved once the phone's files are in.
    Windows().NotifyState(&session, kSessionWritingDesktop);
    if (mode != kDeviceOverwritesDesktop) {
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
    }
    // The phone's items as it will send them back: what tells its changes.
    // Taken with the key its digests are under, as the other notes are, so a
    // new password before the save cannot leave them under the old one.
    std::optional<CPhoneSeenContent::Map> document;
    auto taken = TakePhoneNotes([&] {
        document = SeenContentOfDocument(session.GetPhoneDbPath(), cipher);
        return document.value_or(CPhoneSeenContent::Map{});
    });
    m_heldAfter.reset();
    m_heldKey.reset();
    if (taken && document) {
        m_heldAfter = std::move(taken->first);
        m_heldKey = std::move(taken->second);
    }
    if (mode == kSynchronize) {
        for (const auto* item : phoneRecords.Items()) {
            if (!item->IsDeleted()) {
                telling.sent.insert(item->GetLocalId());
                telling.gone.erase(item->GetLocalId());
            }
        }
        m_telling = std::move(telling);
    }
    return true;
}

void CWP7SyncController::EndSession(CSyncSession& session)
{
    const char* peer = session.GetPeerAddress().c_str();
    // A vault written since the merge's load is not saved over: the phone
    // hears of it before it takes anything.
    if (m_pending && VaultFingerprint(m_pending->vault->GetPath()) != m_pending->loadedFingerprint) {
        LogPrintf("Phone sync with %s: the vault changed during the merge; nothing was saved over it", peer);
        m_pending.reset();
    }
    const bool merged = m_pending != nullptr;
    const int mode = GetWiFiSyncMode(session);
    const int code = ResultCodeFor(merged ? kSessionCompleted : session.GetState(), mode);
    const bool codeSent = m_transport && m_transport->SendCode(code);
    bool sent = codeSent;
    if (sent && code == kCodeSuccess)
        sent = m_transport->SendFile(session.GetDbPath());
    bool completed = false;
    if (merged) {
        CAttachmentPlan plan;
        if (!sent || !ExchangeAttachments(session, plan)) {
            LogPrintf("Phone sync with %s: the sync broke off before every file had come; nothing of it was saved, "
                      "and the next sync asks for the files again",
                      peer);
        } else if (Commit(session, plan)) {
            completed = true;
            NoteWhatThePhoneHolds();
            TellKeptOverPhoneDeletions(session.GetCounts());
            Windows().NotifyState(&session, kSessionCompleted);
        }
        ReportLeftOutAttachments(session.GetPeerAddress(), m_leftOut, m_pending->vault->GetRecordList());
    }
    m_leftOut.clear();
    // Heard the success code, the phone may keep the document though nothing
    // was saved; a failure before it leaves what an earlier sync told.
    // What the phone lacks: as this sync left it when it completed, else the
    // files it announced empty join what was known.
    if (completed) {
        m_lacks = {session.GetPeerAddress(), session.GetCheckValue(), m_lacking};
    } else if (!m_lackingLearnt.empty()) {
        if (m_lacks.peer != session.GetPeerAddress() || m_lacks.checkValue != session.GetCheckValue())
            m_lacks = {session.GetPeerAddress(), session.GetCheckValue(), {}};
        m_lacks.duids.insert(m_lackingLearnt.begin(), m_lackingLearnt.end());
    }
    m_lacking.clear();
    m_lackingLearnt.clear();
    m_staleFiles.clear();
    if (completed)
        m_told.reset();
    else if (codeSent && code == kCodeSuccess && m_telling)
        m_told = std::move(m_telling);
    m_telling.reset();
    // The phone's data stays no longer than the session needs it.
    RemoveQuietly(session.GetDbPath());
    session.AttachmentSets().ClearAll();
    if (m_transport)
        m_transport->Close();
    m_transport.reset();
    m_phoneDuids.clear();
    m_pending.reset();
    m_seenFile.reset();
    m_seenBefore.reset();
    m_heldFile.reset();
    m_heldBefore.reset();
    m_heldAfter.reset();
    m_heldKey.reset();
    m_changesKept.clear();
    if (!completed)
        session.ClearCounts();
    Windows().NotifySessionEnded(session, completed);
    session.SetState(kSessionEnded);
}

bool CWP7SyncController::ExchangeAttachments(CSyncSession& session, CAttachmentPlan& plan)
{
    auto& sets = session.AttachmentSets();
    const auto files = m_host.filesFolder ? m_host.filesFolder() : std::filesystem::path();
    m_transport->m_attachmentFolder = files;

    // An empty or missing file is no attachment: it does not go.
    std::vector<std::int32_t> outgoing;
    for (const auto duid : sets.OutgoingSnapshot()) {
        if (!files.empty() && IsTooLargeForPhones(files / AttachmentFileName(duid))) {
            m_leftOut.push_back(duid);
            continue;
        }
        if (files.empty() || HoldsBytes(files / AttachmentFileName(duid)))
            outgoing.push_back(duid);
    }
    if (!m_transport->SendCount(static_cast<std::uint32_t>(outgoing.size())))
        return false;
    for (const auto duid : outgoing) {
        m_lacking.erase(duid);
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
    for (const auto duid : incoming) {
        const auto renamed = m_phoneDuids.find(duid);
        const auto phoneName = AttachmentFileName(renamed == m_phoneDuids.end() ? duid : renamed->second);
        const auto name = AttachmentFileName(duid);
        if (!m_transport->SendName(phoneName.string()) || !m_transport->SendText("OK") ||
            !m_transport->ReceiveFile(waiting / name, SyncFileKind::Attachment))
            return false;
        if (m_transport->LastFileLeftOut()) {
            // The vault keeps what it had for that record.
            m_leftOut.push_back(duid);
            continue;
        }
        if (HoldsBytes(waiting / name)) {
            m_lacking.erase(duid);
        } else {
            m_lacking.insert(duid);
            m_lackingLearnt.insert(duid);
        }
        plan.Copy(waiting / name, files / name, true);
    }
    // Before anything comes in: a file of another key is no file of its record.
    std::vector<AttachmentStep> steps;
    for (const auto duid : m_staleFiles)
        steps.push_back({AttachmentStep::Action::Delete, {}, files / AttachmentFileName(duid), false});
    if (!steps.empty()) {
        CAttachmentPlan ordered;
        for (const auto& step : steps)
            ordered.Delete(step.target);
        for (const auto& step : plan.Steps())
            step.action == AttachmentStep::Action::Delete ? ordered.Delete(step.target)
                                                          : ordered.Copy(step.source, step.target, step.required);
        plan = std::move(ordered);
    }
    for (const auto duid : sets.DeletedSnapshot())
        plan.Delete(files / AttachmentFileName(duid));
    sets.ClearAll();
    if (files.empty()) {
        LogPrintf("Phone sync with %s: no attachment folder", session.GetPeerAddress().c_str());
        return false;
    }
    return true;
}

bool CWP7SyncController::Commit(CSyncSession& session, const CAttachmentPlan& plan)
{
    // What the phone's data replaces stays at hand: its folder is copied
    // before the vault is taken, so that no window write waits for the copy.
    std::filesystem::path snapshot;
    if (GetWiFiSyncMode(session) == kDeviceOverwritesDesktop) {
        const auto files = m_host.filesFolder ? m_host.filesFolder() : std::filesystem::path();
        snapshot = session.MakeBackupDir();
        if (snapshot.empty() || !TakeFolderSnapshot(snapshot, files, {})) {
            LogPrintf("Phone sync with %s: no copy of the files could be taken; nothing was saved",
                      session.GetPeerAddress().c_str());
            RemoveTree(snapshot);
            return false;
        }
    }
    bool done = false;
    ChangeProgramVaultFile(m_host.currentDatabase ? m_host.currentDatabase() : nullptr, m_pending->vault->GetPath(),
                           [&] { return done = CommitLocked(session, plan, snapshot); });
    if (!done && !snapshot.empty())
        RemoveTree(snapshot);
    return done;
}

bool CWP7SyncController::CommitLocked(CSyncSession& session, const CAttachmentPlan& plan,
                                      const std::filesystem::path& snapshot)
{
    const char* peer = session.GetPeerAddress().c_str();
    CDatabaseObj& vault = *m_pending->vault;
    const auto undo = session.GetPrivateFolder();
    if (undo.empty())
        return false;
    CDatabaseMutexScope mutex(vault.GetPath());
    if (!mutex.Held() || VaultFingerprint(vault.GetPath()) != m_pending->loadedFingerprint) {
        LogPrintf("Phone sync with %s: the vault changed during the sync; nothing was saved over it", peer);
        return false;
    }
    // What the phone's data replaces stays at hand, as it was.
    const bool phoneWins = GetWiFiSyncMode(session) == kDeviceOverwritesDesktop;
    const auto files = m_host.filesFolder ? m_host.filesFolder() : std::filesystem::path();
    if (phoneWins && !TakeVaultFileSnapshot(snapshot, vault.GetPath())) {
        LogPrintf("Phone sync with %s: no copy of the vault could be taken; nothing was saved", peer);
        return false;
    }
    // The files the plan replaces or deletes, kept aside to be put back.
    CFilesPutAside aside(undo / "FilesBefore");
    bool keptAside = true;
    for (const auto& step : plan.Steps())
        keptAside = keptAside && aside.Keep(step.target);
    if (!keptAside) {
        LogPrintf("Phone sync with %s: the attachment folder could not be copied aside; nothing was saved", peer);
        RemoveTree(snapshot);
        return false;
    }
    // A local record that made way for a phone record takes its file along
    // before the phone's file of that number comes in.
    if (!MoveRenumberedLocalFiles(session, files, &aside) || !plan.MissingSources().empty() ||
        plan.Apply().failed != 0) {
        LogPrintf("Phone sync with %s: the phone's files could not be moved in; nothing was saved", peer);
        if (!aside.PutBack())
            LogPrintf("Phone sync with %s: the attachment folder could not be put back whole", peer);
        RemoveTree(snapshot);
        return false;
    }
    if (!vault.SaveAll()) {
        LogPrintf("Phone sync with %s: the merged vault could not be saved", peer);
        if (!aside.PutBack())
            LogPrintf("Phone sync with %s: the attachment folder could not be put back whole", peer);
        RemoveTree(snapshot);
        return false;
    }
    if (phoneWins && !KeepSnapshotAsBackup(snapshot))
        RemoveTree(snapshot);
    return true;
}

} // namespace WP7Sync
