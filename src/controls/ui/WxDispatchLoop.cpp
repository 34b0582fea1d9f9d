#include "controls/ui/WxDispatchLoop.h"

#include <wx/app.h>
#include <wx/thread.h>

void CWxDispatchLoop::Post(std::function<void()> task)
{
    // Held while queuing so that Close cannot pass a post that is about to
    // reach an application object on its way out.
    std::lock_guard lock(m_mutex);
    if (m_closed || wxTheApp == nullptr)
        return;
    wxTheApp->CallAfter(std::move(task));
}

bool CWxDispatchLoop::IsWindowThread() const
{
    return wxThread::IsMain();
}

void CWxDispatchLoop::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}
