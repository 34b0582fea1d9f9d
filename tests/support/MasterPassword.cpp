/*
 * Puts a password source of its own into the key store and restores the previous one at the end.
 * The store and this object share the source, so Set and Clear change the password in place and
 * then notify the store.
 */
#include "support/MasterPassword.h"

class CScopedMasterPassword::CSource final : public IMasterPasswordSource {
public:
    SystemBytes GetMasterPasswordBytes() const override { return password; }
    SystemBytes password;
};

CScopedMasterPassword::CScopedMasterPassword(std::string_view password)
    : m_source(std::make_shared<CSource>()), m_previous(CCipherKeyStore::GetInstance().GetPasswordSource())
{
    // The password is set before the source is installed, so the store never gets an empty source
    // from here.
    Set(password);
    CCipherKeyStore::GetInstance().SetPasswordSource(m_source);
}

CScopedMasterPassword::~CScopedMasterPassword()
{
    CCipherKeyStore::GetInstance().SetPasswordSource(m_previous);
}

void CScopedMasterPassword::Set(std::string_view password)
{
    m_source->password.SetText(password);
    CCipherKeyStore::GetInstance().NotifyPasswordChanged();
}

void CScopedMasterPassword::Clear()
{
    m_source->password.Clear();
    CCipherKeyStore::GetInstance().NotifyPasswordChanged();
}
