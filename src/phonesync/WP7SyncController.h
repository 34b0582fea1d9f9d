#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "items/Uid.h"
#include "phonesync/PhoneSeenContent.h"
#include "phonesync/SyncController.h"

class CAttachmentPlan;
class CBlowfish;
class CDatabaseObj;
class CRecordList;
class CWP7Transport;

namespace WP7Sync {

class CXMLDataBaseReader;

// What a Windows Phone 7 session needs of the running program. Every function
// is called on the listener thread, so each must be safe to call from there.
struct WP7SyncHost {
    // True while the program is locked: a document that arrives then is not read.
    std::function<bool()> isLocked;
    // The vault the user unlocked: its file is merged, its master password
    // keys the session's cipher. Null when there is none.
    std::function<std::shared_ptr<CDatabaseObj>()> currentDatabase;
    // The vault's attachment folder ("Files").
    std::function<std::filesystem::path()> filesFolder;
};

// The program's own: the lock flag it is given, the current vault and the
// preferences' attachment folder.
WP7SyncHost MakeProgramWP7SyncHost(std::function<bool()> isLocked);

// One session with the Windows Phone 7 app: its XML document comes in, is
// merged into a private copy of the vault, and goes back rewritten with the
// attachment files after an 8-byte result code.
//
// The shared vault object is never saved from here: the main window writes
// every change row by row, so the private copy loaded under the database
// mutex already holds it; one written after that load keeps the copy from
// being saved over it. The session keys a cipher of its own from the
// master password and wipes it after; the process-wide password key holder is
// left alone. Attachment files from the phone wait in the session's folder
// under names made here; the merged vault is saved and the files reach
// "Files" together, only once every file the phone owes has come. A sync cut
// short before that changes nothing, so the next one merges and asks again.
class CWP7SyncController final : public CSyncController {
public:
    enum ResultCode : int {
        kCodeSuccess = 0,
        kCodePasswordMismatch = 1,
        kCodeUnreadable = 3,
        kCodeSuccessPhoneWins = 4,
        kCodeAborted = 5,
    };

    explicit CWP7SyncController(WP7SyncHost host);
    ~CWP7SyncController() override;

    void HandleConnection(CSyncSession& session) override;
    [[nodiscard]] bool ReceiveAndMerge(CSyncSession& session) override;
    void EndSession(CSyncSession& session) override;

    // The code that tells the phone how a session in `state` ended.
    static int ResultCodeFor(std::int32_t state, int mode);

private:
    // A merge that waits for the phone's files before it is saved.
    struct PendingMerge;

    // `heard`: the phone answered at all.
    [[nodiscard]] bool Handshake(bool& heard);
    void ReadAndMerge(CSyncSession& session);
    void MarkUnreadable(CSyncSession& session);
    void CheckPasswordAndMerge(CSyncSession& session, CXMLDataBaseReader& reader);
    [[nodiscard]] bool MergeLists(CSyncSession& session, CXMLDataBaseReader& reader, PendingMerge& merge,
                                  const CBlowfish& cipher);
    // False when a file did not come whole; `plan` then is not to be applied.
    [[nodiscard]] bool ExchangeAttachments(CSyncSession& session, CAttachmentPlan& plan);
    // The merged vault saved and the phone's files moved into "Files", all of
    // it or, on a failure, nothing.
    [[nodiscard]] bool Commit(CSyncSession& session, const CAttachmentPlan& plan);
    // Under the program's vault lock (ChangeProgramVaultFile).
    [[nodiscard]] bool CommitLocked(CSyncSession& session, const CAttachmentPlan& plan,
                                    const std::filesystem::path& snapshot);
    [[nodiscard]] bool IsLocked() const;
    // A phone's deletion meets a change of the desktop's it never received,
    // or a deletion here meets a change the phone made after it last
    // received the record: the change stays, decided by the notes of what
    // the phone last received (without them, by whether any sync took the
    // desktop's change). Before the merge, which then carries the change.
    // Records, categories and types alike.
    void KeepChangesOverDeletions(CSyncSession& session, const PhoneSyncLists& desktop, const PhoneSyncLists& phone);
    // Once a sync ended well: the notes of what the phone holds now.
    void NoteWhatThePhoneHolds();

    WP7SyncHost m_host;
    // The notes of what this phone last received: where they are kept, as
    // they were at the start of the session, and the items deleted here
    // that the phone changed since (UIDs). "Held": the same items as the
    // phone sends them back, which tell the phone's changes.
    std::optional<CPhoneSeenContent> m_seenFile, m_heldFile;
    std::optional<CPhoneSeenContent::Map> m_seenBefore, m_heldBefore, m_heldAfter;
    std::shared_ptr<const CBlowfish> m_heldKey; // what m_heldAfter's digests are under
    std::vector<UID> m_changesKept;
    // The connection of the session that runs; one at a time.
    std::unique_ptr<CWP7Transport> m_transport;
    // Set once the merge is done; saved only when the exchange went through.
    std::unique_ptr<PendingMerge> m_pending;
    // Phone records renumbered by the merge: new DUID to the DUID the phone
    // still names its attachment file by.
    std::map<std::int32_t, std::int32_t> m_phoneDuids;

    // The attachment key each record held before the merge, by DUID; empty
    // for one without an attachment.
    using KeysBefore = std::map<std::int32_t, std::vector<std::uint8_t>>;
    // After the merge: the sets move the file each record's winning key was
    // made for, from the side that holds it to the side that does not.
    void DecideFilesByKey(CSyncSession& session, const CRecordList& desktop, const KeysBefore& desktopBefore,
                          const KeysBefore& phoneBefore, bool twoWay);
    // Desktop files made for another key than their record's now: they go
    // before the phone's file comes in, so that none stays under a key that
    // cannot open it.
    std::set<std::int32_t> m_staleFiles;
    // Files a phone announced empty, so it lacks them: the desktop sends its
    // own at the next sync with that phone.
    struct PhoneLacks {
        std::string peer;
        std::vector<std::uint8_t> checkValue;
        std::set<std::int32_t> duids;
    };
    PhoneLacks m_lacks;
    // This sync's view of it, kept once the sync completed.
    std::set<std::int32_t> m_lacking;
    std::set<std::int32_t> m_lackingLearnt;
    // Records whose attachment was too large to go either way this sync.
    std::vector<std::int32_t> m_leftOut;

    // What a two-way sync told the phone: the records of the document it
    // sent, and the desktop's records the document left out because the
    // phone had deleted them. The phone may keep that document though the
    // sync broke off before it saved anything; the next sync with that phone
    // then finds those records gone, and deletes them here too.
    struct ToldPhone {
        std::string peer;
        std::vector<std::uint8_t> checkValue;
        std::set<std::int32_t> sent;
        // DUID: the record's UID and content digest when it was left out.
        std::map<std::int32_t, std::pair<UID, std::string>> gone;
    };
    void ApplyWhatThePhoneWasTold(CSyncSession& session, CRecordList& desktop, const CRecordList& phone);
    // This session's document; it becomes m_told when the phone may have
    // kept it and nothing was saved.
    std::optional<ToldPhone> m_telling;
    std::optional<ToldPhone> m_told;
};

} // namespace WP7Sync
