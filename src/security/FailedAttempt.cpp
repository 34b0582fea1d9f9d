/*
 * Counts a failed password attempt and tells the person how many are left, or blocks the account
 * at the limit. The count comes from the shared failure record, so it goes on across the windows
 * that use it.
 */
#include "security/FailedAttempt.h"

#include <algorithm>

#include "controls/StringTable.h"
#include "platform/MessageIds.h"
#include "utility/FailedAttempts.h"

namespace {

constexpr int kMsgWrongPassword = 101;
constexpr int kMsgFiveAttemptsLeft = 25;

} // namespace

std::wstring AttemptsLeftText(int failures)
{
    return std::to_wstring(std::max(0, kFailedAttemptLimit - failures)) + L" Attempts Left.";
}

FailedAttemptResult CountFailedAttempt(const FailedAttemptServices& services, std::vector<int>& messages)
{
    const auto label = [&](const std::wstring& text, bool reveal) {
        // The label is optional, but the failure record and both limit callbacks must be set.
        if (services.setAttemptsLabel)
            services.setAttemptsLabel(text, reveal);
    };
    const auto show = [&](int id) {
        messages.push_back(id);
        (void)ShowTableMessage(id);
    };
    FailedAttemptResult result;
    result.count = services.failures->RecordFailure();
    if (result.count < kFailedAttemptLimit) {
        label(AttemptsLeftText(result.count), false);
        show(kMsgWrongPassword);
        if (result.count == 5) {
            // The text is the same as before; this second call is there to reveal it.
            label(AttemptsLeftText(result.count), true);
            show(kMsgFiveAttemptsLeft);
        }
        return result;
    }
    result.limitReached = true;
    // No message 101 at the limit: the label changes, then block, erase and message follow.
    label(kAttemptLimitText, false);
    services.blockAccount();
    services.onAttemptLimitReached();
    show(kMsgAccountBlocked);
    return result;
}
