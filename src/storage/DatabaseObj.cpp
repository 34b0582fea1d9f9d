#include "storage/DatabaseObj.h"

#include "items/CipherKeyStore.h"

CDatabaseObj::CDatabaseObj(std::filesystem::path path) : m_path(std::move(path)) {}

void CDatabaseObj::SetMasterPassword(std::string_view password)
{
    {
        std::lock_guard lock(m_passwordMutex);
        m_password.SetText(password);
    }
    CCipherKeyStore::GetInstance().NotifyPasswordChanged();
}

CSecretText CDatabaseObj::GetPasswordText() const
{
    std::lock_guard lock(m_passwordMutex);
    return m_password.GetSecret();
}

SystemBytes CDatabaseObj::GetPasswordBytes() const
{
    std::lock_guard lock(m_passwordMutex);
    return m_password;
}
