#pragma once

// Two installations, A and B, syncing through the local cloud test server:
// the fixture of the SyncDriver*Test files and the helpers they share.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "LocalCloudServer.h"
#include "SyncRun.h"
#include "SyncVault.h"
#include "cloudsync/SyncDriver.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

std::string ReadText(const std::filesystem::path& path);

// One installation: its vault, its folders and its own last sync time.
struct Client {
    explicit Client(const std::filesystem::path& root);
    std::filesystem::path AttachmentPath(std::int32_t duid) const
    {
        return folders.files / SyncVault::FilePath(duid).filename();
    }
    CRecord* AddWithAttachment(std::int32_t duid, const char* value, const std::string& content);

    SyncVault vault;
    SideFileFolders folders;
    std::int32_t lastSync = 0;
    std::int32_t passwordChanged = 0;
};

// A vault's description without the times, for changes stamped with the
// time they are made.
std::string WithoutTimes(const std::string& text);

// A local edit of a record at the given time, pending.
void EditRecord(Client& client, std::int32_t duid, const char* text, std::int32_t time);

// A new custom icon of the client's, waiting to be sent.
void MakeWaitingIcon(Client& client, std::int32_t id, const std::string& picture);

// Record `duid`, new, showing a new custom icon of the client's.
void AddWaitingIcon(Client& client, std::int32_t id, std::int32_t duid, const std::string& picture);

// The rows of the last saveSyncDiff.php request: the record rows and their
// custom-field rows.
std::pair<nlohmann::json, nlohmann::json> LastSentRecords(const CLocalCloudServer& server);

class SyncDriverTest : public CloudServerTest {
protected:
    explicit SyncDriverTest(ServiceFiles files = ServiceFiles::kKeepLastStored) : CloudServerTest(false, files) {}
    ~SyncDriverTest() override;

    // Runs a half as the client: its attachment folder and keys.
    int Run(Client& client, bool send, const std::function<void(CCloudSyncDriver&)>& prepare = {})
    {
        return RunSyncAs(client, send, prepare);
    }
    int Sync(Client& client)
    {
        const int received = Run(client, false);
        return received == kSyncComplete ? Run(client, true) : received;
    }
    // Both have record 5; A then B, later, made a new icon 1001 for it.
    void BothChooseANewIcon1001ForRecord5();
    // A attaches "scan.pdf" with this content to its record 5 ("bank").
    void AttachOnA(const std::string& content);
    // A's attachment to record 5 does not upload; B gets the row without
    // the file and changes the record.
    void FailAUploadThenEditOnB();
    // A's vault, with this record synced, backed up on the service; the
    // fresh vault of a restore takes the vault's own password.
    void BackUpARecordOnA(std::int32_t duid, const char* value);
    // Both installations hold record 5 with this text and "scan.pdf" with
    // this file, nothing pending.
    void ExpectBothHoldTheScan(const std::string& text, const std::string& file);
    // Both clients synced twice in turn, `first` first; then each holds
    // these icon pictures by number and its records (by DUID) show these
    // icons, nothing pending.
    void SettleAndExpectIcons(Client& first, const std::map<int, std::string>& pictures,
                              const std::map<std::int32_t, std::int32_t>& shown);

    CScopedMasterPassword password;
    CScratchFolder scratch;
    Client a{scratch / "a"};
    Client b{scratch / "b"};
};

// The same, run against each way the service may take a file older than its
// record's row.
class SyncDriverFilesTest : public SyncDriverTest, public ::testing::WithParamInterface<ServiceFiles> {
protected:
    SyncDriverFilesTest() : SyncDriverTest(GetParam()) {}
};
