#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "items/ItemLists.h"
#include "phonesync/AttachmentPlan.h"
#include "phonesync/PhoneRecordIds.h"
#include "phonesync/PhoneSeenContent.h"

class CRecordList;
class CSyncSession;

enum class PhoneFamily { iPhone, Android, WindowsPhone };
enum class MergeKind { Category, Type, Record };

// Merge states of an item after a phone merge.
enum PhoneMergeState : std::int32_t {
    kMergeUnchanged = 0,
    kMergeAppended = 2,
    kMergeTookNewer = 3,
    kMergeDeleted = 4,
    kMergeKept = 5,
};

// Brings a desktop and a phone list of one kind of item into the state a sync
// mode asks for. Items move between the lists as objects: after a merge the two
// lists share items, each still owned by whoever made it (the desktop vault,
// or the session for the phone's items).
//
// The families differ only where the table below says; each is a base class
// with a category, a type and a record class, as the sessions use them.
//   attachment sets    iPhone, Windows Phone
//   synced flag        Windows Phone sets it on both items after a content
//                      copy and on an item appended to the other list
class CPhoneItemSync {
public:
    CPhoneItemSync(PhoneFamily family, MergeKind kind, CSyncSession& session);
    virtual ~CPhoneItemSync() = default;
    CPhoneItemSync(const CPhoneItemSync&) = delete;
    CPhoneItemSync& operator=(const CPhoneItemSync&) = delete;

    // b into a with flag 1, then a into b with flag 0.
    virtual void SynchronizeLists(CBaseList& a, CBaseList& b);
    virtual void Overwrite(CBaseList& source, CBaseList& target, int flag);
    // Records only: counts merge states 2, 3 and 4 into the session and sets
    // them back to 0; state 5 is skipped.
    virtual void CountChanges(CBaseList& records);
    virtual void CopyItem(const CBaseItem& source, CBaseItem& target);
    // 1 when a is newer, -1 when b is, 0 for equal times (taken unsigned).
    static int CompareModTime(const CBaseItem& a, const CBaseItem& b);
    // Categories and types: equal identifiers, never the null one. Records:
    // equal DUIDs, unless both carry identifiers and these differ on a phone
    // that writes the desktop's (PhoneUidsAreDesktops).
    virtual bool IsSameItem(const CBaseItem& a, const CBaseItem& b) const;
    // The target's items that the source does not hold leave the target (the
    // phone's are destroyed), and the source's live, shared items take their
    // place in order. Flag 1: the source is the desktop; flag 0: the desktop's
    // local-only records stay after the phone's.
    virtual void ReplaceAll(CBaseList& source, CBaseList& target, int flag);
    // Merges each source item, last to first, into the target.
    virtual void MergeInto(CBaseList& source, CBaseList& target, int flag);

    PhoneFamily GetFamily() const { return m_family; }
    MergeKind GetKind() const { return m_kind; }

protected:
    // One MergeInto: the target indexed by match key, and the items each list
    // loses, taken out in one pass at the end.
    struct Pass {
        CBaseList& source;
        CBaseList& target;
        std::unordered_map<std::uint64_t, std::vector<CBaseItem*>> index;
        std::unordered_set<const CBaseItem*> leaveSource;
        std::unordered_set<const CBaseItem*> leaveTarget;
    };

    virtual void MergeItem(Pass& pass, CBaseItem* s, CBaseItem* t, int flag);
    // The target's local-only records, which a replacement by the phone keeps;
    // one whose DUID a phone record holds is renumbered. Also the records the
    // phone's data removes, kept deleted and pending so that the cloud takes
    // the deletion.
    std::unordered_set<const CBaseItem*> KeepLocalRecords(const CBaseList& source, const std::vector<CBaseItem*>& old,
                                                          const std::unordered_set<const CBaseItem*>& kept);

    std::optional<std::uint64_t> MatchKey(const CBaseItem& item) const;
    CBaseItem* FindSame(const Pass& pass, const CBaseItem& item) const;
    void IndexItem(Pass& pass, CBaseItem* item) const;
    void UnindexItem(Pass& pass, const CBaseItem* item) const;
    // The attachment of a record goes out to the phone (or comes in from it).
    void NoteAttachment(const CBaseItem& item, bool outgoing);
    void NoteDeleted(const CBaseItem& item);
    bool UsesAttachmentSets() const { return m_family != PhoneFamily::Android; }
    bool MarksSynced() const { return m_family == PhoneFamily::WindowsPhone; }

    const PhoneFamily m_family;
    const MergeKind m_kind;
    CSyncSession& m_session;
};

// What the person is told, once per sync, when the phone deleted records
// (categories, types) holding a change made here that the phone never
// received (see CPhoneDbReader::ApplyDeletedRecords), when a deletion made
// here met a change of the phone's it never saw (see
// KeepPhoneChangesOverDeletions), and the call that tells it (posted to the
// window thread) for the counts of the sync.
inline constexpr wchar_t kKeptOverPhoneDeletionText[] =
    L"A record you changed was deleted on the phone. Your change was kept, and the record is back on the phone.";
// Said instead of the first for a record that never went to the phone from
// here and holds no unsent change made here.
inline constexpr wchar_t kUnreceivedKeptOverPhoneDeletionText[] =
    L"A record the phone deleted holds changes the phone never received. It was kept, and the record is back on the "
    L"phone.";
inline constexpr wchar_t kItemKeptOverPhoneDeletionText[] =
    L"A category or record type you changed was deleted on the phone. Your change was kept, and it is back on the "
    L"phone.";
// Said instead of the one above on the same terms as for records.
inline constexpr wchar_t kUnreceivedItemKeptOverPhoneDeletionText[] =
    L"A category or record type the phone deleted holds changes the phone never received. It was kept, and it is "
    L"back on the phone.";
struct SyncCounts;
inline constexpr wchar_t kPhoneChangeKeptOverDeletionText[] =
    L"A record you deleted was changed on the phone before your deletion reached it. It was kept with that change.";
inline constexpr wchar_t kPhoneItemChangeKeptOverDeletionText[] =
    L"A category or record type you deleted was changed on the phone before your deletion reached it. It was kept "
    L"with that change.";
void TellKeptOverPhoneDeletions(const SyncCounts& counts);
// Counts a desktop record that stayed over the phone's deletion under the
// text that is true of it: one the notes `seen` say never went to the phone
// from here, holding no change of this installation's that no sync took,
// came from another installation that gave it to the phone, and is told
// without "you". The notes cannot tell an edit made elsewhere from one made
// here and sent since: a record that went to the phone from here keeps the
// person's words.
void CountKeptOverPhoneDeletion(CSyncSession& session, const CBaseItem* record, const CPhoneSeenContent::Map* seen);
// The same for a category ('c') or type ('t').
void CountItemKeptOverPhoneDeletion(CSyncSession& session, const CBaseItem* item, char kind,
                                    const CPhoneSeenContent::Map* seen);

// Whether a phone record's identifier is the desktop record's. The Android
// writer gives the desktop's records identifiers of the phone's own, so there
// records are one record by DUID alone; the other phones write the desktop's.
bool PhoneUidsAreDesktops(PhoneFamily family);

// Whether a phone record on a desktop record's DUID is another record. On a
// phone that writes the desktop's identifiers, another identifier says so. An
// Android phone may hold a desktop record under an identifier of its own:
// when nothing is known of its last sync, the DUID decides (never a title,
// which either side may have changed).
bool IsAnotherRecord(PhoneFamily family, const CBaseItem& desktop, const CBaseItem& phone);

// Whether an Android phone's list of its last sync describes the phone as it
// is: every line the phone confirmed names an identifier a phone record on
// its DUID still has, and a DUID both sides hold lacks a line only where
// neither holds a copy of the other nobody edited (one side made that record
// since: the vault's new record and the phone's stay two). One
// that does not (damaged or from another state of the phone) would split
// records that are one.
bool RecordListFits(const CRecordList& desktop, const CRecordList& phone, const CPhoneRecordIds::Map& known);
// The session's list of the phone's last sync, unless it does not fit: then
// that is logged and the list dropped, so that the DUID decides, and the
// list this sync writes replaces it.
const CPhoneRecordIds::Map* FittingRecordIds(const CRecordList& desktop, const CRecordList& phone,
                                             CSyncSession& session);

// Phone records that are a desktop record which a merge here moved to
// another DUID since the phone had it, with the DUID it has now.
using PhoneRecordMoves = std::unordered_map<const CBaseItem*, std::int32_t>;

// The phone records that are not the record their DUID names on the desktop.
// On an Android phone whose last sync is `known`, that sync decides: of the
// phone's records on a DUID, the one under the identifier it left there (or,
// when the app may have given that record its own, the oldest), or under the
// desktop record's own identifier, is that record, whatever either side
// changed since; every other one is a record the phone made, including one on
// a DUID the last sync did not leave there. Otherwise IsAnotherRecord.
//
// A desktop record is its UID, not its DUID: a cloud receive may have moved
// it aside and put another record under its old DUID. A phone record that
// carries a desktop record's UID, or that the last sync left for a desktop
// record now elsewhere (the list names it by UID), is that record: it is
// among those returned, and `moves` gets the DUID to follow it to, unless
// the phone holds another record there.
std::vector<CBaseItem*> FindOtherRecords(const CRecordList& desktop, const CRecordList& phone, PhoneFamily family,
                                         const CPhoneRecordIds::Map* known, PhoneRecordMoves* moves = nullptr);

// Before records are matched: each of FindOtherRecords (with the session's
// known identifiers) gets the DUID its desktop record moved to, or else a
// DUID unused on both sides, and its attachment
// waiting in the exchange folder is renamed with it. The number of records so
// changed.
int SeparateCollidingDuids(CRecordList& desktop, CRecordList& phone, CSyncSession& session,
                           const std::filesystem::path& exchangeFolder, PhoneFamily family);

// Links every record to the category and type of its lists that carry its
// identifiers; a record whose item is not there keeps the identifier alone.
void ResolveRecordLinks(CRecordList& records, const CCategoryList& categories, const CTypesList& types);

// The name of a record's attachment file: its DUID in lower-case hexadecimal.
std::filesystem::path AttachmentFileName(std::int32_t duid);
