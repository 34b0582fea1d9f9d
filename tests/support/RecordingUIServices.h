#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/UIServices.h"

// Records what the core asked of the person and answers from a script.
class CRecordingUIServices : public IUIServices {
public:
    struct Message {
        int id;
        UIButtons buttons;
        std::vector<std::wstring> args;
    };

    UIAnswer ShowMessage(int messageId, UIButtons buttons, const std::vector<std::wstring>& args) override;
    // Recorded with id 0 and the text and caption as arguments.
    UIAnswer ShowMessageText(const std::wstring& text, const std::wstring& caption, UIButtons buttons) override;
    void BeginWaitCursor() override
    {
        ++waitCursorDepth;
        ++waitCursorCount;
    }
    void EndWaitCursor() override { --waitCursorDepth; }
    void SetCaption(UIWindowId window, const std::wstring& caption) override;
    void ShowProgress(int percent, const std::wstring& text) override;
    // Recorded in `progress` too; false (cancelled) from the call numbered
    // `cancelProgressAt` on (counting from 1; 0: never).
    bool ShowCancellableProgress(int percent, const std::wstring& text) override;
    // Recorded as prompt and caption; answered from `passwords` in order,
    // nothing (cancelled) when it is empty.
    std::optional<std::wstring> AskPassword(const std::wstring& prompt, const std::wstring& caption) override;
    // Timers run at once (the default) or wait for RunNextTimer. Each delay
    // passes on the process-wide sleeper as its timer runs, so a test under
    // CScopedFakeTime sees the clock move by it and never really waits.
    void CallAfter(std::chrono::milliseconds delay, std::function<void()> callback) override;
    // Runs the oldest waiting timer; false when none waits.
    bool RunNextTimer();

    std::vector<int> MessageIds() const;

    std::vector<Message> messages;
    std::deque<UIAnswer> answers; // taken in order; Ok/Yes when empty
    std::vector<std::pair<UIWindowId, std::wstring>> captions;
    std::vector<std::pair<int, std::wstring>> progress;
    int cancellableProgressCalls = 0;
    int cancelProgressAt = 0;
    std::vector<std::pair<std::wstring, std::wstring>> passwordPrompts;
    std::deque<std::optional<std::wstring>> passwords;
    int waitCursorDepth = 0;
    int waitCursorCount = 0;
    bool runTimersAtOnce = true;
    std::vector<std::chrono::milliseconds> timerDelays; // every timer asked for
    std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> pendingTimers;

private:
    bool m_runningTimers = false;
};

// The OK button's captions of a lock-out wait from `fromSeconds` down to 0,
// then "OK".
std::vector<std::wstring> LockoutCaptions(int fromSeconds);

// Installs a recording fake for one test's lifetime and puts back the
// services it replaced (the window services in window tests).
class CScopedRecordingUI {
public:
    CScopedRecordingUI();
    ~CScopedRecordingUI();
    CScopedRecordingUI(const CScopedRecordingUI&) = delete;
    CScopedRecordingUI& operator=(const CScopedRecordingUI&) = delete;
    CRecordingUIServices& operator*() { return *m_services; }
    CRecordingUIServices* operator->() { return m_services.get(); }

private:
    std::shared_ptr<CRecordingUIServices> m_services;
    std::shared_ptr<IUIServices> m_old;
};
