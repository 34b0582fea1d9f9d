#pragma once

#include <sys/types.h>

#include <string_view>

// Opens a web address or a file with the desktop's default handler
// (xdg-open). The handler is started with an argument vector, never through a
// shell, and is not waited for. False when it could not be started or the
// target is empty or would read as an option.
bool OpenWithShell(std::wstring_view target);

// Starts the opener for the target and gives its process id (-1 on failure)
// without reaping it: the caller waits for it.
pid_t SpawnOpener(std::wstring_view target);

// This is never that old Windows version; callers that adapt to it keep
// their ordinary behaviour.
constexpr bool IsWindowsXP()
{
    return false;
}
