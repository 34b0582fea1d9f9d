/*
 * Sends a failure text to the installed sink, or to standard error when there is none.
 */
#include "platform/FailureReport.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
FailureSink g_sink;

} // namespace

void ReportFailure(std::string_view text)
{
    // The sink is copied and then called without the lock, so it may itself report a failure or
    // replace the sink.
    FailureSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(text);
        return;
    }
    const std::string line = "Tarnwick Vault: " + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

void SetFailureSink(FailureSink sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}
