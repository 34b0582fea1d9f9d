#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "phonesync/SyncSocket.h"

class CSyncController;
class CSyncSession;

// Where the phone sync listens and how long it waits. Defaults are the
// phones' own; tests use free ports and short deadlines.
struct SyncNetSettings {
    std::uint16_t iPhonePort = 6674;
    std::uint16_t androidPort = 5698;
    std::uint16_t wp7Port = 6677;
    std::uint16_t iPhoneDiscoveryPort = 4997;
    std::uint16_t androidDiscoveryPort = 4998;
    std::uint16_t wp7DiscoveryPort = 4789;
    std::string wp7Group = "239.0.0.222";
    // The address the listeners and discovery bind to.
    std::string bindAddress = "0.0.0.0";
    SyncTimeouts timeouts;
    // How long a stop waits for a thread to end.
    std::chrono::milliseconds stopDeadline{5000};
    // The pause after a session before an ended one is dropped.
    std::chrono::milliseconds afterSession{500};
    // The least time between two answers to searches from one address.
    std::chrono::milliseconds answerInterval{1000};
};

// The machine's name, and its full name from the resolver (empty when the
// lookup fails).
std::string LocalHostName();
std::string LocalFullHostName();

// A thread that ends when asked: a stop flag, the sockets it waits on shut
// down, then a join that waits no longer than the deadline before it says so.
class CStoppableThread {
public:
    CStoppableThread() = default;
    ~CStoppableThread();

    void Start(std::function<void(std::stop_token)> body);
    // Asks the thread to end and wakes it, without waiting for it.
    void RequestStop(const std::function<void()>& wake);
    // True when the thread ended within the deadline (it is joined anyway).
    bool Stop(std::chrono::milliseconds deadline, const std::function<void()>& wake);
    bool Running() const { return m_thread.joinable(); }

private:
    std::jthread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
};

// Accepts a platform's phones one at a time and runs each session on its own
// thread through the controller. Bind failures are known at Start.
class CSyncListener {
public:
    // Around each session (on the listener thread); the manager pauses
    // discovery with them.
    using SessionHook = std::function<void(bool begins)>;

    CSyncListener(CSyncController& controller, SyncNetSettings settings, SessionHook hook = {});
    ~CSyncListener();

    // Binds and listens, then starts the thread; false (logged) when the port
    // cannot be had.
    [[nodiscard]] bool Start(std::uint16_t port);
    // Ends the thread: shuts down the listening and the connected socket, so a
    // running session fails its next receive and reaches its end.
    bool Stop();
    // The first half of Stop, without the wait: stopping several listeners
    // asks each of them first, as one session may wait for another's.
    void RequestStop();
    bool IsRunning() const { return m_thread.Running(); }
    std::uint16_t Port() const { return m_port; }

private:
    void Run(std::stop_token stop);
    void RunSession(int socket, const std::string& peer);
    void Wake();

    CSyncController& m_controller;
    SyncNetSettings m_settings;
    SessionHook m_hook;
    int m_listenSocket = -1;
    std::uint16_t m_port = 0;
    std::mutex m_activeMutex;
    int m_activeSocket = -1;
    CStoppableThread m_thread;
};

// Answers the phones' search for the desktop on one UDP port.
class CSyncDiscovery {
public:
    enum class Platform { iPhone, Android, WindowsPhone7 };
    // Whether answers are held back (a sync runs).
    using Paused = std::function<bool()>;

    CSyncDiscovery(Platform platform, SyncNetSettings settings, Paused paused = {});
    ~CSyncDiscovery();

    [[nodiscard]] bool Start();
    bool Stop();
    bool IsRunning() const { return m_thread.Running(); }

    struct Answer {
        std::vector<std::uint8_t> bytes;
        std::uint32_t address = 0; // network order
        std::uint16_t port = 0;    // host order
    };
    // The answer to one datagram from `address`:`port`, or nothing. A sender
    // is answered at most once in the settings' interval, so forged searches
    // cannot turn us into a flood nor into a stream of host-name look-ups.
    // `now` is the program's steady clock.
    std::optional<Answer> Respond(std::span<const std::uint8_t> datagram, std::uint32_t address, std::uint16_t port,
                                  std::chrono::steady_clock::time_point now);

private:
    void Run(std::stop_token stop);
    // Whether `address` may be answered at `now`; noted as answered if so.
    bool TakeAnswerTurn(std::uint32_t address, std::chrono::steady_clock::time_point now);

    Platform m_platform;
    SyncNetSettings m_settings;
    Paused m_paused;
    int m_socket = -1;
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> m_lastAnswer;
    CStoppableThread m_thread;
};

// Sends the Windows Phone 7 presence to the group.
bool WP7AnnouncePresence(const SyncNetSettings& settings);
