/*
 * Answers whether the machine looks connected, from an installed source or else from the system's
 * interface list. Listing turns system entries into plain records, and judging them makes no
 * system calls, so HasInternetInterface also works on made-up lists.
 */
#include "platform/Connectivity.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

bool IsUsableAddress(const InterfaceAddressInfo& entry)
{
    const auto& a = entry.address;
    if (entry.family == InterfaceAddressInfo::Family::IPv4) {
        // "This network", loopback, link-local.
        if (a[0] == 0 || a[0] == 127)
            return false;
        return !(a[0] == 169 && a[1] == 254);
    }
    // Fifteen zero bytes and a last byte of 0 or 1 cover both :: and ::1.
    const bool unspecifiedOrLoopback =
        std::all_of(a.begin(), a.begin() + 15, [](std::uint8_t b) { return b == 0; }) && a[15] <= 1;
    if (unspecifiedOrLoopback)
        return false;
    // The mask keeps the top two bits of the second byte, so FE80 to FEBF match and FEC0 does not.
    return !(a[0] == 0xFE && (a[1] & 0xC0) == 0x80); // fe80::/10
}

std::mutex g_sourceMutex;
std::function<bool()> g_source;

} // namespace

bool HasInternetInterface(const std::vector<InterfaceAddressInfo>& interfaces)
{
    return std::any_of(interfaces.begin(), interfaces.end(), [](const InterfaceAddressInfo& entry) {
        // One entry must meet every condition; a running loopback and an Ethernet port that is
        // down do not add up to a connection.
        return entry.up && entry.running && !entry.loopback && IsUsableAddress(entry);
    });
}

std::vector<InterfaceAddressInfo> ListInterfaceAddresses()
{
    std::vector<InterfaceAddressInfo> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    // The list has one entry per address, so an interface with several addresses appears several
    // times.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, and reading its family would then
        // dereference null.
        if (entry->ifa_addr == nullptr)
            continue;
        InterfaceAddressInfo info;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            info.family = InterfaceAddressInfo::Family::IPv4;
            std::memcpy(info.address.data(), &address->sin_addr, 4);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            info.family = InterfaceAddressInfo::Family::IPv6;
            std::memcpy(info.address.data(), &address->sin6_addr, 16);
        } else {
            continue;
        }
        info.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        info.up = (entry->ifa_flags & IFF_UP) != 0;
        info.running = (entry->ifa_flags & IFF_RUNNING) != 0;
        info.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(std::move(info));
    }
    // The list belongs to this function once getifaddrs succeeds. Names and addresses have been
    // copied out by now.
    freeifaddrs(list);
    return out;
}

bool QueryInternetConnected()
{
    std::function<bool()> source;
    {
        std::lock_guard lock(g_sourceMutex);
        // Copied so that the source runs outside the lock: a slow one does not block
        // SetInternetStateSource, and one that calls it does not deadlock.
        source = g_source;
    }
    return source ? source() : HasInternetInterface(ListInterfaceAddresses());
}

void SetInternetStateSource(std::function<bool()> source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}
