/*
 * Shows message boxes, progress, the password prompt and the wait cursor, and runs delayed
 * callbacks, on the window thread whichever thread asks. A call from another thread hands itself
 * to the dispatcher, where it runs again and this time passes the thread check; the caller waits
 * for the result, except for a delayed callback, which is only posted. Both message calls end in
 * ShowBox and both progress calls in Progress, which keeps one window open from call to call.
 */
#include "controls/ui/WxUIServices.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "controls/ModalStack.h"
#include "controls/StringTable.h"
#include "controls/ui/WindowRegistry.h"
#include "platform/FileLog.h"

namespace {

long ButtonStyle(UIButtons buttons)
{
    switch (buttons) {
    case UIButtons::Ok:
        return wxOK;
    case UIButtons::OkCancel:
        return wxOK | wxCANCEL;
    case UIButtons::YesNo:
        return wxYES_NO;
    case UIButtons::YesNoCancel:
        return wxYES_NO | wxCANCEL;
    }
    return wxOK;
}

long IconStyle(UIIcon icon)
{
    switch (icon) {
    case UIIcon::None:
        return wxICON_NONE;
    case UIIcon::Information:
        return wxICON_INFORMATION;
    case UIIcon::Warning:
        return wxICON_WARNING;
    case UIIcon::Error:
        return wxICON_ERROR;
    case UIIcon::Question:
        return wxICON_QUESTION;
    }
    return wxICON_NONE;
}

// Results other than OK, Yes and No reach the default, where the buttons decide: a box with Yes,
// No and Cancel gives Cancel, while one with only Yes and No gives No.
UIAnswer ToAnswer(int result, UIButtons buttons)
{
    switch (result) {
    case wxID_OK:
        return UIAnswer::Ok;
    case wxID_YES:
        return UIAnswer::Yes;
    case wxID_NO:
        return UIAnswer::No;
    default:
        // Closing a Yes/No box without a choice is No.
        return buttons == UIButtons::YesNo ? UIAnswer::No : UIAnswer::Cancel;
    }
}

// A timer that runs its callback once and then waits to be collected.
class COneShotTimer final : public wxTimer {
public:
    explicit COneShotTimer(std::function<void()> callback) : m_callback(std::move(callback)) {}
    void Notify() override
    {
        m_fired = true;
        // Moved to a local because the callback may call CallAfter again: StartTimer then drops
        // the timers marked as fired, this one among them, and the running callback must outlive
        // that. For the same reason no member is touched after the call.
        auto callback = std::move(m_callback);
        if (callback)
            callback();
    }
    bool Fired() const { return m_fired; }

private:
    std::function<void()> m_callback;
    bool m_fired = false;
};

} // namespace

CWxUIServices::CWxUIServices(std::shared_ptr<CDispatcher> dispatcher) : m_dispatcher(std::move(dispatcher)) {}

// Defined here because the header only forward-declares the timer and progress window types, and
// the unique_ptr members need them complete to delete them.
CWxUIServices::~CWxUIServices() = default;

// Falls back to the application's top window while no main frame is registered, and to null, a box
// without an owner, when there is no application object.
wxWindow* CWxUIServices::Owner()
{
    if (auto* frame = CWindowRegistry::Get().Find(kMainFrameWindowId))
        return frame;
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

UIAnswer CWxUIServices::ShowBox(const std::wstring& text, const std::wstring& caption, UIButtons buttons,
                                long iconStyle)
{
    // Once the dispatcher has closed there is no answer to wait for, and the caller gets
    // DefaultUIAnswer for its buttons.
    if (!m_dispatcher->IsWindowThread())
        return m_dispatcher->InvokeAndWait([&] { return ShowBox(text, caption, buttons, iconStyle); })
            .value_or(DefaultUIAnswer(buttons));
    wxMessageDialog box(Owner(), text, caption.empty() ? wxString(kApplicationTitle.data()) : wxString(caption),
                        ButtonStyle(buttons) | iconStyle);
    const int result = box.ShowModal();
    // Ended by a lock or a close, not answered: even a Yes/No box is Cancel.
    if (CModalStack::Get().IsEnding())
        return UIAnswer::Cancel;
    return ToAnswer(result, buttons);
}

UIAnswer CWxUIServices::ShowMessage(int messageId, UIButtons buttons, const std::vector<std::wstring>& args)
{
    // The table entry decides only the text and the icon; the buttons come from the caller, and
    // the empty caption becomes the application's title in ShowBox.
    const MessageEntry* entry = FindMessage(messageId);
    if (entry == nullptr) {
        // A number missing from the table is our fault; say something rather
        // than nothing.
        LogPrintf("message %d is not in the string table", messageId);
        return ShowBox(L"Message " + std::to_wstring(messageId), {}, buttons, wxICON_NONE);
    }
    return ShowBox(MessageText(messageId, args), {}, buttons, IconStyle(entry->icon));
}

UIAnswer CWxUIServices::ShowMessageText(const std::wstring& text, const std::wstring& caption, UIButtons buttons)
{
    return ShowBox(text, caption, buttons, wxICON_NONE);
}

void CWxUIServices::BeginWaitCursor()
{
    if (!m_dispatcher->IsWindowThread()) {
        (void)m_dispatcher->InvokeAndWait([this] { BeginWaitCursor(); });
        return;
    }
    wxBeginBusyCursor();
}

void CWxUIServices::EndWaitCursor()
{
    if (!m_dispatcher->IsWindowThread()) {
        (void)m_dispatcher->InvokeAndWait([this] { EndWaitCursor(); });
        return;
    }
    // wx counts the begins, so after two of them the cursor stays busy until the second end. The
    // check makes an end without a begin do nothing.
    if (wxIsBusy())
        wxEndBusyCursor();
}

void CWxUIServices::SetCaption(UIWindowId window, const std::wstring& caption)
{
    if (!m_dispatcher->IsWindowThread()) {
        (void)m_dispatcher->InvokeAndWait([&] { SetCaption(window, caption); });
        return;
    }
    // A window destroyed since the caller took its number is not found, and the caption is dropped
    // silently.
    if (auto* target = CWindowRegistry::Get().Find(window))
        target->SetLabel(caption);
}

void CWxUIServices::ShowProgress(int percent, const std::wstring& text)
{
    (void)Progress(percent, text, false);
}

bool CWxUIServices::ShowCancellableProgress(int percent, const std::wstring& text)
{
    return Progress(percent, text, true);
}

bool CWxUIServices::Progress(int percent, const std::wstring& text, bool cancellable)
{
    if (!m_dispatcher->IsWindowThread()) {
        // A closed window thread cannot show the Cancel button: the work stops.
        return m_dispatcher->InvokeAndWait([&] { return Progress(percent, text, cancellable); }).value_or(false);
    }
    // Below 0 or from 100 on the work is over and the window goes.
    if (percent < 0 || percent >= 100) {
        // Returns true because finishing is not cancelling. Update below therefore sees only 0 to
        // 99, within the maximum of 100 the window is made with.
        m_progress.reset();
        return true;
    }
    // The Cancel button is fixed when the window is made, so a change between the two kinds of
    // progress needs a new window.
    if (m_progress && m_progressCancellable != cancellable)
        m_progress.reset();
    if (!m_progress) {
        m_progress = std::make_unique<wxGenericProgressDialog>(wxString(kApplicationTitle.data()), text, 100, Owner(),
                                                               wxPD_APP_MODAL | wxPD_AUTO_HIDE |
                                                                   (cancellable ? wxPD_CAN_ABORT : 0));
        m_progressCancellable = cancellable;
    }
    // False once the user has pressed Cancel. The window is kept even then, so the caller still
    // has to report a percentage outside 0 to 99 to be rid of it.
    return m_progress->Update(percent, text);
}

std::optional<std::wstring> CWxUIServices::AskPassword(const std::wstring& prompt, const std::wstring& caption)
{
    // InvokeAndWait wraps the optional in another one; value_or flattens them, so a closed
    // dispatcher looks the same as a cancelled prompt. An empty password confirmed with OK is
    // different: it comes back as an empty string.
    if (!m_dispatcher->IsWindowThread())
        return m_dispatcher->InvokeAndWait([&] { return AskPassword(prompt, caption); }).value_or(std::nullopt);
    wxPasswordEntryDialog dialog(Owner(), prompt, caption.empty() ? wxString(kApplicationTitle.data()) : caption);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    std::wstring password = dialog.GetValue().ToStdWstring();
    // The dialog's own copy does not outlive it; empty its control now.
    dialog.SetValue(wxString());
    return password;
}

void CWxUIServices::CallAfter(std::chrono::milliseconds delay, std::function<void()> callback)
{
    if (!m_dispatcher->IsWindowThread()) {
        // The weak pointer lets the services go while the request is still queued; the callback is
        // then dropped. The delay starts when the window thread takes the request up, not when the
        // worker makes it.
        m_dispatcher->Post([self = weak_from_this(), delay, callback = std::move(callback)]() mutable {
            if (auto services = self.lock())
                services->StartTimer(delay, std::move(callback));
        });
        return;
    }
    StartTimer(delay, std::move(callback));
}

// Window thread only: m_timers has no lock, and CallAfter sees to it that both its paths arrive
// here on that thread.
void CWxUIServices::StartTimer(std::chrono::milliseconds delay, std::function<void()> callback)
{
    // Timers that have run are collected here rather than deleted from
    // inside their own notification.
    m_timers.remove_if([](const auto& timer) { return static_cast<const COneShotTimer&>(*timer).Fired(); });
    auto timer = std::make_unique<COneShotTimer>(std::move(callback));
    // A delay of zero or less becomes 1 ms; wxTimer would take -1 as a request to reuse its
    // earlier interval.
    timer->StartOnce(static_cast<int>(std::max<std::chrono::milliseconds::rep>(delay.count(), 1)));
    // The list owns the running timer. Destroying the services destroys it too, which stops it,
    // and its callback never runs.
    m_timers.push_back(std::move(timer));
}
