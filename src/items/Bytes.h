#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An owned buffer holding one ciphertext. A buffer that was never written holds
// nothing, which is not the same as holding the ciphertext of the empty text.
class Bytes {
public:
    Bytes() = default;
    Bytes(const std::uint8_t* data, std::size_t length);
    explicit Bytes(std::vector<std::uint8_t> data);
    virtual ~Bytes() = default;
    Bytes(const Bytes&) = default;
    Bytes& operator=(const Bytes&) = default;
    Bytes(Bytes&&) noexcept = default;
    Bytes& operator=(Bytes&&) noexcept = default;

    // Frees the held buffer and takes the given one.
    void Attach(std::vector<std::uint8_t> data);
    // Copies the bytes into the held buffer, which must already hold at least
    // `length` bytes: then nothing is allocated and nothing can fail.
    void OverwriteInPlace(const std::uint8_t* data, std::size_t length) noexcept;
    void Clear();

    bool IsEmpty() const { return !m_held; }
    // True only when both hold data of the same length with the same bytes:
    // a buffer holding nothing equals no buffer.
    bool IsEqual(const Bytes& other) const;

    const std::uint8_t* Data() const { return m_held ? m_data.data() : nullptr; }
    std::int32_t Length() const { return static_cast<std::int32_t>(m_data.size()); }
    const std::vector<std::uint8_t>& Vector() const { return m_data; }

protected:
    std::vector<std::uint8_t> m_data;
    bool m_held = false;
};
