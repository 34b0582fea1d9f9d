#pragma once

#include <optional>
#include <string>

// The text told for an HTTP error status of the cloud service; nothing for a
// status that is told nothing (other 4xx once set-up is complete). The texts
// during set-up speak of signing in; afterwards a server error means the
// service is offline.
std::optional<std::wstring> HttpErrorText(int status, bool setupComplete);

// Tells the person about an HTTP error status (one message box, OK), reading
// whether set-up is complete (key06).
void ShowHttpError(int status);
