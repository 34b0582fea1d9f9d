// The helpers and fixture members the SyncDriver*Test files share.

#include "SyncDriverFixture.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>
#include <vector>

#include "cloud/CloudService.h"
#include "items/AttachmentCipher.h"
#include "prefs/AppPrefMgr.h"

namespace fs = std::filesystem;
using nlohmann::json;

// Builds vault contents directly, drives installations A and B through the scripted server, then
// compares what both ended up with. The free helpers write records, files and icons; the fixture
// members chain them with syncs into starting scenarios or final checks. The record times carry
// the plot: starting rows are made at 100, A's changes at 110 and B's at 120, so B's row is the
// newer one. An ASSERT that fails in a void helper leaves only that helper, and the calling test
// goes on.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : "<none>";
}

Client::Client(const fs::path& root) : vault(root / "vault"), folders{root / "Files", root / "Icons", root / "temp"}
{
    // The helpers write with std::ofstream, which creates no folders, so these must exist first.
    for (const fs::path& folder : {folders.files, folders.icons, folders.temp})
        fs::create_directories(folder);
}

CRecord* Client::AddWithAttachment(std::int32_t duid, const char* value, const std::string& content)
{
    CRecord* record = vault.AddRecord(duid, 1000 + duid, value, 100);
    EXPECT_TRUE(record->SetAttachmentNameRaw("scan.pdf"));
    EXPECT_TRUE(record->SetAttachmentKey(std::string(CRecord::kAttachmentKeyLength, 'k')));
    // The name and key were set after AddRecord, so the record is written again to store them too.
    EXPECT_TRUE(vault.db->WriteRecord(record));
    std::ofstream(AttachmentPath(duid), std::ios::binary) << content;
    return record;
}

std::string WithoutTimes(const std::string& text)
{
    // Drops a colon and digits only right before a space: "5:bank:0:100 " becomes "5:bank:0 ",
    // keeping the DUID and the sync state.
    return std::regex_replace(text, std::regex(":[0-9]+ "), " ");
}

void EditRecord(Client& client, std::int32_t duid, const char* text, std::int32_t time)
{
    CRecord* record = client.vault.db->GetRecordList().FindByDUID(duid);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->SetFieldValueRaw(0, text));
    record->SetModTime(time);
    // Without this the edit would not count as pending, and a send would have no reason to take
    // it.
    record->SetSynced(false);
    ASSERT_TRUE(client.vault.db->WriteRecord(record));
}

void MakeWaitingIcon(Client& client, std::int32_t id, const std::string& picture)
{
    const std::string name = std::to_string(id) + ".png";
    fs::create_directories(client.folders.icons / "SyncIcons");
    // The picture goes in twice: the copy in the icon folder is the one shown, the copy in
    // SyncIcons marks it as waiting to be sent. No record changes here.
    for (const fs::path& file : {client.folders.icons / name, client.folders.icons / "SyncIcons" / name})
        std::ofstream(file, std::ios::binary) << picture;
}

void AddWaitingIcon(Client& client, std::int32_t id, std::int32_t duid, const std::string& picture)
{
    MakeWaitingIcon(client, id, picture);
    CRecord* record = client.vault.AddRecord(duid, 1000 + duid, "with icon", 100);
    record->SetHasCustomFields(true);
    record->SetIconId(id);
    ASSERT_TRUE(client.vault.db->WriteRecord(record));
}

std::pair<json, json> LastSentRecords(const CLocalCloudServer& server)
{
    const auto requests = server.Requests();
    // Searches from the newest request back, as earlier syncs leave their own saveSyncDiff.php
    // requests in the list.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if ((*it)["endpoint"] == "saveSyncDiff.php") {
            const json body = json::parse(DecodeBase64((*it)["body"]));
            return {body["records"]["data"], body["records"]["fieldArray"]};
        }
    // With no such request, both halves are null JSON values.
    return {};
}

SyncDriverTest::~SyncDriverTest()
{
    // The provider outlives the test, so it is put back before the scratch folders it may point to
    // are destroyed.
    SetAttachmentFolderProvider([] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); });
}

void SyncDriverTest::BothChooseANewIcon1001ForRecord5()
{
    a.vault.AddRecord(5, 1005, "shared", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    // Both already share record 5, so these are rival edits of one record; B's time of 120 beats
    // A's 110.
    for (auto [client, picture, time] : {std::tuple{&a, "a's picture", 110}, std::tuple{&b, "b's picture", 120}}) {
        MakeWaitingIcon(*client, 1001, picture);
        CRecord* record = client->vault.db->GetRecordList().FindByDUID(5);
        ASSERT_NE(record, nullptr);
        record->SetHasCustomFields(true);
        record->SetIconId(1001);
        record->SetModTime(time);
        record->SetSynced(false);
        ASSERT_TRUE(client->vault.db->WriteRecord(record));
    }
}

void SyncDriverTest::AttachOnA(const std::string& content)
{
    CRecord* record = a.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(record->SetAttachmentNameRaw("scan.pdf"));
    ASSERT_TRUE(record->SetAttachmentKey(std::string(CRecord::kAttachmentKeyLength, 'k')));
    std::ofstream(a.AttachmentPath(5), std::ios::binary) << content;
    // EditRecord also does the storing: it writes the record with the name and key set above,
    // marked pending at 110.
    EditRecord(a, 5, "bank", 110);
}

void SyncDriverTest::FailAUploadThenEditOnB()
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    AttachOnA("a's file");
    server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
    EXPECT_NE(Sync(a), kSyncComplete);
    // An empty object ends the scripted failure, so later uploads get the server's normal reply.
    server.Script("saveAttachment.php", json::object());

    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_FALSE(fs::exists(b.AttachmentPath(5)));
    EditRecord(b, 5, "bank (b's)", 120);
    ASSERT_EQ(Sync(b), kSyncComplete);
    // Column 15 of the first sent row holds the attachment claim in Base64; "1" shows B still
    // claims the file it never received.
    EXPECT_EQ(DecodeBase64(LastSentRecords(server).first[0][15]), "1");
}

void SyncDriverTest::BackUpARecordOnA(std::int32_t duid, const char* value)
{
    a.vault.db->SetMasterPassword("master password");
    a.vault.AddRecord(duid, 1000 + duid, value, 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
}

void SyncDriverTest::ExpectBothHoldTheScan(const std::string& text, const std::string& file)
{
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        const CRecord* got = client->vault.db->GetRecordList().FindByDUID(5);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->GetFieldValue(0).GetRaw(), text);
        EXPECT_EQ(got->GetAttachmentName().GetRaw(), "scan.pdf");
        EXPECT_EQ(ReadText(client->AttachmentPath(5)), file);
        EXPECT_FALSE(HasPendingChanges(*client->vault.db));
        // Compares the stored vault with the loaded lists, which catches a change that reached
        // only one of them.
        EXPECT_EQ(client->vault.File(), client->vault.Memory());
    }
}

void SyncDriverTest::SettleAndExpectIcons(Client& first, const std::map<int, std::string>& pictures,
                                          const std::map<std::int32_t, std::int32_t>& shown)
{
    // Compares addresses, so `first` must be the fixture's own a or b, not a copy.
    Client& second = &first == &a ? b : a;
    // One round is not enough: what the second client sends in round one reaches the first only in
    // round two.
    for (int round = 0; round < 2; ++round)
        for (Client* client : {&first, &second})
            ASSERT_EQ(Sync(*client), kSyncComplete);
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        for (const auto& [id, picture] : pictures)
            EXPECT_EQ(ReadText(client->folders.icons / (std::to_string(id) + ".png")), picture) << id;
        // Each DUID in `shown` must exist on both clients, as the found record is used directly.
        for (const auto& [duid, icon] : shown)
            EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(duid)->GetIconId(), icon) << duid;
        EXPECT_FALSE(HasPendingChanges(*client->vault.db));
        EXPECT_EQ(client->vault.File(), client->vault.Memory());
    }
}

// Runs each TEST_P of the suite twice, once per service behaviour. It stands in this one source
// file because the header is included by several, and each would instantiate the suite again.
INSTANTIATE_TEST_SUITE_P(Service, SyncDriverFilesTest,
                         ::testing::Values(ServiceFiles::kKeepLastStored, ServiceFiles::kRefuseOlderThanRow),
                         ServiceFilesName);
