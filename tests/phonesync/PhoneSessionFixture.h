#pragma once

// The fixture of the whole syncs with the test phones (peers/phone.py) over
// loopback: a vault with one record and its files, the two phone
// controllers, and helpers that make a phone's database and script, run it
// and record what the desktop's observers saw.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncEvents.h"
#include "phonesync/SyncNet.h"
#include "phonesync/SyncSession.h"
#include "support/FakeDispatchLoop.h"
#include "support/FakeTime.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

class CDatabaseObj;
class CWiFiSyncManager;

// Every event the controllers sent, from whichever thread sent it.
class CRecordingObserver final : public ISyncObserver {
public:
    void OnSyncEvent(const SyncEvent& event) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // How many events of the kind any session sent.
    std::size_t Count(SyncEvent::Kind kind)
    {
        std::lock_guard lock(m_mutex);
        return std::size_t(std::count_if(m_events.begin(), m_events.end(),
                                         [&](const SyncEvent& event) { return event.kind == kind; }));
    }
    // How many state events with this state any session sent.
    std::size_t CountState(std::int32_t state)
    {
        std::lock_guard lock(m_mutex);
        return std::size_t(std::count_if(m_events.begin(), m_events.end(), [&](const SyncEvent& event) {
            return event.kind == SyncEvent::Kind::State && event.state == state;
        }));
    }
    std::vector<SyncEvent> Events(int session)
    {
        std::lock_guard lock(m_mutex);
        std::vector<SyncEvent> events;
        for (const auto& event : m_events)
            if (event.session == session)
                events.push_back(event);
        return events;
    }

private:
    std::mutex m_mutex;
    std::vector<SyncEvent> m_events;
};

// What one sync left: the test phone's transcript and what the session told
// the observers.
struct Outcome {
    std::string transcript;
    std::vector<int> states;
    bool ended = false;
    bool success = false;
    SyncCounts counts;
    PhonePeerFlags flags;

    bool Says(const std::string& line) const { return transcript.find("\n" + line + "\n") != std::string::npos; }
    // The desktop's failure code, or "" when it sent none.
    std::string Code() const
    {
        const auto at = transcript.find("\nD SyncFailed\n");
        return at == std::string::npos ? "" : transcript.substr(transcript.find("D 0000000", at) + 2, 8);
    }
};

// A folder's files and their content, as one text.
std::string FolderText(const std::filesystem::path& folder);

class PhoneSessionTest : public ::testing::Test {
protected:
    static constexpr char kPassword[] = "master password";

    void SetUp() override;
    void TearDown() override;

    // "Files" and "Icons" byte for byte, and whether the vault file is (cmp).
    std::string Snapshot();
    std::filesystem::path PhoneDb(bool android, bool withTime, std::vector<std::uint8_t> check, int version = 9,
                                  bool localRecord = false, int duid = 2);
    Json Script(bool android, const std::string& version, const std::filesystem::path& db);
    std::string RunPhone(std::uint16_t port, const Json& script);
    // `limits`: the sync's time-outs, by default long ones that only end a hang.
    Outcome Sync(CPhoneSessionController& controller, const Json& script,
                 SyncTimeouts limits = {std::chrono::milliseconds(5000), std::chrono::milliseconds(120000)});
    // Waits (a guard time at most, which only ends a hang) until that many
    // events of the kind came.
    bool WaitForEvents(SyncEvent::Kind kind, std::size_t count, std::int32_t state = -1);
    // Listeners on loopback whose syncs wait for the merge and keep it that
    // long; every other bound only ends a hang.
    static SyncNetSettings MergeSettings(std::chrono::milliseconds wait, std::chrono::milliseconds hold);
    // An iPhone app that goes silent once it holds the merge; `meanwhile`
    // runs while it does, then the servers stop.
    void RunStalled(std::chrono::milliseconds wait, std::chrono::milliseconds hold,
                    const std::function<void(CWiFiSyncManager&)>& meanwhile);
    std::vector<std::int32_t> VaultDuids();
    static std::vector<std::int32_t> Duids(CDatabaseObj& vault);

    CScopedMasterPassword m_password{kPassword};
    CScopedFakeDispatcher m_dispatcher;
    std::mutex m_dispatchMutex;
    CScopedFakeTime m_time;
    CScratchFolder m_folder;
    std::filesystem::path m_vaultPath, m_files, m_icons;
    std::vector<std::uint8_t> m_check;
    std::string m_before;
    std::string m_vaultBefore;
    // Two phones may sync at once.
    std::atomic<int> m_count = 0;
    std::shared_ptr<CRecordingObserver> m_controllerObserver;
    std::atomic<bool> m_locked{false};
    CiPhoneSyncController m_iPhone{[this] { return m_locked.load(); }};
    CAndroidSyncController m_android{[this] { return m_locked.load(); }};
};

// A list of one empty file under that name.
Json OneFile(const char* name);

// The states a whole sync that succeeds goes through.
extern const std::vector<int> kSuccessStates;
