#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One share that another user sent to this account, as the list of received
// shares gives it.
struct ReceivedShare {
    std::int32_t referenceId = 0;
    std::wstring sender;
    std::wstring receivedTime; // local time, "%b %d, %Y @ %I:%M %p"
    std::int32_t recordCount = 0;
    std::vector<std::string> titles;
};
