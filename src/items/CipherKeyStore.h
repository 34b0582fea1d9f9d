#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "items/Blowfish.h"
#include "items/UserBytes.h"

// Where the key store finds the master password: the current database in the
// program, a fake in tests. Keeps the key store free of the database object.
class IMasterPasswordSource {
public:
    virtual ~IMasterPasswordSource() = default;
    // The master password as its system-key ciphertext; holds nothing when no
    // password is set.
    virtual SystemBytes GetMasterPasswordBytes() const = 0;
};

// Hands out the user cipher (keyed with the master password) and the system
// cipher (keyed with the fixed system key).
//
// The user cipher is an immutable shared object: a reader keeps it for as long
// as it needs it, and a change of master password builds a new one under the
// lock rather than rekeying the one in use. Whoever changes the master password
// calls NotifyPasswordChanged, so an unchanged password costs one counter check.
class CCipherKeyStore {
public:
    static CCipherKeyStore& GetInstance();

    // Null when no master password is set.
    std::shared_ptr<const CBlowfish> GetUserCipher();
    // A copy of the system cipher, and the shared one for reading.
    CBlowfish GetSystemCipher() const { return SystemCipher(); }
    const CBlowfish& SystemCipher() const;

    void SetPasswordSource(std::shared_ptr<const IMasterPasswordSource> source);
    // Installs the source unless one is installed; true when it was installed.
    bool SetPasswordSourceIfNone(std::shared_ptr<const IMasterPasswordSource> source);
    std::shared_ptr<const IMasterPasswordSource> GetPasswordSource();
    void NotifyPasswordChanged();
    // Changes whenever the user cipher may have changed; caches of deciphered
    // texts compare it to know they are stale.
    std::uint64_t KeyEpoch() const { return m_epoch.load(std::memory_order_acquire); }

private:
    CCipherKeyStore() = default;

    std::atomic<std::uint64_t> m_epoch{1};
    std::mutex m_mutex;
    std::shared_ptr<const IMasterPasswordSource> m_source;
    std::uint64_t m_checkedEpoch = 0;
    std::shared_ptr<const CBlowfish> m_cipher; // last cipher built
    SystemBytes m_cipherPassword;              // the password it was keyed with
    bool m_passwordSet = false;                // at the last check
};
