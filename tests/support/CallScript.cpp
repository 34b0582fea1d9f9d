/*
 * Answers fake service calls from per-operation queues and logs each call. Take is the centre: it
 * logs the call, waits while its operation is held, picks the answer, then shows that answer's
 * messages. All state sits behind one mutex, so tests and worker threads can use the object
 * together.
 */
#include "support/CallScript.h"

#include "cloud/HttpErrors.h"
#include "platform/UIServices.h"

void CCallScript::Script(const std::string& operation, ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_script[operation].push_back(std::move(reply));
}

ScriptedReply CCallScript::Take(const std::string& operation, std::vector<std::wstring> args)
{
    ScriptedReply reply;
    {
        std::unique_lock lock(m_mutex);
        // Logged before the wait, so a test sees a held call in Calls while it is still blocked.
        m_calls.push_back({operation, std::move(args)});
        // The wait gives up the mutex, so Release and Script can run meanwhile; an answer scripted
        // during the hold is still used.
        m_released.wait(lock, [&] { return !m_held.contains(operation); });
        auto& queued = m_script[operation];
        if (queued.empty()) {
            // Copied rather than moved, because the default serves any number of calls.
            reply = m_default;
        } else {
            reply = std::move(queued.front());
            queued.pop_front();
        }
    }
    // Shown after the lock ends, so UI code that calls back into this script cannot deadlock on
    // the mutex.
    if (reply.showHttpError)
        ShowHttpError(reply.code);
    for (const int id : reply.messages)
        ShowMessage(id);
    return reply;
}

std::vector<CCallScript::Call> CCallScript::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> CCallScript::Operations() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> operations;
    for (const auto& call : m_calls)
        operations.push_back(call.operation);
    return operations;
}

int CCallScript::Count(const std::string& operation) const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const auto& call : m_calls)
        count += call.operation == operation ? 1 : 0;
    return count;
}

void CCallScript::SetDefault(ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_default = std::move(reply);
}

void CCallScript::Hold(const std::string& operation)
{
    std::lock_guard lock(m_mutex);
    m_held.insert(operation);
}

void CCallScript::Release(const std::string& operation)
{
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(operation);
    }
    // Wakes all waiters, since they may wait for different operations; each checks its own again.
    m_released.notify_all();
}
