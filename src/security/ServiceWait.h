#pragma once

#include <functional>
#include <string_view>

#include "cloud/CloudClient.h"

// Start-up and unlock ask the cloud service on the window thread's behalf;
// a service that does not answer must not hold the person there for the
// transport's whole time-outs. The request runs on a thread of its own
// while a wait window says that the program waits and offers to go on
// offline.

// The wait window: runs until `finished()` holds (true) or the person chose
// to go on offline (false).
using ServiceWaitWindow = std::function<bool(const std::function<bool()>& finished)>;
// Installed by the window library; without one a request runs on the
// caller's thread as before.
void SetServiceWaitWindow(ServiceWaitWindow window);

// Texts of the wait window.
inline constexpr wchar_t kServiceWaitText[] = L"Waiting for the Tarnwick Vault cloud service to answer...";
inline constexpr wchar_t kContinueOfflineText[] = L"Continue Offline";

// Runs `request` while the window waits. When the person goes on offline
// the request finishes on its own (its result is dropped), the session
// notes it (CSessionState::continuedOffline) and the result is a failure
// without an answer of the service (-1).
LoginResult WaitForService(std::function<LoginResult()> request);

// Requests whose thread still runs (tests wait for them before their server
// goes).
int RunningServiceRequests();

// The account check of start-up, through the wait.
void CheckUserWaiting();
// The sign-in of the unlock, through the wait; the entry is copied for the
// request's thread.
LoginResult LoginWaiting(std::string_view entry);
