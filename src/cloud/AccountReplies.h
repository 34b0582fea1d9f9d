#pragma once

#include <optional>
#include <string>
#include <string_view>

// The account endpoints' replies, read whole into plain values before
// anything is applied. A reader gives nothing for a reply of the wrong
// shape or one whose texts could not safely reach the preferences (control
// characters, overlong or malformed texts, numbers out of range); the
// reason is logged.

struct CheckUserReply {
    int auth = 0;
    int resetPassword = 0;
    std::optional<int> passwordTime; // empty text: none
    int syncMethod = 0;
    std::string newEmail; // empty: unchanged
    std::string uuid;
    std::string clientAddress;
    std::optional<int> twoFactor;
    std::optional<int> receivedRecordsTime;
    bool receivedRecords = false;
};

struct LoginReply {
    int auth = 0;
    int syncMethod = 0;
    int passwordTime = 0;
    std::optional<int> twoFactorUid;
};

// saveUser, saveSyncMethod, savePassword and savePasswordOffline.
struct AccountSaveReply {
    int auth = 0;
    int save = 0;
    std::optional<int> syncMethod;
    std::optional<int> passwordTime;
};

struct TwoFactorReply {
    int status = 0;
    std::string errorMessage;
    std::optional<int> twoFactorUid;
};

std::optional<CheckUserReply> ReadCheckUserReply(std::string_view reply);
std::optional<LoginReply> ReadLoginReply(std::string_view reply);
// `wanted` names the members the endpoint reads beside "auth": a mask of
// the flags below; members not wanted are not looked at.
enum AccountSaveMembers : unsigned { kSaveMember = 1, kSyncMethodMember = 2, kPasswordTimeMember = 4 };
std::optional<AccountSaveReply> ReadAccountSaveReply(std::string_view reply, unsigned wanted);
// The "status" (or "intStatus") of a reply.
std::optional<int> ReadStatusReply(std::string_view reply, const char* member);
std::optional<TwoFactorReply> ReadRecreate2FactorReply(std::string_view reply);

// Checks for texts from the service before they are stored.
bool IsStorableText(std::string_view text, std::size_t maxLength);
bool IsStorableEmail(std::string_view text);
bool IsStorableUuid(std::string_view text);
