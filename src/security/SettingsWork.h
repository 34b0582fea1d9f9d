#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class ISettingsHost;

// The integer at the start of the text (blanks and one sign allowed before
// the digits), held to the int range; nothing without digits.
std::optional<int> LeadingInteger(std::wstring_view text);

// The custom icons and attachments sent again (after fetching the service's
// icons when `downloadFirst`) on a worker that holds the cloud-sync lock,
// under a progress window; `done` gets the transfer's result (below 0
// failed) on the window thread. False when the worker could not start.
bool StartSideFileTransfer(const std::shared_ptr<ISettingsHost>& host, bool downloadFirst,
                           std::function<void(int result)> done = {});
