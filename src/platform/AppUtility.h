#pragma once

#include <string>
#include <string_view>

class Bytes;

// The program's stateless utility object: one instance, no data of its own.
class CAppUtility {
public:
    static CAppUtility& GetInstance();

    std::string WideToUtf8(std::wstring_view text) const;
    std::wstring Utf8ToWide(std::string_view text) const;

    // The 40-byte ciphertext of the check text under a cipher keyed with the
    // 8-bit password; a typed password is right when its value is the stored one.
    void MakePasswordCheckValue(std::string_view password, Bytes& checkValue) const;

private:
    CAppUtility() = default;
};
