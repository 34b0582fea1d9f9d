/*
 * Shows a pulsing progress window and lets work on other threads drive it. CProgressHandle turns
 * its calls into tasks that run at once on the window thread or are posted to it. The tasks share
 * a state holding a mutex, a closed flag and the window's registry id, so they can outlive the
 * handle, and they look the window up by id instead of keeping a pointer.
 */
#include "controls/ui/ProgressDlg.h"

#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/WindowRegistry.h"
#include "platform/Dispatcher.h"
#include "platform/TextConversion.h"
#include "utility/AppUtility.h"

namespace {

constexpr int kTimerId = 1270;

} // namespace

CProgressDlg::CProgressDlg(const wxString& title)
    : CTarnDialogEx(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION), m_timer(this, kTimerId)
{
    if (const wxFont& font = CAppResources::Get().GetFont(10); font.IsOk())
        SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Without autoresize the label keeps the width the sizer gives it, whatever the length of the
    // text.
    m_text = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_gauge =
        new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(FromDIP(360), -1), wxGA_HORIZONTAL | wxGA_SMOOTH);
    sizer->Add(m_text, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, FromDIP(12)));
    sizer->Add(m_gauge, wxSizerFlags().Expand().Border(wxALL, FromDIP(12)));
    SetSizerAndFit(sizer);
    // Reaches only children that already exist, so it comes after they are created.
    WhitenControls();
    CentreOnScreen();
    Bind(wxEVT_TIMER, &CProgressDlg::OnTimer, this, kTimerId);
    m_timer.Start(kPulseMs);
}

CProgressDlg::~CProgressDlg()
{
    m_timer.Stop();
}

wxString CProgressDlg::StartupTitle()
{
    return wxString::FromUTF8(CAppUtility::GetInstance().GetProductVersionText());
}

void CProgressDlg::SetText(const wxString& text)
{
    m_text->SetLabel(text);
    Layout();
}

wxString CProgressDlg::GetText() const
{
    return m_text->GetLabel();
}

std::uint64_t CProgressDlg::GetPulseCount() const
{
    return m_pulses;
}

void CProgressDlg::OnTimer(wxTimerEvent&)
{
    // The bar shows that work goes on, not how much is done.
    m_gauge->Pulse();
    ++m_pulses;
}

CProgressHandle::CProgressHandle(bool withTitle) : m_state(std::make_shared<State>())
{
    const wxString title =
        withTitle ? wxString::FromUTF8(CAppUtility::GetInstance().GetProductVersionText()) : wxString();
    // Captures the shared state and not `this`, because the handle may be gone when the task runs.
    RunOnWindowThread([state = m_state, title] {
        {
            // The lock ends before the window is built, so calls from other threads do not wait
            // for that.
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return; // closed before it could show
        }
        auto* window = new CProgressDlg(title);
        const UIWindowId id = CWindowRegistry::Get().Register(window);
        {
            std::lock_guard lock(state->mutex);
            state->window = id;
        }
        window->Show();
        // Paints now and not at the next paint event, so the window shows its content even if the
        // window thread goes straight on with work.
        window->Update();
    });
}

CProgressHandle::~CProgressHandle()
{
    Close();
}

void CProgressHandle::RunOnWindowThread(std::function<void()> task)
{
    const auto dispatcher = GetDispatcher();
    // On the window thread the task is finished when the call returns; from elsewhere the caller
    // does not wait for it.
    if (dispatcher->IsWindowThread())
        task();
    else
        dispatcher->Post(std::move(task));
}

void CProgressHandle::SetText(const std::wstring& text)
{
    {
        // This check spares a needless post; the one inside the task catches a Close made in
        // between.
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
    }
    RunOnWindowThread([state = m_state, text] {
        UIWindowId id = 0;
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
            id = state->window;
        }
        if (auto* window = CWindowRegistry::Get().FindAs<CProgressDlg>(id)) {
            window->SetText(text);
            window->Update();
        }
    });
}

void CProgressHandle::Close()
{
    {
        // The flag changes under the lock, so only the first call goes on to destroy the window,
        // and the destructor may call Close again.
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->closed = true;
    }
    RunOnWindowThread([state = m_state] {
        UIWindowId id = 0;
        {
            std::lock_guard lock(state->mutex);
            id = state->window;
        }
        if (auto* window = CWindowRegistry::Get().FindAs<CProgressDlg>(id)) {
            // Unregistered first, because wxWidgets may delete a top-level window only later, and
            // no lookup should find it meanwhile.
            CWindowRegistry::Get().Unregister(id);
            window->Destroy();
        }
    });
}

CProgressDlg* CProgressHandle::GetWindow() const
{
    UIWindowId id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return nullptr;
        id = m_state->window;
    }
    return CWindowRegistry::Get().FindAs<CProgressDlg>(id);
}
