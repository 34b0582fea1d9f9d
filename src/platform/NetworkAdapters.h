#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using MacAddress = std::array<std::uint8_t, 6>;

// The machine's network adapters that can name it: their hardware addresses
// in the system's order. Tests install a fake.
class INodeSource {
public:
    virtual ~INodeSource() = default;
    virtual std::vector<MacAddress> AdapterAddresses() const = 0;
};

std::shared_ptr<INodeSource> GetNodeSource();
// nullptr puts the system source back.
void SetNodeSource(std::shared_ptr<INodeSource> source);
std::shared_ptr<INodeSource> MakeSystemNodeSource();

// One interface as the system lists it.
struct AdapterCandidate {
    std::string name;
    bool loopback = false;
    bool hasDevice = false; // backed by hardware (sysfs "device" link), not a bridge, tunnel or veth
    std::size_t addressLength = 0;
    MacAddress address{};
};

// True for a hardware adapter with a usable 6-byte address: not loopback,
// not virtual, not all zeros and not a broadcast or multicast address.
bool IsRealAdapter(const AdapterCandidate& candidate);
