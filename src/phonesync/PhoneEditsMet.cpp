#include "phonesync/PhoneEditsMet.h"

#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"

std::int32_t KeepEditsUnderNewerStars(CRecordList& desktop, CRecordList& phone,
                                      const CPhoneSeenContent::Map* desktopNotes,
                                      const CPhoneSeenContent::Map* phoneNotes, bool phoneUidsAreDesktops)
{
    if (desktopNotes == nullptr || phoneNotes == nullptr)
        return 0;
    std::int32_t kept = 0;
    for (auto* item : phone.Items()) {
        auto* theirs = static_cast<CRecord*>(item);
        if (theirs == nullptr || theirs->IsDeleted() || theirs->IsLocalOnly())
            continue;
        CRecord* ours = desktop.FindByDUID(theirs->GetLocalId());
        if (ours == nullptr || ours->IsDeleted() || ours->IsLocalOnly())
            continue;
        if (phoneUidsAreDesktops && ours->GetUid() != theirs->GetUid())
            continue;
        const auto given = desktopNotes->find({'r', ours->GetUid()});
        const auto held = phoneNotes->find({'r', ours->GetUid()});
        if (given == desktopNotes->end() || held == phoneNotes->end())
            continue;
        const auto a = static_cast<std::uint32_t>(ours->GetModTime());
        const auto b = static_cast<std::uint32_t>(theirs->GetModTime());
        if (a == b)
            continue;
        const std::string mine = SeenDigest(*ours);
        const std::string other = SeenDigest(*theirs);
        if (mine.empty() || other.empty() || mine == other)
            continue;
        const bool desktopNewer = a > b;
        CRecord& newer = desktopNewer ? *ours : *theirs;
        CRecord& older = desktopNewer ? *theirs : *ours;
        // The newer side changed no content; the older one did.
        const bool newerUnchanged = desktopNewer ? mine == given->second : other == held->second;
        const bool olderChanged = desktopNewer ? other != held->second : mine != given->second;
        if (!newerUnchanged || !olderChanged)
            continue;
        older.SetFavorite(newer.IsFavorite());
        older.SetViewCount(newer.GetViewCount());
        older.SetViewedTime(newer.GetViewedTime());
        // The newer side's own stamp, not one set ahead: the copy that wins
        // carries the time of the last change either side made.
        older.SetModTime(newer.GetModTime());
        newer.SetModTime(newer.GetModTime() - 1);
        ++kept;
    }
    return kept;
}

EditsMet CountEditsMet(const CRecordList& desktop, const CRecordList& phone, const CPhoneSeenContent::Map* desktopNotes,
                       const CPhoneSeenContent::Map* phoneNotes, bool phoneUidsAreDesktops)
{
    EditsMet met;
    if (desktopNotes == nullptr || phoneNotes == nullptr)
        return met;
    for (const auto* item : phone.Items()) {
        const auto* theirs = static_cast<const CRecord*>(item);
        if (theirs == nullptr || theirs->IsDeleted() || theirs->IsLocalOnly())
            continue;
        const CRecord* ours = desktop.FindByDUID(theirs->GetLocalId());
        if (ours == nullptr || ours->IsDeleted() || ours->IsLocalOnly())
            continue;
        if (phoneUidsAreDesktops && ours->GetUid() != theirs->GetUid())
            continue;
        const auto given = desktopNotes->find({'r', ours->GetUid()});
        const auto held = phoneNotes->find({'r', ours->GetUid()});
        if (given == desktopNotes->end() || held == phoneNotes->end())
            continue;
        const std::string mine = SeenDigest(*ours);
        const std::string other = SeenDigest(*theirs);
        if (mine.empty() || mine == other)
            continue;
        // The older copy is overwritten: told when it held a change of
        // its side's (one under a newer star only was kept before).
        const auto a = static_cast<std::uint32_t>(ours->GetModTime());
        const auto b = static_cast<std::uint32_t>(theirs->GetModTime());
        if (a > b && other != held->second)
            ++met.desktopKept;
        else if (b > a && mine != given->second)
            ++met.phoneKept;
    }
    return met;
}

void TellEditsMet(const EditsMet& met)
{
    if (met.desktopKept == 0 && met.phoneKept == 0)
        return;
    LogPrintf("Phone sync: records changed on both sides since the phone's last sync: %d kept as changed here, %d as "
              "changed on the phone",
              met.desktopKept, met.phoneKept);
    const wchar_t* text = met.desktopKept == 0 ? kPhoneEditGaveWayText
                          : met.phoneKept == 0 ? kDesktopEditWonText
                                               : kEditsMetText;
    if (const auto dispatcher = GetDispatcher())
        dispatcher->Post([text] {
            if (const auto ui = GetUIServices())
                (void)ui->ShowMessageText(text, {}, UIButtons::Ok);
        });
}
