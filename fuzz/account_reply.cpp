// Replies of the account endpoints come from the network: any bytes must be
// read without a crash, and whatever a reader hands on must be fit to store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/AccountReplies.h"
#include "support/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto check = ReadCheckUserReply(text)) {
        Require(check->newEmail.empty() || IsStorableEmail(check->newEmail));
        Require(IsStorableUuid(check->uuid));
        Require(IsStorableText(check->clientAddress, 64));
        Require(!check->passwordTime || *check->passwordTime >= 0);
        Require(!check->twoFactor || *check->twoFactor >= 0);
        Require(!check->receivedRecordsTime || *check->receivedRecordsTime >= 0);
    }
    if (const auto login = ReadLoginReply(text)) {
        Require(login->passwordTime >= 0);
        Require(!login->twoFactorUid || *login->twoFactorUid >= 0);
    }
    if (const auto save = ReadAccountSaveReply(text, kSaveMember | kSyncMethodMember | kPasswordTimeMember)) {
        Require(save->syncMethod.has_value() && save->passwordTime.has_value());
        Require(*save->passwordTime >= 0);
    }
    (void)ReadStatusReply(text, "status");
    if (const auto recreate = ReadRecreate2FactorReply(text))
        Require(recreate->status != 0 || !recreate->twoFactorUid);
    return 0;
}
