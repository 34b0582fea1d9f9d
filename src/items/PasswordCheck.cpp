/*
 * Enciphers the settings' check text with a password-keyed Blowfish and hands the result to
 * checkValue.
 */
#include "items/PasswordCheck.h"

#include "items/Blowfish.h"
#include "platform/ProgramSettings.h"

void MakePasswordCheckValue(std::string_view password, Bytes& checkValue)
{
    const CBlowfish cipher(password);
    checkValue.Attach(cipher.EncryptString(GetProgramSettings()->passwordCheckText));
}
