#pragma once

#include <filesystem>

#include "phonesync/AttachmentPlan.h"
#include "phonesync/PhoneMerge.h"

class CRecordList;

// Before a two-way merge: the moves into the Files folder that leave it with
// the file each record's winning content names. The file goes with the
// content that wins (a deletion, else the newer record; equal times keep each
// side's own), and only a file made for that content's key is taken: the
// desktop's when its key is the winner's, else the one the phone sent with
// that key. Neither there: the record's file is awaited, and a file of
// another key or an empty one leaves Files so that it is never sent as the
// record's. Files the phone sent lie in the exchange folder.
CAttachmentPlan PlanTwoWayAttachmentFiles(const CRecordList& desktop, const CRecordList& phone,
                                          const std::filesystem::path& filesFolder,
                                          const std::filesystem::path& exchangeFolder);

// iPhone: attachment sets; the files move after the merge.
class CiPhoneSync : public CPhoneItemSync {
public:
    CiPhoneSync(MergeKind kind, CSyncSession& session) : CPhoneItemSync(PhoneFamily::iPhone, kind, session) {}
};

class CiPhoneCatSync final : public CiPhoneSync {
public:
    explicit CiPhoneCatSync(CSyncSession& session) : CiPhoneSync(MergeKind::Category, session) {}
};

class CiPhoneTypSync final : public CiPhoneSync {
public:
    explicit CiPhoneTypSync(CSyncSession& session) : CiPhoneSync(MergeKind::Type, session) {}
};

class CiPhoneRecSync final : public CiPhoneSync {
public:
    explicit CiPhoneRecSync(CSyncSession& session) : CiPhoneSync(MergeKind::Record, session) {}

    // The moves the session's attachment sets ask for: incoming files from
    // the exchange folder into the Files folder, outgoing ones the other way,
    // deleted ones out of the Files folder. The sets are emptied.
    CAttachmentPlan TransferAttachmentFiles(const std::filesystem::path& filesFolder,
                                            const std::filesystem::path& exchangeFolder);
};

// Android: no attachment sets; the files are reconciled before the merge.
class CAndroidSync : public CPhoneItemSync {
public:
    CAndroidSync(MergeKind kind, CSyncSession& session) : CPhoneItemSync(PhoneFamily::Android, kind, session) {}
};

class CAndroidCatSync final : public CAndroidSync {
public:
    explicit CAndroidCatSync(CSyncSession& session) : CAndroidSync(MergeKind::Category, session) {}
};

class CAndroidTypSync final : public CAndroidSync {
public:
    explicit CAndroidTypSync(CSyncSession& session) : CAndroidSync(MergeKind::Type, session) {}
};

class CAndroidRecSync final : public CAndroidSync {
public:
    explicit CAndroidRecSync(CSyncSession& session) : CAndroidSync(MergeKind::Record, session) {}

    // PlanTwoWayAttachmentFiles for the phone's records.
    static CAttachmentPlan ReconcileAttachmentFiles(const CRecordList& desktop, const CRecordList& phone,
                                                    const std::filesystem::path& filesFolder,
                                                    const std::filesystem::path& exchangeFolder);
};

// Windows Phone (XML exchange): attachment sets, and merged items are marked synced.
namespace WP7Sync {

class CWP7Sync : public CPhoneItemSync {
public:
    CWP7Sync(MergeKind kind, CSyncSession& session) : CPhoneItemSync(PhoneFamily::WindowsPhone, kind, session) {}
};

class CWP7CatSync final : public CWP7Sync {
public:
    explicit CWP7CatSync(CSyncSession& session) : CWP7Sync(MergeKind::Category, session) {}
};

class CWP7TypSync final : public CWP7Sync {
public:
    explicit CWP7TypSync(CSyncSession& session) : CWP7Sync(MergeKind::Type, session) {}
};

class CWP7RecSync final : public CWP7Sync {
public:
    explicit CWP7RecSync(CSyncSession& session) : CWP7Sync(MergeKind::Record, session) {}
};

} // namespace WP7Sync
