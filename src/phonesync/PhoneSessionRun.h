#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "phonesync/PhoneSeenContent.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncSession.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/VaultMergeTurn.h"
#include "storage/DatabaseObj.h"

struct CPhoneSessionController::Run {
    Run(CSyncSession& s, const PhonePlatformTraits& traits)
        : session(s),
          socket(s.GetSocket(), ThreadSyncTimeouts(),
                 traits.acknowledgesOncePerFile ? SyncSocket::FileAck::OncePerFile : SyncSocket::FileAck::EveryChunk,
                 SyncSocket::Ownership::Borrowed)
    {
    }

    CSyncSession& session;
    SyncSocket socket;
    bool stop = false;
    // The app said something: a failed handshake was then about versions.
    bool heard = false;
    // A file of ours did not reach the app whole: the sync did not end well.
    bool sendFailed = false;
    int mode = 2;

    // The vault's one merge, taken once the app proved its password, and the
    // deadline that bounds how long this sync keeps it.
    CVaultMergeTurn mergeTurn;
    std::optional<CSyncDeadlineScope> mergeDeadline;
    // The private vault and the app's lists, kept until the commit.
    std::unique_ptr<CDatabaseObj> vault;
    // The vault file as it was loaded; a commit over a file that changed since
    // would lose that change.
    std::string loadedFingerprint;
    // The vault file as the commit left it; a later change is not undone.
    std::string committedFingerprint;
    CCategoryList phoneCategories;
    CTypesList phoneTypes;
    CRecordList phoneRecords;
    // The desktop's categories and types as they stood before the merge.
    CCategoryList categoryReference;
    CTypesList typeReference;
    // Android: DUIDs (decimal) of the records the app keeps to itself.
    std::vector<std::string> localRecords;
    // Android: where this phone's record identifiers are kept, and what the
    // phone holds once this sync ends well.
    std::optional<CPhoneRecordIds> recordIds;
    std::optional<CPhoneRecordIds::Map> idsAfter;
    // What the desktop gave this phone at its last sync here, and what it
    // holds once this one ends well: the records at `givenDuids`.
    std::optional<CPhoneSeenContent> seenFile;
    std::optional<CPhoneSeenContent::Map> seenBefore;
    std::optional<CPhoneSeenContent::Map> seenAfter;
    // The key the notes were taken under.
    std::shared_ptr<const CBlowfish> seenKey;
    std::vector<std::int32_t> givenDuids;

    // "Files" after the commit: the merge's moves, or exactly the app's files.
    CAttachmentPlan plan;
    bool replaceFiles = false;
    // Mode 1: names of "Files" whose file was made for another key than the
    // phone's record names; an empty file from the phone leaves none there.
    std::set<std::filesystem::path> otherKeyFiles;
    std::filesystem::path iconsInbox;
    // Records whose attachment was too large to go either way.
    std::vector<std::int32_t> leftOut;
    bool committed = false;
    // The snapshot outlives the session: the phone's data replaced the
    // desktop's, or putting the snapshot back failed.
    bool keepSnapshot = false;
    bool filesExisted = false;
    bool iconsExisted = false;
};
