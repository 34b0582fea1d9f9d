#include "platform/SecureMemory.h"

#include <string.h>

void SecureZero(void* data, std::size_t length)
{
    if (data != nullptr && length > 0)
        explicit_bzero(data, length);
}

#include <cstring>

CSecretText::CSecretText(CSecretText&& other) noexcept : m_data(std::move(other.m_data)), m_size(other.m_size)
{
    other.m_size = 0;
}

CSecretText& CSecretText::operator=(CSecretText&& other) noexcept
{
    if (this != &other) {
        Wipe();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        other.m_size = 0;
    }
    return *this;
}

void CSecretText::Assign(std::string_view text)
{
    Wipe();
    if (text.empty())
        return;
    m_data = std::make_unique<char[]>(text.size());
    std::memcpy(m_data.get(), text.data(), text.size());
    m_size = text.size();
}

void CSecretText::Wipe()
{
    if (m_data)
        SecureZero(m_data.get(), m_size);
    m_data.reset();
    m_size = 0;
}
