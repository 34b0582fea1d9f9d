/*
 * A shared object that passes text conversion and password check values on to free functions of
 * the same names.
 */
#include "utility/AppUtility.h"

#include "items/PasswordCheck.h"
#include "platform/TextConversion.h"

CAppUtility& CAppUtility::GetInstance()
{
    // Built on the first call, and only once even if threads race.
    static CAppUtility utility;
    return utility;
}

std::string CAppUtility::WideToUtf8(std::wstring_view text) const
{
    // Without the leading :: the name would find this method, which would call itself endlessly.
    return ::WideToUtf8(text);
}

std::wstring CAppUtility::Utf8ToWide(std::string_view text) const
{
    return ::Utf8ToWide(text);
}

void CAppUtility::MakePasswordCheckValue(std::string_view password, Bytes& checkValue) const
{
    ::MakePasswordCheckValue(password, checkValue);
}
