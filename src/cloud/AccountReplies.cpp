/*
 * Turns the account endpoints' reply texts into plain structs. Each reader hands ReadReply a
 * lambda that fills a local struct member by member; the struct is returned only when the whole
 * lambda succeeded, so callers never see a half-read reply. The helpers above the readers separate
 * three cases: a member that is absent, one that is present but empty, and one whose value breaks
 * a limit, which ends the reading through Refuse. The text checks are also usable on their own.
 */
#include "cloud/AccountReplies.h"

#include <climits>

#include "cloud/RequestFrame.h"
#include "platform/FileLog.h"
#include "utility/AppUtility.h"

namespace {

constexpr std::size_t kMaxEmailLength = 254;
constexpr std::size_t kMaxUuidLength = 64;
constexpr std::size_t kMaxAddressLength = 64;
constexpr std::size_t kMaxMessageLength = 1024;

// Throws out of the reading lambda, so code after a call can rely on the value having passed. The
// log names the member but not its content.
[[noreturn]] void Refuse(const char* member)
{
    LogPrintf("Cloud reply refused: member %s cannot be stored", member);
    throw ReplyMemberError(std::string("unsafe member ") + member);
}

// A number sent as text: empty gives nothing; anything but a whole
// number from `low` to INT_MAX refuses the reply.
std::optional<int> NumberText(const ReplyTree& tree, const char* member, int low)
{
    const std::string& text = ReplyText(tree, member);
    if (text.empty())
        return std::nullopt;
    const int value = ReplyInt(tree, member);
    // ReplyInt has already turned the text into an int, so only the lower bound is left to test.
    // With low 0, "-1" is refused; with INT_MIN this test cannot fail.
    if (value < low)
        Refuse(member);
    return value;
}

std::optional<int> OptionalNumberText(const ReplyTree& tree, const char* member, int low)
{
    // An absent member gives nothing here, whereas NumberText on its own expects the member to be
    // there.
    if (!tree.get_child_optional(member))
        return std::nullopt;
    return NumberText(tree, member, low);
}

std::string CheckedText(const ReplyTree& tree, const char* member, bool (*check)(std::string_view))
{
    const std::string& text = ReplyText(tree, member);
    // Empty text skips the check and is returned as it is, since it stands for "no value" and not
    // for a malformed one.
    if (!text.empty() && !check(text))
        Refuse(member);
    return text;
}

bool IsStorableAddress(std::string_view text)
{
    if (text.size() > kMaxAddressLength)
        return false;
    // Tests characters, not address syntax: hexadecimal digits, dots and colons cover the written
    // forms of IPv4 and IPv6.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':'))
            return false;
    return true;
}

} // namespace

bool IsStorableText(std::string_view text, std::size_t maxLength)
{
    if (text.size() > maxLength)
        return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, would compare
    // below 0x20, and all non-ASCII text would be refused.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool IsStorableEmail(std::string_view text)
{
    return IsStorableText(text, kMaxEmailLength) && CAppUtility::GetInstance().IsValidEmail(text);
}

bool IsStorableUuid(std::string_view text)
{
    if (text.size() > kMaxUuidLength)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
            return false;
    return true;
}

std::optional<CheckUserReply> ReadCheckUserReply(std::string_view text)
{
    CheckUserReply reply;
    if (!ReadReply(text, [&reply](const ReplyTree& tree) {
            reply.auth = ReplyInt(tree, "auth");
            reply.resetPassword = ReplyInt(tree, "resetPassword");
            // Stays optional, so an empty text remains distinct from a time of 0; the sync method
            // on the next line folds empty into 0 instead.
            reply.passwordTime = NumberText(tree, "passwordTime", 0);
            reply.syncMethod = NumberText(tree, "syncMethod", INT_MIN).value_or(0);
            reply.newEmail = CheckedText(tree, "strNewEmailId", IsStorableEmail);
            reply.uuid = CheckedText(tree, "uuid", IsStorableUuid);
            reply.clientAddress = CheckedText(tree, "ip", IsStorableAddress);
            reply.twoFactor = OptionalNumberText(tree, "int2Factor", 0);
            reply.receivedRecordsTime = OptionalNumberText(tree, "intReceivedRecordsTime", 0);
            const auto received = tree.get_child_optional("intReceivedRecords");
            // True only for a plain value that is exactly "1". An absent member, a nested one or
            // any other text gives false and does not refuse the reply.
            reply.receivedRecords = received && received->empty() && received->data() == "1";
        }))
        return std::nullopt;
    return reply;
}

std::optional<LoginReply> ReadLoginReply(std::string_view text)
{
    LoginReply reply;
    if (!ReadReply(text, [&reply](const ReplyTree& tree) {
            reply.auth = ReplyInt(tree, "auth");
            reply.syncMethod = NumberText(tree, "syncMethod", INT_MIN).value_or(0);
            reply.passwordTime = NumberText(tree, "passwordTime", 0).value_or(0);
            reply.twoFactorUid = OptionalNumberText(tree, "int2FactorUid", 0);
        }))
        return std::nullopt;
    return reply;
}

std::optional<AccountSaveReply> ReadAccountSaveReply(std::string_view text, unsigned wanted)
{
    AccountSaveReply reply;
    if (!ReadReply(text, [&reply, wanted](const ReplyTree& tree) {
            reply.auth = ReplyInt(tree, "auth");
            // Members outside the mask cannot refuse the reply. For example, wanted 5 reads "save"
            // and "passwordTime" and leaves syncMethod without a value.
            if (wanted & kSaveMember)
                reply.save = ReplyInt(tree, "save");
            if (wanted & kSyncMethodMember)
                reply.syncMethod = ReplyInt(tree, "syncMethod");
            if (wanted & kPasswordTimeMember)
                reply.passwordTime = NumberText(tree, "passwordTime", 0).value_or(0);
        }))
        return std::nullopt;
    return reply;
}

std::optional<int> ReadStatusReply(std::string_view text, const char* member)
{
    int status = 0;
    if (!ReadReply(text, [&status, member](const ReplyTree& tree) { status = ReplyInt(tree, member); }))
        return std::nullopt;
    return status;
}

std::optional<TwoFactorReply> ReadRecreate2FactorReply(std::string_view text)
{
    TwoFactorReply reply;
    if (!ReadReply(text, [&reply](const ReplyTree& tree) {
            reply.status = ReplyInt(tree, "intStatus");
            reply.errorMessage = ReplyText(tree, "strErrorMsg");
            // Shown, never stored: only its length is bounded.
            if (reply.errorMessage.size() > kMaxMessageLength)
                Refuse("strErrorMsg");
            // With status 0 the uid is not looked at, so a reply that carries only the error
            // message is still read.
            if (reply.status != 0)
                reply.twoFactorUid = ReplyInt(tree, "int2FactorUid");
        }))
        return std::nullopt;
    return reply;
}
