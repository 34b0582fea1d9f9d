#pragma once

#include <memory>
#include <string>
#include <vector>

// The desktop's IPv4 address as the phones should reach it.

struct NetworkAdapter {
    std::string name;
    bool up = false; // administratively up and running
    bool wireless = false;
    std::vector<std::string> ipv4; // dotted-decimal, in the system's order
};

// The machine's adapters in the system's order.
std::vector<NetworkAdapter> ListNetworkAdapters();

// The first address of the first adapter that is up and wireless; empty when
// there is none.
std::string ChooseWirelessIPv4Address(const std::vector<NetworkAdapter>& adapters);

// Fills the text with the wireless address, or when that leaves it empty,
// with the host name's address. The text is left as it was when the adapters
// cannot be listed.
void GetDesktopIPv4Address(const std::shared_ptr<std::string>& text);

// The last IPv4 address that the host name resolves to; empty on failure.
std::string GetHostIPv4Address();
