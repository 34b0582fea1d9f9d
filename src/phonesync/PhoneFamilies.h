#pragma once

#include <filesystem>

#include "phonesync/AttachmentPlan.h"
#include "phonesync/PhoneMerge.h"

class CRecordList;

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

    // Decides, record by record, which attachment file is the one to keep on
    // both sides: one pass from the desktop to the phone, one back.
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
