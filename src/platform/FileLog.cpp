#include "platform/FileLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/KnownFolders.h"
#include "platform/PathNames.h"
#include "platform/ProcessConstants.h"
#include "platform/UniqueFd.h"

std::string FormatLogLine(std::string_view text, std::time_t when)
{
    struct tm local {};
    char stamp[200] = {};
    if (localtime_r(&when, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%H:%M:%S %z", &local);
    std::string line(stamp);
    line += " - ";
    line += text;
    return line;
}

std::string FormatLogLine(std::string_view text)
{
    return FormatLogLine(text, std::time(nullptr));
}

namespace {

// The path is found by the first entry. The lookup must not log its own
// failure, and a failure is not remembered: the next entry tries again, so the
// log never lands in the current folder.
std::filesystem::path EstablishLogPath()
{
    return g_strLogPath.GetOrFill([] {
        std::filesystem::path documents;
        if (LookUpSpecialFolder(ShellFolder::Documents, documents) != 0)
            return std::filesystem::path();
        return documents / kLogFileName;
    });
}

// Held over each entry's open and write (the rollover renames the file) and
// over Close, so no entry recreates a closed log.
std::mutex& LogMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool g_logClosed = false; // guarded by LogMutex()

void AppendEntry(std::string entry)
{
    const auto path = EstablishLogPath();
    if (path.empty())
        return;
    if (entry.empty() || entry.back() != '\n')
        entry.push_back('\n');
    auto openLog = [&path] {
        return CUniqueFd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    };
    const std::lock_guard lock(LogMutex());
    if (g_logClosed)
        return;
    CUniqueFd fd = openLog();
    if (!fd)
        return;
    struct stat status {};
    if (fstat(fd.Get(), &status) == 0 && status.st_size > 0 &&
        std::size_t(status.st_size) + entry.size() > kLogFileLimit) {
        const auto previous = path.parent_path() / kPreviousLogFileName;
        if (rename(path.c_str(), previous.c_str()) == 0)
            fd = openLog();
        if (!fd)
            return;
    }
    // One write per entry: appends of other threads and processes never cut
    // into it.
    std::string_view rest = entry;
    while (!rest.empty()) {
        const ssize_t written = write(fd.Get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

void CFileLog::Write(std::string_view text)
{
    AppendEntry(FormatLogLine(text));
}

std::filesystem::path CFileLog::GetPath()
{
    return EstablishLogPath();
}

void CFileLog::Close()
{
    const std::lock_guard lock(LogMutex());
    g_logClosed = true;
}

void CFileLog::Reopen()
{
    const std::lock_guard lock(LogMutex());
    g_logClosed = false;
}

void LogPrintf(const char* format, ...)
{
    if (format == nullptr)
        return;
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    AppendEntry(FormatLogLine(text));
}
