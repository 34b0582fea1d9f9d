/*
 * Builds the user cipher from the current master password and shares it until the password
 * changes. Each change raises m_epoch; GetUserCipher compares it with m_checkedEpoch and asks the
 * source again only when they differ. m_mutex guards the source and the cached cipher, while the
 * epoch is atomic and can be read without it.
 */
#include "items/CipherKeyStore.h"

#include "platform/ProgramSettings.h"

CCipherKeyStore& CCipherKeyStore::GetInstance()
{
    static CCipherKeyStore store;
    return store;
}

const CBlowfish& CCipherKeyStore::SystemCipher() const
{
    // Keyed once per process; never changed afterwards, so shared reads are safe.
    static const CBlowfish cipher(GetProgramSettings()->systemKey);
    return cipher;
}

void CCipherKeyStore::SetPasswordSource(std::shared_ptr<const IMasterPasswordSource> source)
{
    {
        std::lock_guard lock(m_mutex);
        m_source = std::move(source);
    }
    // Raised after the source is in place: the other way round, a reader could record the new
    // epoch with the old source.
    NotifyPasswordChanged();
}

bool CCipherKeyStore::SetPasswordSourceIfNone(std::shared_ptr<const IMasterPasswordSource> source)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_source)
            return false;
        m_source = std::move(source);
    }
    NotifyPasswordChanged();
    return true;
}

std::shared_ptr<const IMasterPasswordSource> CCipherKeyStore::GetPasswordSource()
{
    std::lock_guard lock(m_mutex);
    return m_source;
}

void CCipherKeyStore::NotifyPasswordChanged()
{
    m_epoch.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<const CBlowfish> CCipherKeyStore::GetUserCipher()
{
    std::lock_guard lock(m_mutex);
    // Read before the password, so a change arriving meanwhile is noticed at the next call.
    const std::uint64_t epoch = m_epoch.load(std::memory_order_acquire);
    if (epoch != m_checkedEpoch) {
        // Runs with m_mutex held, so a source must not call back into a method that locks it.
        const SystemBytes current = m_source ? m_source->GetMasterPasswordBytes() : SystemBytes();
        static const SystemBytes emptyPassword = [] {
            SystemBytes bytes;
            bytes.SetText("");
            return bytes;
        }();
        m_passwordSet = !current.IsEmpty() && !current.IsEqual(emptyPassword);
        // The system cipher is deterministic, so equal ciphertexts mean equal
        // passwords: nothing is deciphered unless the key must be rebuilt.
        if (m_passwordSet && (!m_cipher || !m_cipherPassword.IsEqual(current))) {
            CSecretText password = current.GetSecret();
            m_cipher = std::make_shared<const CBlowfish>(password.View());
            m_cipherPassword = current;
        }
        m_checkedEpoch = epoch;
    }
    // m_cipher survives the removal of a password; setting the same one again needs no rebuild.
    return m_passwordSet ? m_cipher : nullptr;
}
