/*
 * Compares the desktop's and the phone's copies of each record with notes of what each side held
 * at the last sync, to find edits that the merge would overwrite. Both passes share one walk over
 * the matching pairs and judge content by digest and age by stamp. The first changes the lists so
 * that an edit under a mere star survives; the second only counts the edits that will still be
 * lost. Those counts then go to the log and into one notice. The order matters, since the count
 * relies on the stamps the first pass has set.
 */
#include "phonesync/PhoneEditsMet.h"

#include <string>
#include <type_traits>

#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"

namespace {

// Each live record both sides hold under one DUID (and, where the phone keeps
// the vault's UIDs, one UID) that the notes of both sides name: `visit` gets
// the desktop's copy, the phone's, and what each side's notes hold of it.
template <typename List, typename Visit>
void ForEachNotedPair(List& desktop, List& phone, const CPhoneSeenContent::Map& desktopNotes,
                      const CPhoneSeenContent::Map& phoneNotes, bool phoneUidsAreDesktops, Visit visit)
{
    using Record = std::conditional_t<std::is_const_v<List>, const CRecord, CRecord>;
    for (auto* item : phone.Items()) {
        auto* theirs = static_cast<Record*>(item);
        if (theirs == nullptr || theirs->IsDeleted() || theirs->IsLocalOnly())
            continue;
        // The phone's list leads the walk, so a record only the desktop has is never visited.
        Record* ours = desktop.FindByDUID(theirs->GetLocalId());
        if (ours == nullptr || ours->IsDeleted() || ours->IsLocalOnly())
            continue;
        // Where the identifiers should agree, one DUID with two UIDs means two different records,
        // which must not be compared.
        if (phoneUidsAreDesktops && ours->GetUid() != theirs->GetUid())
            continue;
        // Both notes are looked up by the desktop's UID, even where the phone's copy carries
        // another.
        const auto given = desktopNotes.find({'r', ours->GetUid()});
        const auto held = phoneNotes.find({'r', ours->GetUid()});
        if (given == desktopNotes.end() || held == phoneNotes.end())
            continue;
        visit(*ours, *theirs, given->second, held->second);
    }
}

} // namespace

// Example: the desktop's copy has stamp 100 and its noted content, the phone's has stamp 90 and
// new content. The phone's copy takes the desktop's star, views and stamp 100, the desktop's drops
// to 99, and the phone's content wins the merge.
std::int32_t KeepEditsUnderNewerStars(CRecordList& desktop, CRecordList& phone,
                                      const CPhoneSeenContent::Map* desktopNotes,
                                      const CPhoneSeenContent::Map* phoneNotes, bool phoneUidsAreDesktops)
{
    if (desktopNotes == nullptr || phoneNotes == nullptr)
        return 0;
    std::int32_t kept = 0;
    ForEachNotedPair(desktop, phone, *desktopNotes, *phoneNotes, phoneUidsAreDesktops,
                     [&](CRecord& ours, CRecord& theirs, const std::string& given, const std::string& held) {
                         // Compared as unsigned, so a stamp past 2147483647 still counts as later
                         // and not as negative.
                         const auto a = static_cast<std::uint32_t>(ours.GetModTime());
                         const auto b = static_cast<std::uint32_t>(theirs.GetModTime());
                         if (a == b)
                             return;
                         const std::string mine = SeenDigest(ours);
                         const std::string other = SeenDigest(theirs);
                         // An empty digest gives nothing to compare, and equal ones mean that no
                         // content is at stake.
                         if (mine.empty() || other.empty() || mine == other)
                             return;
                         const bool desktopNewer = a > b;
                         CRecord& newer = desktopNewer ? ours : theirs;
                         CRecord& older = desktopNewer ? theirs : ours;
                         // The newer side changed no content; the older one did.
                         const bool newerUnchanged = desktopNewer ? mine == given : other == held;
                         const bool olderChanged = desktopNewer ? other != held : mine != given;
                         // If both sides changed content, the stamps are left to decide, and
                         // CountEditsMet reports the loss.
                         if (!newerUnchanged || !olderChanged)
                             return;
                         older.SetFavorite(newer.IsFavorite());
                         older.SetViewCount(newer.GetViewCount());
                         older.SetViewedTime(newer.GetViewedTime());
                         // The newer side's own stamp, not one set ahead: the copy
                         // that wins carries the time of the last change either
                         // side made.
                         older.SetModTime(newer.GetModTime());
                         // Has to come after the older copy took the stamp. The other way round
                         // both would end at 99 in the example above, and a tie has no winner.
                         newer.SetModTime(newer.GetModTime() - 1);
                         ++kept;
                     });
    return kept;
}

// Reads the same pairs but alters neither list.
EditsMet CountEditsMet(const CRecordList& desktop, const CRecordList& phone, const CPhoneSeenContent::Map* desktopNotes,
                       const CPhoneSeenContent::Map* phoneNotes, bool phoneUidsAreDesktops)
{
    EditsMet met;
    if (desktopNotes == nullptr || phoneNotes == nullptr)
        return met;
    ForEachNotedPair(desktop, phone, *desktopNotes, *phoneNotes, phoneUidsAreDesktops,
                     [&](const CRecord& ours, const CRecord& theirs, const std::string& given,
                         const std::string& held) {
                         const std::string mine = SeenDigest(ours);
                         const std::string other = SeenDigest(theirs);
                         if (mine.empty() || mine == other)
                             return;
                         // The older copy is overwritten: told when it held a
                         // change of its side's (one under a newer star only
                         // was kept before).
                         const auto a = static_cast<std::uint32_t>(ours.GetModTime());
                         const auto b = static_cast<std::uint32_t>(theirs.GetModTime());
                         // With stamps 200 here and 150 on the phone, a phone copy that differs
                         // from its note is an edit about to be lost. A pair settled by
                         // KeepEditsUnderNewerStars is not counted: its losing copy still matches
                         // its note.
                         if (a > b && other != held)
                             ++met.desktopKept;
                         else if (b > a && mine != given)
                             ++met.phoneKept;
                     });
    return met;
}

void TellEditsMet(const EditsMet& met)
{
    if (met.desktopKept == 0 && met.phoneKept == 0)
        return;
    LogPrintf("Phone sync: records changed on both sides since the phone's last sync: %d kept as changed here, %d as "
              "changed on the phone",
              met.desktopKept, met.phoneKept);
    // Both counts being zero was ruled out above, so a zero here means that only the other kind
    // occurred.
    const wchar_t* text = met.desktopKept == 0 ? kPhoneEditGaveWayText
                          : met.phoneKept == 0 ? kDesktopEditWonText
                                               : kEditsMetText;
    // Without a dispatcher the log line is all that remains. The lambda holds just a pointer,
    // which stays valid because the texts are constants that live as long as the program.
    if (const auto dispatcher = GetDispatcher())
        dispatcher->Post([text] {
            // Looked up when the posted call runs, as the services may be gone by then.
            if (const auto ui = GetUIServices())
                (void)ui->ShowMessageText(text, {}, UIButtons::Ok);
        });
}
