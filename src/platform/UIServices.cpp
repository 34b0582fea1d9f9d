/*
 * Keeps the process-wide user interface service and supplies the behaviour for when none is
 * installed. The slot starts with a silent service that gives default answers; InstallUIServices
 * replaces it, and the free functions fetch the current one at each call.
 */
#include "platform/UIServices.h"

#include "platform/Clock.h"
#include "platform/SharedSlot.h"

bool IUIServices::ShowCancellableProgress(int percent, const std::wstring& text)
{
    ShowProgress(percent, text);
    return true;
}

// Blocks the calling thread for the whole delay and runs the callback on that thread. An empty
// callback still costs the wait.
void IUIServices::CallAfter(std::chrono::milliseconds delay, std::function<void()> callback)
{
    SleepFor(delay);
    if (callback)
        callback();
}

UIAnswer DefaultUIAnswer(UIButtons buttons)
{
    switch (buttons) {
    case UIButtons::Ok:
        return UIAnswer::Ok;
    case UIButtons::OkCancel:
        return UIAnswer::Cancel;
    case UIButtons::YesNo:
    case UIButtons::YesNoCancel:
        return UIAnswer::No;
    }
    // Reached only by a value outside the enumeration.
    return UIAnswer::Cancel;
}

namespace {

class CSilentUIServices final : public IUIServices {
public:
    UIAnswer ShowMessage(int, UIButtons buttons, const std::vector<std::wstring>&) override
    {
        return DefaultUIAnswer(buttons);
    }
    UIAnswer ShowMessageText(const std::wstring&, const std::wstring&, UIButtons buttons) override
    {
        return ShowMessage(0, buttons, {});
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void SetCaption(UIWindowId, const std::wstring&) override {}
    void ShowProgress(int, const std::wstring&) override {}
    // The same result as a prompt the person cancelled.
    std::optional<std::wstring> AskPassword(const std::wstring&, const std::wstring&) override { return {}; }
};

CSharedSlot<IUIServices>& ServicesSlot()
{
    // Built on first use, so it works even when called during static initialisation.
    static CSharedSlot<IUIServices> slot(std::make_shared<CSilentUIServices>());
    return slot;
}

} // namespace

void InstallUIServices(std::shared_ptr<IUIServices> services)
{
    // Installing null brings the silent service back.
    if (!services)
        services = std::make_shared<CSilentUIServices>();
    ServicesSlot().Set(std::move(services));
}

std::shared_ptr<IUIServices> GetUIServices()
{
    return ServicesSlot().Get();
}

void ShowMessage(int messageId, const std::vector<std::wstring>& args)
{
    GetUIServices()->ShowMessage(messageId, UIButtons::Ok, args);
}

bool AskYesNo(int messageId, const std::vector<std::wstring>& args)
{
    return GetUIServices()->ShowMessage(messageId, UIButtons::YesNo, args) == UIAnswer::Yes;
}

// Holds on to the service, so the end call reaches the one that got the begin call even if another
// is installed meanwhile.
CWaitCursorScope::CWaitCursorScope() : m_services(GetUIServices())
{
    m_services->BeginWaitCursor();
}

CWaitCursorScope::~CWaitCursorScope()
{
    m_services->EndWaitCursor();
}
