#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Whether the machine can reach the internet, as far as the machine itself
// knows: an interface other than loopback is up, has its link, and holds an
// address that can leave the machine. No packet is sent.

struct InterfaceAddressInfo {
    enum class Family { IPv4, IPv6 };

    std::string name;
    bool up = false;      // administratively up
    bool running = false; // link present
    bool loopback = false;
    Family family = Family::IPv4;
    std::array<std::uint8_t, 16> address{}; // IPv4 in the first 4 bytes, network order
};

// True when one entry is an up, running, non-loopback interface whose address
// is neither unspecified, loopback nor link-local.
bool HasInternetInterface(const std::vector<InterfaceAddressInfo>& interfaces);

// The system's interface addresses (getifaddrs); empty when they cannot be listed.
std::vector<InterfaceAddressInfo> ListInterfaceAddresses();

// The answer the program uses: the installed source, else the system's
// interfaces. Tests and a test server on loopback install a source; an empty
// function puts the system back.
bool QueryInternetConnected();
void SetInternetStateSource(std::function<bool()> source);
