/*
 * Holds texts enciphered and deciphers them when they are read. UserBytes fetches the user cipher
 * from the key store unless the caller passes a cipher or a key, and SystemBytes uses the system
 * cipher. Wide text becomes UTF-8 before enciphering and is turned back after deciphering.
 */
#include "items/UserBytes.h"

#include "items/Blowfish.h"
#include "items/CipherKeyStore.h"
#include "platform/TextConversion.h"

UserBytes UserBytes::FromRawText(std::string_view text)
{
    // Without a user cipher SetRaw fails and the buffer is returned as constructed here.
    UserBytes bytes;
    (void)bytes.SetRaw(text);
    return bytes;
}

UserBytes UserBytes::FromText(std::wstring_view text)
{
    UserBytes bytes;
    (void)bytes.SetText(text);
    return bytes;
}

UserBytes UserBytes::FromCipherBytes(const std::uint8_t* data, std::size_t length)
{
    UserBytes bytes;
    bytes.Assign(data, length);
    return bytes;
}

void UserBytes::GetRawInto(std::string& text) const
{
    // Cleared first, so an empty buffer or a missing cipher leaves no old text with the caller.
    text.clear();
    if (IsEmpty())
        return;
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    if (cipher)
        cipher->DecryptInto(Storage(), Size(), text);
}

void UserBytes::AppendRawTo(std::string& out, const CBlowfish& cipher) const
{
    if (IsEmpty())
        return;
    thread_local std::string text;
    cipher.DecryptInto(Storage(), Size(), text);
    out += text;
    // The buffer lives as long as its thread, so the deciphered text is wiped here.
    SecureClear(text);
}

std::string UserBytes::GetRaw() const
{
    std::string text;
    GetRawInto(text);
    return text;
}

std::wstring UserBytes::GetText() const
{
    return Utf8ToWide(GetRaw());
}

bool UserBytes::SetRaw(std::string_view text, std::string_view key)
{
    // A given key works without a user cipher, but GetRaw deciphers with the user cipher, so such
    // bytes read back there only if the keys match.
    if (!key.empty()) {
        SetRaw(text, CBlowfish(key));
        return true;
    }
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    if (!cipher)
        return false;
    SetRaw(text, *cipher);
    return true;
}

void UserBytes::SetRaw(std::string_view text, const CBlowfish& cipher)
{
    Attach(cipher.EncryptString(text));
}

bool UserBytes::SetText(std::wstring_view text, std::string_view key)
{
    return SetRaw(WideToUtf8(text), key);
}

int UserBytes::Compare(const Bytes& other) const
{
    // Two empty buffers also give -1, not 0.
    if (IsEmpty() || other.IsEmpty())
        return -1;
    return IsEqual(other) ? 0 : 1;
}

std::string SystemBytes::GetText() const
{
    std::string text;
    if (!IsEmpty())
        CCipherKeyStore::GetInstance().SystemCipher().DecryptInto(Storage(), Size(), text);
    return text;
}

CSecretText SystemBytes::GetSecret() const
{
    std::string text = GetText();
    CSecretText secret(text);
    // Wiped only after the secret has been built from it.
    SecureClear(text);
    return secret;
}

void SystemBytes::SetText(std::string_view text)
{
    Attach(CCipherKeyStore::GetInstance().SystemCipher().EncryptString(text));
}
