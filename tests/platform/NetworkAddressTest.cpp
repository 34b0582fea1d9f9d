/*
 * Checks which IPv4 address is picked from a machine's adapters. The choosing functions get the
 * adapters and the host's address as plain data, so most cases run on made-up tables. The last
 * test asks the real machine and expects GetDesktopIPv4Address to agree with the same choice made
 * over ListNetworkAdapters and GetHostIPv4Address.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "platform/NetworkAddress.h"

TEST(NetworkAddress, FirstWirelessAdapterThatIsUpWins)
{
    // The fields are the name, whether the adapter is up, whether it is wireless, and its
    // addresses.
    const std::vector<NetworkAdapter> adapters = {
        {"lo", true, false, {"127.0.0.1"}},
        {"eth0", true, false, {"192.168.1.10"}},
        {"wlan1", false, true, {"10.0.0.5"}}, // down
        {"wlan2", true, true, {}},            // no address
        {"wlan0", true, true, {"192.168.1.20", "192.168.1.21"}},
        {"wlan3", true, true, {"192.168.1.30"}},
    };
    // The order of the list decides, not the name: wlan0 is the first wireless entry that is up
    // and has an address, and its first address is taken.
    EXPECT_EQ(ChooseWirelessIPv4Address(adapters), "192.168.1.20");
    // Among the first three the only wireless adapter is down, and a wired one is no substitute
    // here.
    EXPECT_EQ(ChooseWirelessIPv4Address({adapters[0], adapters[1], adapters[2]}), "");
}

// What a phone is told to reach: never loopback, never an adapter that is down.
TEST(NetworkAddress, DesktopAddressTable)
{
    const NetworkAdapter lo{"lo", true, false, {"127.0.0.1"}};
    const NetworkAdapter eth0{"eth0", true, false, {"192.0.2.2"}};
    const NetworkAdapter eth1{"eth1", true, false, {"198.51.100.7", "198.51.100.8"}};
    const NetworkAdapter wlan0{"wlan0", true, true, {"192.168.1.20"}};
    const NetworkAdapter wlanDown{"wlan1", false, true, {"10.0.0.5"}};
    const NetworkAdapter ethDown{"eth2", false, false, {"203.0.113.9"}};
    struct Case {
        const char* name;
        std::vector<NetworkAdapter> adapters;
        std::string host;
        std::string expected;
    };
    const Case cases[] = {
        {"wireless wins over wired and the host name", {lo, eth0, wlan0}, "192.0.2.2", "192.168.1.20"},
        {"wired, the host name on loopback (Debian)", {lo, eth0}, "127.0.1.1", "192.0.2.2"},
        {"wired, the host name unresolved", {lo, eth0}, "", "192.0.2.2"},
        {"wired, the host name names the second adapter", {lo, eth0, eth1}, "198.51.100.8", "198.51.100.8"},
        {"the host name on no adapter that is up", {lo, eth0, ethDown}, "203.0.113.9", "192.0.2.2"},
        {"a wireless adapter that is down is passed over", {lo, wlanDown, eth1}, "", "198.51.100.7"},
        {"loopback only", {lo}, "127.0.1.1", ""},
        {"every adapter down", {ethDown, wlanDown}, "203.0.113.9", ""},
        {"an adapter that is up with loopback and a real address",
         {{"eth0", true, false, {"127.0.0.2", "192.0.2.5"}}},
         "",
         "192.0.2.5"},
        {"no adapters", {}, "192.0.2.2", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseDesktopIPv4Address(c.adapters, c.host), c.expected) << c.name;

    // Everything that starts with 127 is loopback, not just 127.0.0.1.
    for (const char* loopback : {"127.0.0.1", "127.0.1.1", "127.255.255.254"})
        EXPECT_TRUE(IsLoopbackIPv4Address(loopback)) << loopback;
    // 127 counts only in the first place, and the text must be a full address of four numbers.
    for (const char* other : {"128.0.0.1", "10.127.0.1", "", "127.0.0", "localhost"})
        EXPECT_FALSE(IsLoopbackIPv4Address(other)) << other;
}

TEST(NetworkAddress, DesktopAddressOfThisMachineIsTheChoiceOverItsAdapters)
{
    const auto host = GetHostIPv4Address();
    in_addr parsed{};
    // The host's name may have no address, which gives an empty text; anything else must be a
    // well-formed address.
    EXPECT_TRUE(host.empty() || inet_pton(AF_INET, host.c_str(), &parsed) == 1) << host;

    const auto text = std::make_shared<std::string>();
    GetDesktopIPv4Address(text);
    // The adapters are listed afresh here, so the two results agree only while the network does
    // not change in between.
    EXPECT_EQ(*text, ChooseDesktopIPv4Address(ListNetworkAdapters(), host));
    // On a machine with nothing but loopback the text is empty, which passes as well.
    EXPECT_FALSE(IsLoopbackIPv4Address(*text)) << *text;

    // The loopback adapter is listed, up, and not wireless.
    bool sawLoopback = false;
    for (const auto& adapter : ListNetworkAdapters())
        if (adapter.name == "lo") {
            sawLoopback = true;
            EXPECT_FALSE(adapter.wireless);
            EXPECT_EQ(adapter.ipv4, std::vector<std::string>{"127.0.0.1"});
        }
    EXPECT_TRUE(sawLoopback);
}
