#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "platform/NetworkAddress.h"

TEST(NetworkAddress, FirstWirelessAdapterThatIsUpWins)
{
    const std::vector<NetworkAdapter> adapters = {
        {"lo", true, false, {"127.0.0.1"}},
        {"eth0", true, false, {"192.168.1.10"}},
        {"wlan1", false, true, {"10.0.0.5"}}, // down
        {"wlan2", true, true, {}},            // no address
        {"wlan0", true, true, {"192.168.1.20", "192.168.1.21"}},
        {"wlan3", true, true, {"192.168.1.30"}},
    };
    EXPECT_EQ(ChooseWirelessIPv4Address(adapters), "192.168.1.20");
    EXPECT_EQ(ChooseWirelessIPv4Address({adapters[0], adapters[1], adapters[2]}), "");
}

TEST(NetworkAddress, DesktopAddressFallsBackToTheHostName)
{
    const auto host = GetHostIPv4Address();
    in_addr parsed{};
    EXPECT_TRUE(host.empty() || inet_pton(AF_INET, host.c_str(), &parsed) == 1) << host;

    const auto text = std::make_shared<std::string>();
    GetDesktopIPv4Address(text);
    const auto wireless = ChooseWirelessIPv4Address(ListNetworkAdapters());
    EXPECT_EQ(*text, wireless.empty() ? host : wireless);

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
