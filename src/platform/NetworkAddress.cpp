/*
 * Picks the IPv4 address under which other devices can best reach this machine. The adapters are
 * read from getifaddrs into one record per interface, and the choice runs over that list in
 * falling preference: wireless, the host name's address, then whichever comes first. The choosing
 * functions work only on their arguments, while GetDesktopIPv4Address supplies the real adapters
 * and host name unless a replacement source is set.
 */
#include "platform/NetworkAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>

namespace {

bool IsWirelessInterface(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    struct stat info;
    const std::string base = "/sys/class/net/" + name;
    // Either sysfs entry is enough to count the interface as wireless; a failing stat counts as
    // absent.
    return stat((base + "/wireless").c_str(), &info) == 0 || stat((base + "/phy80211").c_str(), &info) == 0;
}

std::string DottedDecimal(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? std::string(text) : std::string();
}

std::optional<std::vector<NetworkAdapter>> ReadAdapters()
{
    ifaddrs* list = nullptr;
    // No value means the listing failed, unlike an empty list. ListNetworkAdapters gives an empty
    // list for both.
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<NetworkAdapter> adapters;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr)
            continue;
        NetworkAdapter* adapter = nullptr;
        // getifaddrs returns one entry per address, so entries of the same name are merged into
        // one adapter. The pointer is looked up anew for each entry because push_back may move the
        // elements.
        for (auto& known : adapters)
            if (known.name == entry->ifa_name)
                adapter = &known;
        if (adapter == nullptr) {
            adapters.push_back(NetworkAdapter{entry->ifa_name, false, false, {}});
            adapter = &adapters.back();
            adapter->wireless = IsWirelessInterface(adapter->name);
        }
        // Both flags must be set in the same entry; once an adapter counts as up, later entries do
        // not undo it.
        adapter->up = adapter->up || ((entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0);
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (auto text = DottedDecimal(address->sin_addr); !text.empty())
                adapter->ipv4.push_back(std::move(text));
        }
    }
    freeifaddrs(list);
    return adapters;
}

} // namespace

std::vector<NetworkAdapter> ListNetworkAdapters()
{
    return ReadAdapters().value_or(std::vector<NetworkAdapter>{});
}

bool IsLoopbackIPv4Address(const std::string& address)
{
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

namespace {

// The first address of an adapter that is up, passes `wanted` and is not
// loopback.
std::string FirstReachableAddress(const std::vector<NetworkAdapter>& adapters,
                                  const std::function<bool(const NetworkAdapter&, const std::string&)>& wanted)
{
    for (const auto& adapter : adapters) {
        if (!adapter.up)
            continue;
        for (const auto& address : adapter.ipv4)
            if (!IsLoopbackIPv4Address(address) && wanted(adapter, address))
                return address;
    }
    return {};
}

} // namespace

std::string ChooseWirelessIPv4Address(const std::vector<NetworkAdapter>& adapters)
{
    return FirstReachableAddress(adapters,
                                 [](const NetworkAdapter& adapter, const std::string&) { return adapter.wireless; });
}

std::string ChooseDesktopIPv4Address(const std::vector<NetworkAdapter>& adapters, const std::string& hostAddress)
{
    if (auto address = ChooseWirelessIPv4Address(adapters); !address.empty())
        return address;
    // Debian names the host 127.0.1.1; the host name counts only where an
    // adapter that is up carries its address.
    if (auto address = FirstReachableAddress(
            adapters, [&hostAddress](const NetworkAdapter&, const std::string& own) { return own == hostAddress; });
        !address.empty())
        return address;
    return FirstReachableAddress(adapters, [](const NetworkAdapter&, const std::string&) { return true; });
}

namespace {

std::mutex g_addressSourceMutex;
std::function<std::string()> g_addressSource;

} // namespace

void SetDesktopAddressSource(std::function<std::string()> source)
{
    std::lock_guard lock(g_addressSourceMutex);
    g_addressSource = std::move(source);
}

void GetDesktopIPv4Address(const std::shared_ptr<std::string>& text)
{
    if (!text)
        return;
    {
        // The source runs while the mutex is held, so it must not call this function or
        // SetDesktopAddressSource. Its result is stored even when empty.
        std::lock_guard lock(g_addressSourceMutex);
        if (g_addressSource) {
            *text = g_addressSource();
            return;
        }
    }
    const auto adapters = ReadAdapters();
    if (!adapters)
        return;
    if (auto address = ChooseDesktopIPv4Address(*adapters, GetHostIPv4Address()); !address.empty())
        *text = std::move(address);
}

std::string GetHostIPv4Address()
{
    char name[256] = {};
    // One byte less than the buffer is offered, so the name ends in a zero even if it was cut.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo would return each address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &results) != 0)
        return {};
    std::string last;
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next)
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr)
            last = DottedDecimal(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
    freeaddrinfo(results);
    return last;
}
