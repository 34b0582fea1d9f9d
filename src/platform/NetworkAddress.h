#pragma once

#include <functional>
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

// The first address that is not loopback of the first adapter that is up and
// wireless; empty when there is none.
std::string ChooseWirelessIPv4Address(const std::vector<NetworkAdapter>& adapters);

// True for an address of 127.0.0.0/8, which no phone can reach.
bool IsLoopbackIPv4Address(const std::string& address);

// The address a phone should use: the wireless one; else the host name's
// address when it is not loopback and an adapter that is up has it; else the
// first address that is not loopback of the first adapter that is up and has
// one. Empty when none is left.
std::string ChooseDesktopIPv4Address(const std::vector<NetworkAdapter>& adapters, const std::string& hostAddress);

// Fills the text with ChooseDesktopIPv4Address over this machine's adapters
// and host name. The text is left as it was when the adapters cannot be
// listed or none of them has a usable address.
void GetDesktopIPv4Address(const std::shared_ptr<std::string>& text);
// Where GetDesktopIPv4Address takes the address from instead, when set: the
// pictures show one address whatever machine draws them.
void SetDesktopAddressSource(std::function<std::string()> source);

// The last IPv4 address that the host name resolves to; empty on failure.
std::string GetHostIPv4Address();
