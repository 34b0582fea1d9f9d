/*
 * Keeps the stack of open modal dialogs and unwinds it on request. EndAll queues the work and asks
 * the innermost dialog to end; each Exit then asks the next one, until the empty stack lets
 * RunWaiting go ahead.
 */
#include "controls/ModalStack.h"

#include <algorithm>
#include <utility>

CModalStack& CModalStack::Get()
{
    static CModalStack stack;
    return stack;
}

void CModalStack::SetHandlers(EndDialog end, Post post)
{
    m_end = std::move(end);
    m_post = std::move(post);
}

bool CModalStack::Enter(Dialog dialog)
{
    if (m_ending)
        return false;
    m_open.push_back(dialog);
    return true;
}

void CModalStack::Exit(Dialog dialog)
{
    // Searches from the innermost end, where the dialog normally is; a reverse iterator's base()
    // lies one past its element, hence the std::next.
    const auto at = std::find(m_open.rbegin(), m_open.rend(), dialog);
    if (at != m_open.rend())
        m_open.erase(std::next(at).base());
    // Forgets the handle, or a later dialog at the same address would count as already asked and
    // never be ended.
    if (m_asked == dialog)
        m_asked = nullptr;
    if (!m_ending)
        return;
    if (!m_open.empty()) {
        EndInnermost();
        return;
    }
    // The dialog's caller goes on with Cancel first; refusals last until the
    // waiting work starts.
    if (m_post)
        m_post([this] { RunWaiting(); });
    else
        RunWaiting();
}

bool CModalStack::IsOpen(Dialog dialog) const
{
    return std::find(m_open.begin(), m_open.end(), dialog) != m_open.end();
}

void CModalStack::EndAll(std::function<void()> then)
{
    // With the stack empty but the ending still under way, new work joins the queue behind the
    // work already waiting.
    if (m_open.empty() && !m_ending) {
        if (then)
            then();
        return;
    }
    if (then)
        m_waiting.push_back(std::move(then));
    if (m_ending)
        return;
    m_ending = true;
    EndInnermost();
}

void CModalStack::EndInnermost()
{
    // Only the innermost loop can end; the others follow as each returns.
    if (m_open.empty() || m_asked == m_open.back() || !m_end)
        return;
    m_asked = m_open.back();
    m_end(m_asked);
}

void CModalStack::RunWaiting()
{
    // Cleared before the work runs, so that the work itself may open dialogs. The queue is moved
    // out first, so work added meanwhile cannot disturb the loop.
    m_ending = false;
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& work : waiting)
        work();
}
