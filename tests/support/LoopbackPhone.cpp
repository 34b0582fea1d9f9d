/*
 * Provides the settings and the plain TCP sockets for playing either end of a phone sync on
 * 127.0.0.1. Both socket functions return a descriptor the caller must close, or -1 after closing
 * whatever they had opened.
 */
#include "support/LoopbackPhone.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SyncNetSettings LoopbackSyncNet()
{
    SyncNetSettings settings;
    settings.bindAddress = "127.0.0.1";
    // Binding to port 0 lets the system choose a free port, so tests running side by side do not
    // collide.
    settings.iPhonePort = settings.androidPort = settings.wp7Port = 0;
    settings.iPhoneDiscoveryPort = settings.androidDiscoveryPort = settings.wp7DiscoveryPort = 0;
    settings.stopDeadline = std::chrono::seconds(3);
    settings.afterSession = std::chrono::milliseconds(10);
    return settings;
}

int ConnectLoopbackPhone(std::uint16_t port)
{
    const int phone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is tested first, so a failed socket() skips the connect and leaves nothing to
    // close.
    if (phone < 0 || ::connect(phone, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (phone >= 0)
            ::close(phone);
        return -1;
    }
    timeval guard{20, 0};
    ::setsockopt(phone, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    return phone;
}

int ListenOnLoopback(std::uint16_t& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address still has port 0 here, so bind picks a free port and getsockname writes the
    // chosen one back into it. The caller's `port` is set only when all four calls succeed.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}
