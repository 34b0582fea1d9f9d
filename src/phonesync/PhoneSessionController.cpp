/*
 * Runs one phone's sync over a socket, from the greeting to the clean-up, for both phone families.
 * HandleConnection keeps everything of the session in one Run and goes through handshake,
 * ReceiveAndMerge, Finalize, EndSession and ReleaseAll in that order. The steps tell each other
 * the outcome through the session's state: a good merge leaves kSessionWritingPhone, without which
 * Finalize does nothing, and EndSession picks its closing words from the state it finds. The merge
 * works on a loaded copy of the vault, and Commit comes late, in ExchangeCustomIcons, so a session
 * that breaks off earlier leaves the desktop as it was.
 */
#include "phonesync/PhoneSessionController.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "phonesync/LeftOutFiles.h"
#include "phonesync/PhoneEditsMet.h"
#include "phonesync/PhoneFamilies.h"
#include "phonesync/PhoneNotesKey.h"
#include "phonesync/PhoneSessionRun.h"
#include "phonesync/SyncSettings.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseMutex.h"

namespace {

namespace fs = std::filesystem;

// The size asked for where the reply's text is compared or parsed; replies that are read just to
// keep in step mostly use kAck.
constexpr std::size_t kStep = 32;

// The pause that lets the progress window show a too old database.
constexpr auto kOldDatabasePause = std::chrono::milliseconds(3000);

// The steps of a merge's plan that change "Files"; copies for the app serve
// nothing, as the desktop sends "Files" itself. An app sends only the files it
// changed, so one that did not come leaves the desktop's file as it is.
void TakeStepsIntoFiles(const CAttachmentPlan& plan, const fs::path& filesFolder, CAttachmentPlan& into)
{
    // The folder is compared as a path text, not looked up on disk, so `filesFolder` must be spelt
    // as it was when the plan was made. With a trailing slash it would differ from the parent path
    // of its own files, and their steps would be dropped.
    for (const auto& step : plan.Steps()) {
        if (step.target.parent_path() != filesFolder)
            continue;
        if (step.action == AttachmentStep::Action::Delete)
            into.Delete(step.target);
        else
            into.Copy(step.source, step.target, false);
    }
    for (const auto& name : plan.PhonesFilesKept())
        into.KeepPhonesFile(name);
}

// The desktop files of records whose phone copy names another attachment
// key (or none): the desktop's file is not the phone record's.
void NoteOtherKeyFiles(const CRecordList& desktop, const CRecordList& phone, std::set<fs::path>& names)
{
    // Built once so that the phone's list needs a single pass. Records marked local-only are left
    // out, and if two records share a DUID the first one stands, as emplace does not replace.
    std::unordered_map<std::int32_t, const CRecord*> byDuid;
    for (const auto* item : desktop.Items()) {
        if (item != nullptr && !item->IsLocalOnly())
            byDuid.emplace(item->GetLocalId(), static_cast<const CRecord*>(item));
    }
    for (const auto* item : phone.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        // A null item and a DUID the desktop does not have both end at end(), so the one test
        // below covers them before found->second is touched.
        const auto found = record == nullptr ? byDuid.end() : byDuid.find(record->GetLocalId());
        if (found == byDuid.end() || !found->second->HasAttachment())
            continue;
        // The raw keys leave their holders just for this comparison, so both copies are wiped
        // before the next record. A phone record without an attachment has its name noted whatever
        // the keys say.
        std::string mine, theirs;
        found->second->GetAttachmentKey().GetRawInto(mine);
        record->GetAttachmentKey().GetRawInto(theirs);
        if (!record->HasAttachment() || mine != theirs)
            names.insert(AttachmentFileName(record->GetLocalId()));
        SecureClear(mine);
        SecureClear(theirs);
    }
}

} // namespace

const PhonePlatformTraits& IPhoneTraits()
{
    static const PhonePlatformTraits traits{};
    return traits;
}

// The flags choose branches in the session. With cancelsBeforeMerge, an app that stops early ends
// as cancelled; without it the state stays where it was and EndSession sends "SyncFailed" with its
// default code.
const PhonePlatformTraits& AndroidTraits()
{
    static const PhonePlatformTraits traits{.family = PhoneFamily::Android,
                                            .desktopVersion = "Tarnwickv8.3.2db9",
                                            .asksDatabaseAfterFailedHandshake = true,
                                            .pausesOnOldDatabase = false,
                                            .oldDatabaseCode = "00000005",
                                            .acknowledgesOncePerFile = true,
                                            .cancelsBeforeMerge = true};
    return traits;
}

// Reads the digits as one number and skips the dots: "8.3.2" gives 832, "8.3" gives 83, and
// "8.3.2db9" stops at the "d" and gives 832 too. Text that does not begin with a digit or a dot
// gives nullopt, and so does an empty reply. The results are not padded, so callers compare them
// knowing that 83 is older than 831.
std::optional<std::uint32_t> ParsePhoneVersion(std::string_view reply)
{
    std::uint32_t value = 0;
    int digits = 0;
    for (const char c : reply) {
        if (c == '.')
            continue;
        // Nine digits at most keep the value at 999999999 or less, which fits 32 bits without a
        // check for overflow.
        if (c < '0' || c > '9' || digits == 9)
            break;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

// Takes a DUID written either as signed or as unsigned, with spaces or tabs around it and one
// leading sign. "-5" and "4294967291" are the same 32 bits and both give -5; "12a", a lone "-" and
// an empty text give nullopt.
std::optional<std::int32_t> ParseLocalRecordDuid(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative || (!text.empty() && text.front() == '+'))
        text.remove_prefix(1);
    // Ten digits are enough for 4294967295, and they cannot overflow the 64-bit sum below. Leading
    // zeros count towards the ten.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    // Signed or unsigned, a DUID is 32 bits.
    if (value < std::int64_t(INT32_MIN) || value > std::int64_t(UINT32_MAX))
        return std::nullopt;
    // Going through the unsigned type folds the upper half onto the negative numbers: 4294967295
    // becomes -1, while a value that was negative already comes back unchanged.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

CPhoneSessionController::CPhoneSessionController(const PhonePlatformTraits& traits, std::function<bool()> isLocked)
    : CSyncController(traits.family), m_traits(traits), m_isLocked(std::move(isLocked))
{
}

CPhoneSessionController::~CPhoneSessionController() = default;

// An empty text stands for silence or a lost connection. `heard` stays set once something came,
// which lets HandleConnection tell a silent peer from one with the wrong version.
std::string CPhoneSessionController::Reply(Run& run, std::size_t size)
{
    std::string text = run.socket.ReceiveText(size);
    run.heard = run.heard || !text.empty();
    return text;
}

void CPhoneSessionController::Say(Run& run, std::string_view text)
{
    // A failed send shows as an empty reply at the next receive.
    (void)run.socket.SendText(text);
}

// ReceiveAndMerge, Finalize and EndSession read the result back with session.GetState(), so a step
// that fails without posting leaves the last state standing, and EndSession judges by that one.
void CPhoneSessionController::PostState(Run& run, std::int32_t state)
{
    Windows().NotifyState(&run.session, state);
}

// The reader and the writer of the phone's database both get their settings here, so they agree on
// the variant. The peer's flag is set by the handshake, which must have run before.
PhoneDbSettings CPhoneSessionController::DbSettings(Run& run) const
{
    return {m_traits.family == PhoneFamily::Android ? PhoneDbVariant::Android : PhoneDbVariant::iPhone,
            run.session.PeerFlags().key79};
}

void CPhoneSessionController::HandleConnection(CSyncSession& session)
{
    if (session.GetState() != kSessionConnected)
        return;
    Run run(session, m_traits);
    run.socket.SetKnownWords({"FileSend", "EndOfFiles", "SyncHasToStop", "SyncFinalize", "SendDesktopDatabase",
                              "SyncSuccess", "SendDesktopCustomIcons"});
    // Run lives on this call's stack. The methods that are handed a session instead of a Run find
    // it through m_run, so the pointer has to be cleared on both ways out of here.
    m_run = &run;
    if (m_traits.family == PhoneFamily::iPhone)
        session.AttachmentSets().ClearAll();
    bool agreed = false;
    {
        // A connection that says nothing must not keep the listener long.
        const CSyncDeadlineScope firstReply(ThreadSyncTimeouts().firstReply);
        // The short limit ends with this block; the long transfers that follow are not held to it.
        agreed = m_traits.family == PhoneFamily::Android ? AndroidVersionHandshake(run) : Handshake(run);
    }
    // No merge was begun, so this way out skips EndSession and ReleaseAll and does its own
    // closing: socket, state and m_run.
    if (!agreed) {
        if (run.heard)
            LogPrintf("Phone sync: the app's version is not one we sync with");
        else
            LogPrintf("Phone sync: the app said nothing; the connection is closed");
        if (m_traits.asksDatabaseAfterFailedHandshake)
            Say(run, "SendiPhoneDatabase");
        run.socket.Close();
        // Nothing began: the listener drops the session.
        session.SetState(kSessionEnded);
        m_run = nullptr;
        return;
    }
    (void)ReceiveAndMerge(session);
    // Called whatever ReceiveAndMerge returned: Finalize leaves at once unless the state is
    // kSessionWritingPhone, and EndSession still has to tell the app and remove the temporary
    // files.
    Finalize(run);
    EndSession(session);
    ReleaseAll(run);
    m_run = nullptr;
}

// Asks first, reads an acknowledgement, then sends the desktop's version. "OK" agrees with key79
// left off; otherwise the reply must parse to 832 or more, which turns key79 on. So "8.3.2" is
// accepted and "8.3", read as 83, is refused.
bool CPhoneSessionController::Handshake(Run& run)
{
    auto& flags = run.session.PeerFlags();
    // Cleared before the app answers, so that flags from an earlier handshake on this session
    // cannot carry over.
    flags = {};
    Say(run, "ReceiveDesktopVersion");
    (void)Reply(run, kStep);
    Say(run, m_traits.desktopVersion);
    const std::string reply = Reply(run, kStep);
    bool agreed = reply == "OK";
    if (!agreed) {
        const auto version = ParsePhoneVersion(reply);
        agreed = version && *version >= 832;
        flags.key79 = agreed;
    }
    // Shown on the settings page only; the session keeps its own.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetKey79(flags.key79 ? 1 : 0);
    return agreed;
}

bool CPhoneSessionController::AndroidVersionHandshake(Run& run)
{
    auto& flags = run.session.PeerFlags();
    flags = {};
    Say(run, m_traits.desktopVersion);
    const std::string reply = Reply(run, kStep);
    bool agreed = reply == "OK";
    if (!agreed) {
        const auto version = ParsePhoneVersion(reply);
        // The flags build up with the version: "8.3" (83) gets key79 alone, "8.3.1" (831) adds
        // key81, and "8.3.2" (832) or higher adds key82. A value between, such as 84, is refused.
        // Later steps exchange attachments with an Android app only under key82 and fetch its
        // icons only under key81.
        if (version && (*version == 83 || *version == 831 || *version >= 832)) {
            agreed = true;
            flags.key79 = true;
            flags.key81 = *version != 83;
            flags.key82 = *version >= 832;
        }
    }
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetKey79(flags.key79 ? 1 : 0);
    prefs->SetKey81(flags.key81 ? 1 : 0);
    prefs->SetKey82(flags.key82 ? 1 : 0);
    return agreed;
}

// Takes the phone's database, checks that it is usable, and hands over to CheckPasswordAndMerge.
// True means the merge is done and the phone's side is ready to send, which is read from the state
// because the inner step returns nothing. A session other than the running one is refused.
bool CPhoneSessionController::ReceiveAndMerge(CSyncSession& session)
{
    if (m_run == nullptr || &m_run->session != &session)
        return false;
    Run& run = *m_run;
    Windows().NotifyOpened(session);
    PostState(run, kSessionReceiving);

    const ReceiveResult received = ReceivePhoneDatabase(run);
    const fs::path dbPath = session.GetDbPath();
    std::error_code error;
    // The receive result alone is not enough: the file must be on disk as well. The overload with
    // an error code reports a failed look-up as "not there" instead of throwing.
    const bool arrived = !dbPath.empty() && fs::is_regular_file(dbPath, error);
    if (received == ReceiveResult::Failed || !arrived) {
        PostState(run, kSessionReadFailed);
        return false;
    }
    if (received == ReceiveResult::Stopped) {
        // The database is here but the app gave up before its list ended.
        if (m_traits.cancelsBeforeMerge)
            PostState(run, kSessionCancelled);
        return false;
    }
    // Asked after the transfer, which may take long, and before the database is opened. No state
    // is posted, so EndSession sends its default code.
    if (IsProgramLocked()) {
        LogPrintf("Phone sync: the program is locked; nothing is merged");
        return false;
    }

    CPhoneDbReader reader(dbPath, DbSettings(run), session.Registry());
    PhoneDbInfo info;
    if (!reader.Open() || reader.ReadDatabaseInfo(info) != 1) {
        LogPrintf("Phone sync: the app's database cannot be read: %s", reader.Error().c_str());
        PostState(run, kSessionReadFailed);
        return false;
    }
    if (info.version < 9) {
        PostState(run, kSessionDatabaseTooOld);
        if (m_traits.pausesOnOldDatabase)
            GetSleeper()->SleepFor(kOldDatabasePause);
        return false;
    }
    // Nothing is compared with a check value that is not whole.
    if (info.checkValue.size() < CSyncSession::kCheckValueSize) {
        LogPrintf("Phone sync: the app's database has no whole password check value");
        PostState(run, kSessionReadFailed);
        return false;
    }
    Windows().NotifyDeviceInfo(session);
    // Must come before CheckPasswordAndMerge, which tests this value against the vault's key.
    session.SetDeviceInfo(info.checkValue.data(), info.checkValue.size());
    const fs::path phoneFolder = GetCurrentDatabasePath().parent_path() / kPhoneRecordsFolderName;
    if (m_traits.family == PhoneFamily::Android) {
        run.recordIds.emplace(phoneFolder, info);
        session.SetKnownRecordIds(run.recordIds->Load());
    }
    // The notes files are found by what the database says of the phone, so they wait until `info`
    // is read. An empty `seenBefore` means that this phone has no notes here yet; the merge then
    // gets a null pointer in place of a map.
    run.seenFile.emplace(phoneFolder, info, m_traits.family);
    run.seenBefore = run.seenFile->Load();
    if (run.stop) {
        if (m_traits.cancelsBeforeMerge)
            PostState(run, kSessionCancelled);
        return false;
    }
    CheckPasswordAndMerge(run, reader);
    return session.GetState() == kSessionWritingPhone;
}

CPhoneSessionController::ReceiveResult CPhoneSessionController::ReceivePhoneDatabase(Run& run)
{
    Say(run, "SendiPhoneDatabase");
    (void)Reply(run, kAck);
    Say(run, "OK");
    const fs::path dbPath = run.session.GetPhoneDbPath();
    if (dbPath.empty())
        return ReceiveResult::Failed;
    return ReceiveFiles(run, dbPath.parent_path(), SyncFileKind::PhoneDatabase);
}

// Loads the vault, takes in the phone's files, checks the password, waits for its turn and merges.
// Until the turn is taken other syncs may go on; that is why the vault's fingerprint is kept from
// the first load and compared again afterwards. The returns that post nothing end as a failure in
// EndSession.
void CPhoneSessionController::CheckPasswordAndMerge(Run& run, CPhoneDbReader& reader)
{
    const fs::path vaultPath = GetCurrentDatabasePath();
    if (!LoadVaultCopy(vaultPath, run.vault, run.loadedFingerprint)) {
        LogPrintf("Phone sync: the vault could not be opened for the merge");
        return;
    }
    Windows().NotifySessionStarted(run.session);
    if (m_traits.cancelsBeforeMerge && run.stop) {
        PostState(run, kSessionCancelled);
        return;
    }
    if (ReceivePhoneAttachments(run) == ReceiveResult::Failed)
        return;
    if (run.stop) {
        if (m_traits.cancelsBeforeMerge)
            PostState(run, kSessionCancelled);
        return;
    }
    const auto& value = run.session.GetCheckValue();
    // A check value that is not complete counts as a wrong password, without asking the vault.
    if (!run.session.HasFullCheckValue() || !run.vault->MatchesKey(Bytes(value))) {
        PostState(run, kSessionPasswordMismatch);
        return;
    }
    // Only a phone that proved its password waits for the merge, and only so
    // long; from then on it has a bounded time to finish.
    const SyncTimeouts timeouts = ThreadSyncTimeouts();
    // The turn is kept in the Run, not in this method, so it lasts through Finalize and its commit
    // until ReleaseAll gives it back. Were it dropped here, another sync could commit between this
    // merge and its own commit.
    run.mergeTurn = CVaultMergeTurn::Take(timeouts.mergeWait);
    if (!run.mergeTurn.Held()) {
        LogPrintf("Phone sync: another phone's sync kept the vault too long; this one stops");
        return;
    }
    run.mergeDeadline.emplace(timeouts.mergeHold);
    // Another sync may have committed while this one waited.
    if (VaultFingerprint(vaultPath) != run.loadedFingerprint &&
        !LoadVaultCopy(vaultPath, run.vault, run.loadedFingerprint)) {
        LogPrintf("Phone sync: the vault could not be opened for the merge");
        return;
    }
    // This is where the state that lets Finalize work is posted; a merge that returned false
    // leaves an earlier state.
    if (MergeLists(run, reader))
        PostState(run, kSessionWritingPhone);
}

// Settles the session's mode, which the later steps read from run.mode. The app is told the mode
// even when an Android app without key82 exchanges no files. When the desktop overwrites the
// device nothing is asked for here, and Finalize names the mode instead.
CPhoneSessionController::ReceiveResult CPhoneSessionController::ReceivePhoneAttachments(Run& run)
{
    run.mode = GetWiFiSyncMode(run.session);
    const bool android = m_traits.family == PhoneFamily::Android;
    const bool files = !android || run.session.PeerFlags().key82;
    const fs::path inbox = run.session.GetTempAttachmentsDir();
    if (inbox.empty())
        return ReceiveResult::Failed;
    if (run.mode == kDeviceOverwritesDesktop) {
        Say(run, "SyncModeIphoneOverides");
        (void)Reply(run, kAck);
        if (!files)
            return ReceiveResult::Done;
        Say(run, "OK");
        const auto result = ReceiveFiles(run, inbox, SyncFileKind::Attachment);
        // A list that broke off or was stopped leaves this false, so part of the phone's files is
        // not taken for all of them.
        run.replaceFiles = result == ReceiveResult::Done;
        return result;
    }
    if (run.mode == kSynchronize) {
        Say(run, "SyncModeSynchronization");
        (void)Reply(run, kAck);
        if (!files)
            return ReceiveResult::Done;
        Say(run, "SendNewAndModifiedAttachments");
        const auto result = ReceiveFiles(run, inbox, SyncFileKind::Attachment);
        // After a complete list the app sends one more reply in this mode. It is read here, or the
        // next step would take it for its own answer.
        if (result == ReceiveResult::Done)
            (void)Reply(run, kAck);
        return result;
    }
    return ReceiveResult::Done;
}

// Reads the phone's lists, settles deletions and files for a two-way sync, merges, then writes the
// phone's database. The vault copy stays locked throughout. False may leave that copy half
// changed, which does no harm to the stored vault: the state is not kSessionWritingPhone, so
// Finalize never gets to Commit.
bool CPhoneSessionController::MergeLists(Run& run, CPhoneDbReader& reader)
{
    PostState(run, kSessionComparing);
    const int mode = run.mode;
    const bool android = m_traits.family == PhoneFamily::Android;
    auto& session = run.session;
    auto& owner = session.PhoneItems();
    CDatabaseObj& vault = *run.vault;
    auto lock = vault.Lock();
    CCategoryList& categories = vault.GetCategoryList();
    CTypesList& types = vault.GetTypesList();
    CRecordList& records = vault.GetRecordList();

    // The notes count in a two-way sync alone; in the other modes one side simply replaces the
    // other and the readers get null.
    const CPhoneSeenContent::Map* seen = mode == kSynchronize && run.seenBefore ? &*run.seenBefore : nullptr;
    // The order is needed: the records are read with the phone's types, which must be filled by
    // then. The first failure skips the rest.
    if (!reader.ReadCategories(run.phoneCategories, categories, owner, seen) ||
        !reader.ReadTypes(run.phoneTypes, types, owner, seen) ||
        !reader.ReadRecords(run.phoneRecords, run.phoneTypes, owner) ||
        (android && !reader.ReadLocalRecords(run.localRecords))) {
        LogPrintf("Phone sync: the app's lists cannot be read: %s", reader.Error().c_str());
        return false;
    }
    // The phone keeps its own records when its data replaces the desktop's.
    if (mode == kDeviceOverwritesDesktop) {
        if (android)
            run.idsAfter.emplace();
        // Taken from the list as read, before the merge can change it. In the other modes
        // WritePhoneDatabase fills the same two fields from what it wrote.
        for (const auto* item : run.phoneRecords.Items()) {
            run.givenDuids.push_back(item->GetLocalId());
            if (android)
                (*run.idsAfter)[item->GetLocalId()] = {item->GetUid(), true};
        }
    }
    const fs::path filesFolder = CAppPrefMgr::GetInstance()->GetFilesFolder();
    std::vector<UID> phoneChangesKept, categoriesKept, typesKept;
    if (mode == kSynchronize) {
        std::vector<std::int32_t> deletedAttachments, keptOverDeletion;
        // The records alive before the app's deletions are applied. Comparing with them later
        // counts the ones that went in this sync and leaves out those that were deleted already.
        std::vector<const CBaseItem*> live;
        for (const auto* item : records.Items()) {
            if (!item->IsDeleted())
                live.push_back(item);
        }
        const PhoneDeletionGuide guide{run.seenBefore ? &*run.seenBefore : nullptr, session.KnownRecordIds()};
        std::vector<UID> categoriesStayed, typesStayed;
        if (!reader.ApplyDeletedCategories(categories, records, guide, &categoriesStayed) ||
            !reader.ApplyDeletedTypes(types, records, guide, &typesStayed) ||
            !reader.ApplyDeletedRecords(records, deletedAttachments, &keptOverDeletion, guide)) {
            LogPrintf("Phone sync: the app's deletions cannot be read: %s", reader.Error().c_str());
            return false;
        }
        // Before a deletion here gives way: only two live copies count.
        // A star or a view newer on one side leaves the other side's edit.
        (void)KeepEditsUnderNewerStars(records, run.phoneRecords, guide.seen, guide.seen,
                                       PhoneUidsAreDesktops(m_traits.family));
        const EditsMet met =
            CountEditsMet(records, run.phoneRecords, guide.seen, guide.seen, PhoneUidsAreDesktops(m_traits.family));
        session.CountBothEdited(met.desktopKept, met.phoneKept);
        for (const auto duid : KeepPhoneChangesOverDeletions(records, run.phoneRecords, guide,
                                                             PhoneUidsAreDesktops(m_traits.family))) {
            LogPrintf("Phone sync: record %d, deleted here, was changed on the phone since; it stays", duid);
            // Kept by UID, as that is how the loop after MergeAll finds the records again to mark
            // them as not synced.
            phoneChangesKept.push_back(records.FindByDUID(duid)->GetUid());
        }
        session.CountPhoneChangesKeptOverDeletion(std::int32_t(phoneChangesKept.size()));
        categoriesKept = KeepPhoneChangesOverDeletions(categories, run.phoneCategories, 'c', guide.seen);
        typesKept = KeepPhoneChangesOverDeletions(types, run.phoneTypes, 't', guide.seen);
        session.CountPhoneItemChangesKeptOverDeletion(std::int32_t(categoriesKept.size() + typesKept.size()));
        // The app's deletions leave the list in the merge, uncounted there.
        for (const auto* item : live) {
            if (item->IsDeleted())
                session.CountDeleted();
        }
        for (const UID& uid : categoriesStayed)
            CountItemKeptOverPhoneDeletion(session, categories.FindByUID(uid), 'c', guide.seen);
        for (const UID& uid : typesStayed)
            CountItemKeptOverPhoneDeletion(session, types.FindByUID(uid), 't', guide.seen);
        for (const auto duid : keptOverDeletion) {
            LogPrintf("Phone sync: record %d, deleted on the phone, holds a change the phone never received; it "
                      "stays",
                      duid);
            CountKeptOverPhoneDeletion(session, records.FindByDUID(duid), guide.seen);
        }
        // A step in the plan, not a deletion on the spot: the desktop's files must stay whole
        // while the sync can still fail.
        for (const auto duid : deletedAttachments)
            run.plan.Delete(filesFolder / AttachmentFileName(duid));
        // A phone record may still name a category or type that is deleted in the vault; it loses
        // that link so that the merge does not bring it back. This has to follow
        // KeepPhoneChangesOverDeletions, since a category revived there is live again and its
        // records keep it. A UID the vault does not know, such as a category new on the phone, is
        // left alone.
        for (auto* item : run.phoneRecords.Items()) {
            auto* record = static_cast<CRecord*>(item);
            const auto* category = categories.FindByUID(record->GetCategoryUid());
            if (category != nullptr && category->IsDeleted())
                record->SetCategoryUid(UID{});
            const auto* type = types.FindByUID(record->GetTypeUid());
            if (type != nullptr && type->IsDeleted())
                record->SetTypeUid(UID{});
        }
        // The files are decided on the records as each side holds them, so a
        // phone record on a desktop record's DUID is told apart first.
        SeparateCollidingDuids(records, run.phoneRecords, session, session.GetAttachmentsDir(), m_traits.family);
        // An Android app without key82 was never asked for its files, so there is nothing to
        // decide on and the desktop's files stay as they are.
        if (!android || session.PeerFlags().key82) {
            const auto plan =
                android
                    ? CAndroidRecSync::ReconcileAttachmentFiles(records, run.phoneRecords, filesFolder,
                                                                session.GetAttachmentsDir())
                    : PlanTwoWayAttachmentFiles(records, run.phoneRecords, filesFolder, session.GetAttachmentsDir());
            TakeStepsIntoFiles(plan, filesFolder, run.plan);
        }
    }
    // Done before MergeAll, while each side still holds its own attachment keys; afterwards the
    // difference could no longer be seen.
    if (mode == kDeviceOverwritesDesktop)
        NoteOtherKeyFiles(records, run.phoneRecords, run.otherKeyFiles);
    // Filled before MergeAll so that these lists hold the vault's categories and types as they
    // stood then. WritePhoneDatabase gives them to the writer next to the merged phone lists.
    for (auto* item : categories.Items())
        run.categoryReference.AddItem(item);
    for (auto* item : types.Items())
        run.typeReference.AddItem(item);

    MergeAll({categories, types, records}, {run.phoneCategories, run.phoneTypes, run.phoneRecords}, session);
    // The deletion they outlived may have reached the cloud already: the
    // change goes there too.
    for (const auto& [list, kept] : {std::pair<CBaseList*, const std::vector<UID>*>{&records, &phoneChangesKept},
                                     {&categories, &categoriesKept}, {&types, &typesKept}})
        for (const UID& uid : *kept)
            if (auto* item = list->FindByUID(uid); item != nullptr && !item->IsDeleted())
                item->SetSynced(false);

    if (!android && mode != kDeviceOverwritesDesktop) {
        CiPhoneRecSync sync(session);
        const auto plan = sync.TransferAttachmentFiles(filesFolder, session.GetAttachmentsDir());
        // A two-way sync's files were decided before the merge, by key.
        if (mode != kSynchronize)
            TakeStepsIntoFiles(plan, filesFolder, run.plan);
    }
    PostState(run, kSessionWritingDesktop);
    if (mode != kDeviceOverwritesDesktop && !WritePhoneDatabase(run))
        return false;
    return true;
}

bool CPhoneSessionController::WritePhoneDatabase(Run& run)
{
    CPhoneDbWriter writer(run.session.GetPhoneDbPath(), DbSettings(run), run.session.Registry());
    // Each step runs only if the one before it succeeded, so Commit is not reached after a failed
    // write.
    const bool written = writer.IsReady() && writer.WriteCategories(run.phoneCategories, run.categoryReference) &&
                         writer.WriteTypes(run.phoneTypes, run.typeReference) &&
                         writer.WriteRecords(run.phoneRecords, run.phoneTypes) && writer.Commit();
    if (written) {
        run.idsAfter = writer.WrittenIds();
        for (const auto& entry : *run.idsAfter)
            run.givenDuids.push_back(entry.first);
    }
    if (!written)
        LogPrintf("Phone sync: the app's database could not be rewritten: %s", writer.Error().c_str());
    return written;
}

// Marks the phone's local-only records before the common merge sees them. A text that is no DUID
// is skipped, and one such as "4294967291" still finds the record with DUID -5. For a session that
// is not the running one, only the common merge is done.
void CPhoneSessionController::MergeRecords(CRecordList& desktop, CRecordList& phone, CSyncSession& session)
{
    // The app's local-only records stay out of the cloud on the desktop too.
    // The table's texts are numbers: compared as numbers, not as texts.
    if (m_run != nullptr && &m_run->session == &session && !m_run->localRecords.empty()) {
        std::unordered_set<std::int32_t> local;
        for (const auto& text : m_run->localRecords) {
            if (const auto duid = ParseLocalRecordDuid(text))
                local.insert(*duid);
        }
        for (auto* item : phone.Items()) {
            if (local.count(item->GetLocalId()) > 0)
                item->SetLocalOnly(true);
        }
    }
    CSyncController::MergeRecords(desktop, phone, session);
}

// Sends the merged data and waits for the app's confirmation. A return without a posted state
// leaves kSessionWritingPhone, which EndSession answers with "SyncFailed"; a stop asked for by the
// app is posted as cancelled instead and sends no failure.
void CPhoneSessionController::Finalize(Run& run)
{
    if (run.session.GetState() != kSessionWritingPhone)
        return;
    const bool android = m_traits.family == PhoneFamily::Android;
    const bool sendsFiles = !android || run.session.PeerFlags().key82;
    const fs::path filesFolder = CAppPrefMgr::GetInstance()->GetFilesFolder();
    // Posts nothing when the icons or the commit fail. A stop that comes while icons are sent
    // arrives after the commit, and the cancelled state then makes EndSession put the vault back.
    const auto finish = [&] {
        if (!ExchangeCustomIcons(run))
            return;
        PostState(run, run.stop ? kSessionCancelled : kSessionCompleted);
    };

    // The phone's data won, so no database or files go back; the app just has to confirm before
    // the desktop commits.
    if (run.mode == kDeviceOverwritesDesktop) {
        Say(run, "SyncFinalize");
        if (Reply(run, kStep) != "SyncSuccess")
            return;
        finish();
        return;
    }
    const bool twoWay = run.mode == kSynchronize;
    if (!twoWay) {
        Say(run, "SyncModeDesktopOverides");
        (void)Reply(run, kStep);
    }
    Say(run, "SyncFinalize");
    // An iPhone app in the one-way mode goes straight on to ask for the database. Reading an extra
    // reply there would swallow that request.
    if (twoWay || android) {
        (void)Reply(run, kAck);
        Say(run, "OK");
    }
    SendDesktopDatabase(run);
    // The two families take files at different points: an iPhone app here, before its
    // confirmation, and an Android app after it.
    if (!android && !run.stop && !run.sendFailed)
        SendFolder(run, filesFolder, SyncFileKind::Attachment);
    if (run.sendFailed)
        return;
    if (run.stop) {
        PostState(run, kSessionCancelled);
        return;
    }
    Say(run, "OK");
    // Anything but the app's confirmation (a lost connection too) is no success.
    if (Reply(run, kStep) != (twoWay ? "SyncFinalize" : "SyncSuccess"))
        return;
    if (android && sendsFiles) {
        SendFolder(run, filesFolder, SyncFileKind::Attachment);
        if (run.sendFailed)
            return;
        if (run.stop) {
            PostState(run, kSessionCancelled);
            return;
        }
    }
    finish();
}

// Answers "OK" to whatever the app says, but sends the file only on the expected request. Another
// reply sets neither `stop` nor `sendFailed`, so Finalize goes on and the app's confirmation
// decides.
void CPhoneSessionController::SendDesktopDatabase(Run& run)
{
    const std::string reply = Reply(run, kStep);
    Say(run, "OK");
    if (reply != "SendDesktopDatabase")
        return;
    (void)Reply(run, kAck);
    SendOneFile(run, run.session.GetDbPath());
    if (!run.stop && !run.sendFailed) {
        Say(run, "EndOfFiles");
        (void)Reply(run, kAck);
    }
}

// Announces the file and gives the app a chance to refuse. `stop` and `sendFailed` are kept apart
// because the first ends the session as cancelled and the second as failed.
void CPhoneSessionController::SendOneFile(Run& run, const fs::path& path)
{
    Say(run, "FileSend");
    if (Reply(run, kStep) == "SyncHasToStop") {
        run.stop = true;
        return;
    }
    if (!run.socket.SendFile(path)) {
        LogPrintf("Phone sync: a file could not be sent to the app");
        run.sendFailed = true;
    }
}

// Fetches the app's icons, commits, then sends the desktop's icons if asked. False makes the
// session fail. A stop while fetching returns true before the commit: Finalize then posts the
// cancellation, and EndSession has nothing to put back.
bool CPhoneSessionController::ExchangeCustomIcons(Run& run)
{
    const bool android = m_traits.family == PhoneFamily::Android;
    const bool fetch = run.mode != kDesktopOverwritesDevice && (!android || run.session.PeerFlags().key81);
    if (fetch) {
        const fs::path folder = run.session.GetPrivateFolder();
        if (folder.empty())
            return false;
        run.iconsInbox = folder / "Icons";
        Say(run, "SendiPhoneCustomIcons");
        const auto result = ReceiveFiles(run, run.iconsInbox, SyncFileKind::Icon);
        if (result == ReceiveResult::Failed)
            return false;
        if (result == ReceiveResult::Stopped)
            return true;
    }
    // Everything of the app is here: the one moment the desktop changes.
    if (!Commit(run))
        return false;
    if (run.mode == kDeviceOverwritesDesktop)
        return true;
    if (Reply(run, kStep) == "SendDesktopCustomIcons")
        SendFolder(run, CAppPrefMgr::GetInstance()->GetIconsFolder(), SyncFileKind::Icon);
    // Committed all the same: the vault and its files stay merged.
    return !run.sendFailed;
}

// Closes the session for good or bad: saves the notes or undoes the commit, tells the app, removes
// the temporary files and reports to the windows. The state is copied at the start, as the
// completed case posts a new one. A state with no case of its own, such as one left by a step that
// broke off, gets the code "00000005".
void CPhoneSessionController::EndSession(CSyncSession& session)
{
    if (m_run == nullptr || &m_run->session != &session)
        return;
    Run& run = *m_run;
    const std::int32_t state = session.GetState();
    const char* code = "00000005";
    bool fails = true;
    switch (state) {
    case kSessionReadFailed:
        code = "00000007";
        break;
    case kSessionPasswordMismatch:
        code = "00000001";
        break;
    case kSessionCompleted:
        fails = false;
        // The notes are written only for a completed session, since the next sync takes them as
        // what the phone really holds. The record list exists for Android alone, so the test fails
        // for an iPhone.
        if (run.recordIds && run.idsAfter)
            (void)run.recordIds->Save(*run.idsAfter);
        if (run.seenFile && run.seenAfter)
            (void)SavePhoneNotes(*run.seenFile, std::move(*run.seenAfter), run.seenKey);
        TellKeptOverPhoneDeletions(session.GetCounts());
        PostState(run, kSessionFinishing);
        break;
    case kSessionCancelled:
        fails = false;
        // Without a commit there is nothing to undo. If putting the vault back fails, the snapshot
        // is the last copy of the state before the sync, so it is marked to be kept.
        if (run.committed && !RestoreSnapshot(run)) {
            run.keepSnapshot = true;
            LogPrintf("Phone sync: the vault could not be put back after the app cancelled");
        } else if (run.committed) {
            run.keepSnapshot = false; // put back: nothing was replaced
        }
        break;
    case kSessionDatabaseTooOld:
        code = m_traits.oldDatabaseCode;
        break;
    default:
        break;
    }
    if (fails) {
        Say(run, "SyncFailed");
        (void)Reply(run, kAck);
        Say(run, code);
        (void)Reply(run, kAck);
    }
    // The removals take an error code, so a file that is gone or in use neither throws nor stops
    // the rest of the clean-up and the goodbye to the app.
    std::error_code ignored;
    if (!session.GetDbPath().empty())
        fs::remove(session.GetDbPath(), ignored);
    if (!session.GetAttachmentsDir().empty())
        fs::remove_all(session.GetAttachmentsDir(), ignored);
    if (!run.iconsInbox.empty())
        fs::remove_all(run.iconsInbox, ignored);
    // Must stay ahead of the next step, which deletes the session's backup folder with all it
    // holds.
    if (run.keepSnapshot)
        (void)KeepSnapshot(run);
    if (!session.GetBackupDir().empty())
        fs::remove_all(session.GetBackupDir(), ignored);
    Say(run, "EndConnection");
    (void)Reply(run, kAck);
    run.socket.Close();
    // Needs the records, so it comes before ReleaseAll empties the lists. If the vault was never
    // loaded, the phone's own list serves.
    ReportLeftOutAttachments(session.GetPeerAddress(), run.leftOut,
                             run.vault ? run.vault->GetRecordList() : run.phoneRecords);
    // kSessionFinishing is posted only in the completed case, so a cancelled session does not
    // count as a success. Counts of a merge that was not committed are cleared, as those changes
    // did not reach the vault.
    const bool success = session.GetState() == kSessionFinishing;
    if (!run.committed)
        session.ClearCounts();
    // The order differs by family: a window told of an Android session's end already finds it in
    // the ended state, while for an iPhone the last state can still be read during the call.
    if (m_traits.family == PhoneFamily::Android) {
        session.SetState(kSessionEnded);
        Windows().NotifySessionEnded(session, success);
    } else {
        Windows().NotifySessionEnded(session, success);
        session.SetState(kSessionEnded);
    }
    // Only an ended session may be handed to another connection: one without
    // a socket but still finishing would be taken by it.
    session.SetSocket(-1);
}

// Lets go of what the session held, in an order that matters. The phone's lists are released
// against the vault's, so the vault must still be loaded and locked; empty lists stand in when it
// never was.
void CPhoneSessionController::ReleaseAll(Run& run)
{
    CCategoryList noCategories;
    CTypesList noTypes;
    CRecordList noRecords;
    std::unique_lock<std::recursive_mutex> lock;
    if (run.vault)
        lock = run.vault->Lock();
    ReleasePhoneItems(run.phoneCategories,
                      run.vault ? static_cast<CBaseList&>(run.vault->GetCategoryList()) : noCategories, run.session);
    ReleasePhoneItems(run.phoneTypes, run.vault ? static_cast<CBaseList&>(run.vault->GetTypesList()) : noTypes,
                      run.session);
    ReleasePhoneItems(run.phoneRecords, run.vault ? static_cast<CBaseList&>(run.vault->GetRecordList()) : noRecords,
                      run.session);
    run.localRecords.clear();
    run.categoryReference.RemoveAll();
    run.typeReference.RemoveAll();
    // The lock object lives until the method ends, so it is let go by hand before the vault it
    // came from is destroyed.
    if (lock.owns_lock())
        lock.unlock();
    run.vault.reset();
    run.mergeDeadline.reset();
    // Given back last, when the vault copy is gone, so that a waiting phone starts its merge after
    // this one has finished with everything.
    run.mergeTurn.Release();
}
