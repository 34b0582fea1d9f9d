#pragma once

#include <cstddef>
#include <string>

// Clears memory in a way the optimiser may not drop.
void SecureZero(void* data, std::size_t length);

// Clears a string's characters (its whole capacity) and empties it.
template <typename Char>
void SecureClear(std::basic_string<Char>& text)
{
    text.resize(text.capacity());
    SecureZero(text.data(), text.size() * sizeof(Char));
    text.clear();
}

#include <memory>
#include <string_view>

// A secret 8-bit text (a password) in one heap buffer that is wiped when it is
// replaced or destroyed. It moves but does not copy, so it is never duplicated
// by accident.
class CSecretText {
public:
    CSecretText() = default;
    explicit CSecretText(std::string_view text) { Assign(text); }
    CSecretText(CSecretText&& other) noexcept;
    CSecretText& operator=(CSecretText&& other) noexcept;
    CSecretText(const CSecretText&) = delete;
    CSecretText& operator=(const CSecretText&) = delete;
    ~CSecretText() { Wipe(); }

    void Assign(std::string_view text);
    void Wipe();
    std::string_view View() const { return {m_data.get(), m_size}; }
    bool Empty() const { return m_size == 0; }
    std::size_t Size() const { return m_size; }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
};
