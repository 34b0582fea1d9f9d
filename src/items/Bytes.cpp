#include "items/Bytes.h"

#include <algorithm>

Bytes::Bytes(const std::uint8_t* data, std::size_t length) : m_data(data, data + length), m_held(true) {}

Bytes::Bytes(std::vector<std::uint8_t> data) : m_data(std::move(data)), m_held(true) {}

void Bytes::Attach(std::vector<std::uint8_t> data)
{
    m_data = std::move(data);
    m_held = true;
}

void Bytes::OverwriteInPlace(const std::uint8_t* data, std::size_t length) noexcept
{
    if (!m_held || length > m_data.size())
        return;
    std::copy(data, data + length, m_data.begin());
    m_data.resize(length); // shrinking keeps the storage
}

void Bytes::Clear()
{
    m_data.clear();
    m_data.shrink_to_fit();
    m_held = false;
}

bool Bytes::IsEqual(const Bytes& other) const
{
    return m_held && other.m_held && m_data == other.m_data;
}
