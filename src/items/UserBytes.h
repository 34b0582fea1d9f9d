#pragma once

#include <string>
#include <string_view>

#include "items/Bytes.h"
#include "platform/SecureMemory.h"

class CBlowfish;

// A text enciphered with the user cipher (keyed with the master password) or,
// for a write, with an explicitly given key. Texts are UTF-8 inside the cipher.
// Without a master password nothing can be read (the empty text) or written
// (the buffer is left as it was and the write reports false).
class UserBytes : public Bytes {
public:
    UserBytes() = default;
    static UserBytes FromRawText(std::string_view text);
    static UserBytes FromText(std::wstring_view text);
    static UserBytes FromCipherBytes(const std::uint8_t* data, std::size_t length);

    std::string GetRaw() const;
    // Same, into the caller's string (keeps its capacity).
    void GetRawInto(std::string& text) const;
    std::wstring GetText() const;
    // Appends the text deciphered with a cipher the caller fetched once.
    void AppendRawTo(std::string& out, const CBlowfish& cipher) const;

    // With a non-empty key, a cipher keyed with it for this write only.
    bool SetRaw(std::string_view text, std::string_view key = {});
    bool SetText(std::wstring_view text, std::string_view key = {});
    // With a cipher the caller keyed once for many writes.
    void SetRaw(std::string_view text, const CBlowfish& cipher);

    void CopyFrom(const Bytes& other) { Bytes::operator=(other); }
    using Bytes::Assign;
    void Assign(const Bytes& other) { Bytes::operator=(other); }
    // 0 when both hold the same bytes; -1 when either holds nothing; else 1.
    int Compare(const Bytes& other) const;
};

// An 8-bit text enciphered with the fixed system key; texts are not converted.
class SystemBytes : public Bytes {
public:
    SystemBytes() = default;

    std::string GetText() const;
    // For secrets: the text in a buffer that is wiped when released.
    CSecretText GetSecret() const;
    void SetText(std::string_view text);
};
