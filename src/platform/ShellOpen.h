#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Opens a web address or a file with the desktop's default handler
// (xdg-open). The handler is started with an argument vector, never through a
// shell, and is not waited for. False when it could not be started or the
// target is empty or would read as an option.
bool OpenWithShell(std::wstring_view target);

// Opens a link taken from record data. Only http, https, ftp and mailto
// addresses go to the opener (a bare host name gets "http://"); anything else,
// a "file:" address or a path included, is refused with a message to the user
// and gives false.
bool OpenRecordLink(std::wstring_view link);
// The address OpenRecordLink would open; empty when the link is refused.
std::wstring RecordLinkAddress(std::wstring_view link);

inline constexpr const wchar_t* kRecordLinkRefusedText =
    L"This link cannot be opened. Only web, FTP and e-mail addresses (http, https, ftp, mailto) are opened from a "
    L"record.";
inline constexpr const wchar_t* kRecordLinkCaption = L"Open Link";

// Starts the opener for the target and gives its process id (-1 on failure)
// without reaping it: the caller waits for it.
pid_t SpawnOpener(std::wstring_view target);

// This is never that old Windows version; callers that adapt to it keep
// their ordinary behaviour.
constexpr bool IsWindowsXP()
{
    return false;
}
