/*
 * Runs a listener and a discovery search for each of three phone platforms. One index, in the
 * order iPhone, Android, Windows Phone 7, ties controllers, ports, listeners and searches
 * together, so their arrays must keep that order. Starting first stops whatever runs, and stopping
 * ends the listeners before the searches. The listeners count open sessions in a shared counter,
 * which the searches can query.
 */
#include "phonesync/WiFiSyncManager.h"

#include <string>

#include "phonesync/SyncController.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"

namespace {

constexpr std::array kPlatforms{CSyncDiscovery::Platform::iPhone, CSyncDiscovery::Platform::Android,
                                CSyncDiscovery::Platform::WindowsPhone7};

} // namespace

CWiFiSyncManager::CWiFiSyncManager(CSyncController& iPhone, CSyncController& android, CSyncController& wp7,
                                   SyncNetSettings settings)
    : m_controllers{&iPhone, &android, &wp7}, m_settings(std::move(settings))
{
    // The controllers are kept as plain pointers and used again in the destructor, so they must
    // outlive this object.
    for (CSyncController* controller : m_controllers)
        controller->AddWindow(m_events.Observer());
}

CWiFiSyncManager::~CWiFiSyncManager()
{
    // Sessions are stopped while the observer is still subscribed; only then is it removed.
    StopServers();
    for (CSyncController* controller : m_controllers)
        controller->RemoveWindow(m_events.Observer().get());
}

bool CWiFiSyncManager::IsRunning() const
{
    for (const auto& listener : m_listeners)
        if (listener && listener->IsRunning())
            return true;
    return false;
}

std::uint16_t CWiFiSyncManager::ListenerPort(std::size_t platform) const
{
    const auto& listener = m_listeners.at(platform);
    // Zero when the slot is empty or its listener is not running; an index past the last platform
    // throws std::out_of_range.
    return listener && listener->IsRunning() ? listener->Port() : 0;
}

void CWiFiSyncManager::StartServers()
{
    StopServers();
    const std::array<std::uint16_t, 3> ports{m_settings.iPhonePort, m_settings.androidPort, m_settings.wp7Port};
    m_allListening = true;
    std::wstring busy;
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        const auto active = m_activeSessions;
        // The callback captures its own copy of the counter handle, not this manager. Two sessions
        // begun and one ended leave the count at 1.
        m_listeners[i] = std::make_unique<CSyncListener>(*m_controllers[i], m_settings,
                                                         [active](bool begins) { *active += begins ? 1 : -1; });
        if (!m_listeners[i]->Start(ports[i])) {
            // A failed start leaves this slot null and the loop goes on. If the first and third
            // ports fail, busy lists both, separated by a comma.
            m_listeners[i].reset();
            m_allListening = false;
            busy += (busy.empty() ? L"" : L", ") + std::to_wstring(ports[i]);
        }
    }
    if (!busy.empty()) {
        if (const auto ui = GetUIServices())
            ui->ShowMessageText(L"Local Wi-Fi sync cannot start: port " + busy +
                                    L" is in use by another program. Close it and choose Wi-Fi sync again.",
                                L"Tarnwick Vault", UIButtons::Ok);
    }
    StartDiscovery();
}

void CWiFiSyncManager::StopServers()
{
    // Every session is woken before any is waited for: one may be waiting for
    // the phone merge another holds, and would otherwise wait for that one's
    // phone to time out.
    for (auto& listener : m_listeners) {
        if (listener)
            listener->RequestStop();
    }
    for (auto& listener : m_listeners) {
        if (listener)
            listener->Stop();
        listener.reset();
    }
    StopDiscovery();
}

void CWiFiSyncManager::StartDiscovery()
{
    StopDiscovery();
    for (std::size_t i = 0; i < kPlatforms.size(); ++i) {
        const auto active = m_activeSessions;
        m_discovery[i] = std::make_unique<CSyncDiscovery>(kPlatforms[i], m_settings, [active] { return *active > 0; });
        if (!m_discovery[i]->Start())
            m_discovery[i].reset();
    }
}

void CWiFiSyncManager::StopDiscovery()
{
    for (auto& discovery : m_discovery) {
        if (discovery)
            discovery->Stop();
        discovery.reset();
    }
}

// StartDiscovery stops earlier searches first, so repeated calls leave at most one per platform.
void CWiFiSyncManager::ResumeDiscovery()
{
    // A session that ended after the servers stopped brings no search back.
    if (IsRunning())
        StartDiscovery();
}
