#pragma once

#include "phonesync/PhoneNotesKey.h"
#include "storage/DatabaseObj.h"

// The phone notes follow the vault's key and its backup copies, as at
// start-up, for as long as this lives; the vault's listeners go with it, so
// the next test starts without them.
class CScopedPhoneNotesKey {
public:
    CScopedPhoneNotesKey() { KeepPhoneNotesWithVaultKey(); }
    ~CScopedPhoneNotesKey()
    {
        CDatabaseObj::SetKeyChangeListener(nullptr);
        CDatabaseObj::SetBackupCopyListener(nullptr);
    }
    CScopedPhoneNotesKey(const CScopedPhoneNotesKey&) = delete;
    CScopedPhoneNotesKey& operator=(const CScopedPhoneNotesKey&) = delete;
};
