/*
 * Stands in for the user interface: each request is noted in a public list, and answers come from
 * queues the test fills beforehand. Timers go through one queue, which CallAfter empties at once
 * or the test steps through with RunNextTimer. The scoped class installs such a fake and restores
 * the former services.
 */
#include "support/RecordingUIServices.h"

#include "platform/Clock.h"

UIAnswer CRecordingUIServices::ShowMessage(int messageId, UIButtons buttons, const std::vector<std::wstring>& args)
{
    messages.push_back({messageId, buttons, args});
    if (!answers.empty()) {
        const UIAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Without a scripted answer, questions offering Yes get Yes and the rest get Ok, so a test
    // need only script the answers that differ.
    return (buttons == UIButtons::YesNo || buttons == UIButtons::YesNoCancel) ? UIAnswer::Yes : UIAnswer::Ok;
}

UIAnswer CRecordingUIServices::ShowMessageText(const std::wstring& text, const std::wstring& caption, UIButtons buttons)
{
    return ShowMessage(0, buttons, {text, caption});
}

void CRecordingUIServices::SetCaption(UIWindowId window, const std::wstring& caption)
{
    captions.emplace_back(window, caption);
}

void CRecordingUIServices::ShowProgress(int percent, const std::wstring& text)
{
    progress.emplace_back(percent, text);
}

bool CRecordingUIServices::ShowCancellableProgress(int percent, const std::wstring& text)
{
    progress.emplace_back(percent, text);
    ++cancellableProgressCalls;
    // With cancelProgressAt at 3, calls 1 and 2 return true, and call 3 and later ones return
    // false.
    return cancelProgressAt == 0 || cancellableProgressCalls < cancelProgressAt;
}

std::optional<std::wstring> CRecordingUIServices::AskPassword(const std::wstring& prompt, const std::wstring& caption)
{
    passwordPrompts.emplace_back(prompt, caption);
    if (passwords.empty())
        return std::nullopt;
    // An entry may itself be empty, which cancels this one prompt while later prompts still get
    // their passwords.
    auto answer = std::move(passwords.front());
    passwords.pop_front();
    return answer;
}

void CRecordingUIServices::CallAfter(std::chrono::milliseconds delay, std::function<void()> callback)
{
    timerDelays.push_back(delay);
    pendingTimers.emplace_back(delay, std::move(callback));
    // A timer that starts the next one runs it after returning, not inside
    // itself, as a real timer would.
    if (!runTimersAtOnce || m_runningTimers)
        return;
    m_runningTimers = true;
    // A callback that calls CallAfter only queues its timer, because the flag is set; this loop
    // picks it up once the callback has returned. A chain of timers must therefore end, or the
    // loop never does.
    while (RunNextTimer()) {
    }
    m_runningTimers = false;
}

bool CRecordingUIServices::RunNextTimer()
{
    if (pendingTimers.empty())
        return false;
    // The timer leaves the queue before its callback runs, so a callback that adds timers or calls
    // RunNextTimer does not meet itself again.
    auto [delay, callback] = std::move(pendingTimers.front());
    pendingTimers.pop_front();
    SleepFor(delay);
    if (callback)
        callback();
    return true;
}

std::vector<int> CRecordingUIServices::MessageIds() const
{
    std::vector<int> ids;
    for (const auto& m : messages)
        ids.push_back(m.id);
    return ids;
}

CScopedRecordingUI::CScopedRecordingUI() : m_services(std::make_shared<CRecordingUIServices>()), m_old(GetUIServices())
{
    InstallUIServices(m_services);
}

CScopedRecordingUI::~CScopedRecordingUI()
{
    InstallUIServices(m_old);
}

std::vector<std::wstring> LockoutCaptions(int fromSeconds)
{
    std::vector<std::wstring> captions;
    // From 2 this gives "Wait (2 sec)", "Wait (1 sec)", "Wait (0 sec)" and "OK"; a negative start
    // gives "OK" alone.
    for (int s = fromSeconds; s >= 0; --s)
        captions.push_back(L"Wait (" + std::to_wstring(s) + L" sec)");
    captions.push_back(L"OK");
    return captions;
}
