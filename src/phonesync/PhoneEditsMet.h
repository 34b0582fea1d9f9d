#pragma once

#include <cstdint>

#include "phonesync/PhoneSeenContent.h"

// Records whose older copy, holding a change of its side's since the phone
// last received it, gives way whole to the other side's newer copy of other
// content: that change is gone (both sides edited). The counts let the
// person hear of it once per sync.
struct EditsMet {
    std::int32_t desktopKept = 0; // the phone's edit gave way
    std::int32_t phoneKept = 0;   // the desktop's edit gave way
};

// A record changed on both sides since the phone last received it, where
// the newer copy's content is still what the notes say (only a star or a
// view is new there) and the older one's is not: the older copy's content
// is the only change, so it is kept, with the newer copy's star, views and
// stamp. That copy then wins the merge (the other goes a second older, and
// is replaced whole), so the file of the record whose content is kept
// travels with it. Both sides' content changed, or no notes: nothing
// changes. Run before CountEditsMet, which then finds nothing to tell for
// these. How many records.
std::int32_t KeepEditsUnderNewerStars(CRecordList& desktop, CRecordList& phone,
                                      const CPhoneSeenContent::Map* desktopNotes,
                                      const CPhoneSeenContent::Map* phoneNotes, bool phoneUidsAreDesktops);

// Counted before the merge, from the notes alone: without them (a phone's
// first sync) nothing is known of what either side changed. `desktopNotes`
// tell what the desktop gave the phone, `phoneNotes` what the phone held
// then (the same notes, except on a phone that keeps a set of its own).
// Copies of equal stamps keep their own content each, and are left out.
EditsMet CountEditsMet(const CRecordList& desktop, const CRecordList& phone, const CPhoneSeenContent::Map* desktopNotes,
                       const CPhoneSeenContent::Map* phoneNotes, bool phoneUidsAreDesktops);

// What the person is told, and the call that tells it (posted to the window
// thread); one notice for the whole sync.
inline constexpr wchar_t kPhoneEditGaveWayText[] =
    L"A record you changed here was also changed on the phone since it last received it. The phone's newer change "
    L"was kept.";
inline constexpr wchar_t kDesktopEditWonText[] =
    L"A record changed on the phone was also changed here since the phone last received it. The newer change made "
    L"here was kept, on the phone too.";
inline constexpr wchar_t kEditsMetText[] =
    L"Some records were changed both here and on the phone since the phone last received them. For each, the newer "
    L"change was kept on both sides.";
void TellEditsMet(const EditsMet& met);
