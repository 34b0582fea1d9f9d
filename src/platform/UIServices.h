#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the core hands to a person: message boxes by string-table number,
// questions, a wait cursor, captions and progress. The application installs
// the window implementation at start-up; without one, messages are dropped
// and questions get their default answer.
enum class UIButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class UIAnswer { Ok, Cancel, Yes, No };

// The answer when nobody can be asked: OK for a notice, otherwise the
// answer that changes nothing (Cancel, No).
UIAnswer DefaultUIAnswer(UIButtons buttons);

// Identifies a window to the services without the core knowing windows.
using UIWindowId = std::uintptr_t;

class IUIServices {
public:
    virtual ~IUIServices() = default;

    // Shows message number `messageId` of the string table; `%s` places in
    // the text take `args` in order.
    virtual UIAnswer ShowMessage(int messageId, UIButtons buttons, const std::vector<std::wstring>& args) = 0;
    // For the few texts that are not in the string table.
    virtual UIAnswer ShowMessageText(const std::wstring& text, const std::wstring& caption, UIButtons buttons) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual void SetCaption(UIWindowId window, const std::wstring& caption) = 0;
    virtual void ShowProgress(int percent, const std::wstring& text) = 0;
    // The same window with a Cancel button: false once the person asked the
    // work to stop. By default the plain progress, never cancelled.
    virtual bool ShowCancellableProgress(int percent, const std::wstring& text);
    // Asks for a password in a plain prompt: the typed text, or nothing when
    // the person cancels. The caller wipes the text (SecureClear) after use.
    virtual std::optional<std::wstring> AskPassword(const std::wstring& prompt, const std::wstring& caption) = 0;
    // Calls `callback` once on the window thread after `delay` (a one-shot
    // timer); the window thread goes on handling events meanwhile. Without a
    // timer of its own a service waits on the process-wide sleeper and then
    // calls, so no wait is ever cut short.
    virtual void CallAfter(std::chrono::milliseconds delay, std::function<void()> callback);
};

void InstallUIServices(std::shared_ptr<IUIServices> services);
std::shared_ptr<IUIServices> GetUIServices();

// Shorthands for the common cases.
void ShowMessage(int messageId, const std::vector<std::wstring>& args = {});
bool AskYesNo(int messageId, const std::vector<std::wstring>& args = {});

class CWaitCursorScope {
public:
    CWaitCursorScope();
    ~CWaitCursorScope();
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

private:
    std::shared_ptr<IUIServices> m_services;
};
