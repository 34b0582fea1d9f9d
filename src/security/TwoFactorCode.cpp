/*
 * Hands the typed two-factor code to the cloud client as 8-bit secret text.
 */
#include "security/TwoFactorCode.h"

#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"

bool SubmitTwoFactorCode(ICloudClient& cloud, std::wstring_view code)
{
    const CSecretText text = WideToAnsiSecret(code);
    return cloud.Verify2Factor(text.View());
}
