#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "prefs/AppPrefMgr.h"
#include "utility/AppUtility.h"
#include "utility/FailedAttempts.h"
#include "storage/CurrentDatabase.h"

namespace {

constexpr std::chrono::milliseconds kCountdownStep{1000};

struct Countdown {
    std::shared_ptr<IUIServices> services;
    UIWindowId window = 0;
    std::int64_t seconds = 0;
    std::function<void()> onFinished;
};

// One caption per second, from the timer, so the window thread never waits.
void Tick(const std::shared_ptr<Countdown>& countdown)
{
    if (countdown->seconds < 0) {
        countdown->services->SetCaption(countdown->window, L"OK");
        if (countdown->onFinished)
            countdown->onFinished();
        return;
    }
    countdown->services->SetCaption(countdown->window, L"Wait (" + std::to_wstring(countdown->seconds) + L" sec)");
    --countdown->seconds;
    countdown->services->CallAfter(kCountdownStep, [countdown] { Tick(countdown); });
}

} // namespace

void CAppUtility::RunLockoutCountdown(int failedAttempts, UIWindowId window, std::function<void()> onFinished) const
{
    if (failedAttempts < 3) {
        if (onFinished)
            onFinished();
        return;
    }
    auto countdown = std::make_shared<Countdown>();
    countdown->services = GetUIServices();
    countdown->window = window;
    countdown->seconds = 5 * std::int64_t{failedAttempts} - 10;
    countdown->onFinished = std::move(onFinished);
    Tick(countdown);
}

void CAppUtility::OnAttemptLimitReached() const
{
    const auto manager = CAppPrefMgr::GetInstance();
    if (!manager->GetPrefs()->GetClearDataOnBlock())
        return;
    LogPrintf("Failed-attempt limit reached: erasing the local data");
    // The vault in memory describes the erased file: forgotten first, so
    // nothing writes it back.
    if (!ReleaseCurrentDatabase())
        LogPrintf("Failed-attempt limit reached: a worker still held the vault");
    const auto remaining = manager->DeleteLocalData();
    // The program goes on to a first start, so its log begins again.
    CFileLog::Reopen();
    for (const auto& left : remaining)
        LogPrintf("Failed-attempt limit reached: %s was not erased", left.c_str());
    // The next unlock is a first start: the folders are there again, empty,
    // and the count went with the preferences.
    manager->CreateFolders();
    if (!FileExists(manager->GetPreferencesFilePath()))
        CFailedAttempts::GetInstance().Reset();
}
