/*
 * Holds two helpers for the settings pages: a forgiving number parser and a worker job that
 * transfers icons and attachments under a progress window.
 */
#include "security/SettingsWork.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <mutex>

#include "controls/AppLocks.h"
#include "controls/WorkerRegistry.h"
#include "cloud/CloudClient.h"
#include "platform/Dispatcher.h"
#include "security/SettingsHost.h"

namespace {

constexpr wchar_t kTransferProgressText[] = L"Synchronizing custom icons and attachments...";

} // namespace

// Skips leading blanks and ignores what follows the digits: " 12 days" gives 12, while "-" or
// "abc" gives nothing.
std::optional<int> LeadingInteger(std::wstring_view text)
{
    std::size_t at = 0;
    while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+'))
        negative = text[at++] == L'-';
    long long value = 0;
    const std::size_t first = at;
    // Capping at 2147483648 stops long input from overflowing, yet still lets "-2147483648" reach
    // INT_MIN; the clamp below brings the positive case down to INT_MAX.
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at)
        value = std::min<long long>(value * 10 + (text[at] - L'0'), 1LL + INT_MAX);
    if (at == first)
        return std::nullopt;
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// When this returns false, `done` is never called, so the caller must handle that case itself.
bool StartSideFileTransfer(const std::shared_ptr<ISettingsHost>& host, bool downloadFirst,
                           std::function<void(int result)> done)
{
    std::shared_ptr<IStartupProgress> progress = host->OpenProgress();
    if (progress != nullptr)
        progress->SetText(kTransferProgressText);
    const bool started = GetWorkerRegistry().Start(
        WorkerKind::Other, [progress, downloadFirst, done = std::move(done)](std::stop_token) {
            int result = 0;
            {
                // A running cloud sync finishes first.
                std::lock_guard lock(AppLocks::Get().cloudSync);
                result = GetCloudClient()->SyncIconsAndAttachments(downloadFirst);
            }
            if (progress != nullptr)
                progress->Close();
            // Posted after the sync lock is released, so `done` does not run under it.
            if (done)
                GetDispatcher()->Post([done, result] { done(result); });
        });
    // The job that would close the window never ran.
    if (!started && progress != nullptr)
        progress->Close();
    return started;
}
