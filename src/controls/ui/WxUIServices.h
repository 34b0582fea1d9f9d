#pragma once

#include <list>
#include <memory>

#include "platform/Dispatcher.h"
#include "platform/UIServices.h"

class wxGenericProgressDialog;
class wxTimer;
class wxWindow;

// The UI services on wxWidgets. Everything runs on the window thread: a call
// from a worker goes through the dispatcher and waits for its answer, and
// gets the answer that changes nothing once the dispatcher has closed.
// Message boxes are owned by the main frame and captioned with the
// application's title.
class CWxUIServices final : public IUIServices, public std::enable_shared_from_this<CWxUIServices> {
public:
    explicit CWxUIServices(std::shared_ptr<CDispatcher> dispatcher);
    ~CWxUIServices() override;

    UIAnswer ShowMessage(int messageId, UIButtons buttons, const std::vector<std::wstring>& args) override;
    UIAnswer ShowMessageText(const std::wstring& text, const std::wstring& caption, UIButtons buttons) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetCaption(UIWindowId window, const std::wstring& caption) override;
    void ShowProgress(int percent, const std::wstring& text) override;
    bool ShowCancellableProgress(int percent, const std::wstring& text) override;
    std::optional<std::wstring> AskPassword(const std::wstring& prompt, const std::wstring& caption) override;
    // A one-shot timer on the window thread.
    void CallAfter(std::chrono::milliseconds delay, std::function<void()> callback) override;

private:
    UIAnswer ShowBox(const std::wstring& text, const std::wstring& caption, UIButtons buttons, long iconStyle);
    void StartTimer(std::chrono::milliseconds delay, std::function<void()> callback);
    static wxWindow* Owner();

    std::shared_ptr<CDispatcher> m_dispatcher;
    std::list<std::unique_ptr<wxTimer>> m_timers;
    bool Progress(int percent, const std::wstring& text, bool cancellable);

    std::unique_ptr<wxGenericProgressDialog> m_progress;
    bool m_progressCancellable = false;
};
