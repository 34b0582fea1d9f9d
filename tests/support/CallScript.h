#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// One scripted answer of a fake service operation.
struct ScriptedReply {
    int code = 1;
    bool fromServer = true; // sign-in and account check
    std::string reply;      // reply text handed out
    bool flag = false;      // CheckUser's reset-password, the export dialog's attachments box
    int syncMethod = 0;
    std::vector<int> messages;  // string-table messages the call shows, in order
    bool showHttpError = false; // the call tells `code` as an HTTP error
};

// An answer that differs from the default only in its code (and whether it
// is the service's own reply).
inline ScriptedReply ReplyWithCode(int code, bool fromServer = true)
{
    ScriptedReply reply;
    reply.code = code;
    reply.fromServer = fromServer;
    return reply;
}

// Records the calls of a fake service and answers each from the script of
// its operation, in order, then from `defaultReply`. The messages of an
// answer are shown through the installed UI services, as the real service
// would show them. Calls may come from any thread.
class CCallScript {
public:
    struct Call {
        std::string operation;
        std::vector<std::wstring> args;
    };

    // The answer of the next call of `operation` not yet scripted.
    void Script(const std::string& operation, ScriptedReply reply);
    // Records the call and gives its answer.
    ScriptedReply Take(const std::string& operation, std::vector<std::wstring> args = {});

    std::vector<Call> Calls() const;
    std::vector<std::string> Operations() const;
    int Count(const std::string& operation) const;

    void SetDefault(ScriptedReply reply);

    // Calls of `operation` wait in Take until Release, so a test can look at
    // work while it is still running.
    void Hold(const std::string& operation);
    void Release(const std::string& operation);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::string> m_held;
    std::map<std::string, std::deque<ScriptedReply>> m_script;
    ScriptedReply m_default;
    std::vector<Call> m_calls;
};
