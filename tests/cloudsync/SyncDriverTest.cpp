#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "LocalCloudServer.h"
#include "support/LockingProcess.h"
#include "SyncRun.h"
#include "SyncVault.h"
#include "session/SessionState.h"
#include "cloud/CloudService.h"
#include "cloudsync/SafeRestore.h"
#include "platform/SafeUnzip.h"
#include "cloudsync/SyncDriver.h"
#include "items/AttachmentCipher.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "platform/Clock.h"
#include "platform/MessageIds.h"
#include "support/FakeDispatchLoop.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/MemoryScratchFolder.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : "<none>";
}

// One installation: its vault, its folders and its own last sync time.
struct Client {
    explicit Client(const fs::path& root)
        : vault(root / "vault"), folders{root / "Files", root / "Icons", root / "temp"}
    {
        for (const fs::path& folder : {folders.files, folders.icons, folders.temp})
            fs::create_directories(folder);
    }
    fs::path AttachmentPath(std::int32_t duid) const { return folders.files / SyncVault::FilePath(duid).filename(); }
    CRecord* AddWithAttachment(std::int32_t duid, const char* value, const std::string& content)
    {
        CRecord* record = vault.AddRecord(duid, 1000 + duid, value, 100);
        EXPECT_TRUE(record->SetAttachmentNameRaw("scan.pdf"));
        record->SetAttachmentKeyBytes(Bytes(std::vector<std::uint8_t>(8, 'k')));
        EXPECT_TRUE(vault.db->WriteRecord(record));
        std::ofstream(AttachmentPath(duid), std::ios::binary) << content;
        return record;
    }

    SyncVault vault;
    SideFileFolders folders;
    std::int32_t lastSync = 0;
    std::int32_t passwordChanged = 0;
};

// A vault's description without the times, for changes stamped with the
// time they are made.
std::string WithoutTimes(const std::string& text)
{
    return std::regex_replace(text, std::regex(":[0-9]+ "), " ");
}

// A local edit of a record at the given time, pending.
void EditRecord(Client& client, std::int32_t duid, const char* text, std::int32_t time)
{
    CRecord* record = client.vault.db->GetRecordList().FindByDUID(duid);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->SetFieldValueRaw(0, text));
    record->SetModTime(time);
    record->SetSynced(false);
    ASSERT_TRUE(client.vault.db->WriteRecord(record));
}

// A new custom icon of the client's, waiting to be sent.
void MakeWaitingIcon(Client& client, std::int32_t id, const std::string& picture)
{
    const std::string name = std::to_string(id) + ".png";
    fs::create_directories(client.folders.icons / "SyncIcons");
    for (const fs::path& file : {client.folders.icons / name, client.folders.icons / "SyncIcons" / name})
        std::ofstream(file, std::ios::binary) << picture;
}

// Record `duid`, new, showing a new custom icon of the client's.
void AddWaitingIcon(Client& client, std::int32_t id, std::int32_t duid, const std::string& picture)
{
    MakeWaitingIcon(client, id, picture);
    CRecord* record = client.vault.AddRecord(duid, 1000 + duid, "with icon", 100);
    record->SetHasCustomFields(true);
    record->SetIconId(id);
    ASSERT_TRUE(client.vault.db->WriteRecord(record));
}

// The rows of the last saveSyncDiff.php request: the record rows and their
// custom-field rows.
std::pair<json, json> LastSentRecords(const CLocalCloudServer& server)
{
    const auto requests = server.Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if ((*it)["endpoint"] == "saveSyncDiff.php") {
            const json body = json::parse(DecodeBase64((*it)["body"]));
            return {body["records"]["data"], body["records"]["fieldArray"]};
        }
    return {};
}

class SyncDriverTest : public CloudServerTest {
protected:
    ~SyncDriverTest() override
    {
        SetAttachmentFolderProvider([] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); });
    }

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
    void BothChooseANewIcon1001ForRecord5()
    {
        a.vault.AddRecord(5, 1005, "shared", 100);
        ASSERT_EQ(Sync(a), kSyncComplete);
        ASSERT_EQ(Sync(b), kSyncComplete);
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
    // A attaches "scan.pdf" with this content to its record 5 ("bank").
    void AttachOnA(const std::string& content)
    {
        CRecord* record = a.vault.db->GetRecordList().FindByDUID(5);
        ASSERT_TRUE(record->SetAttachmentNameRaw("scan.pdf"));
        record->SetAttachmentKeyBytes(Bytes(std::vector<std::uint8_t>(8, 'k')));
        std::ofstream(a.AttachmentPath(5), std::ios::binary) << content;
        EditRecord(a, 5, "bank", 110);
    }
    // A's attachment to record 5 does not upload; B gets the row without
    // the file and changes the record.
    void FailAUploadThenEditOnB()
    {
        a.vault.AddRecord(5, 1005, "bank", 100);
        ASSERT_EQ(Sync(a), kSyncComplete);
        ASSERT_EQ(Sync(b), kSyncComplete);
        AttachOnA("a's file");
        server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
        EXPECT_NE(Sync(a), kSyncComplete);
        server.Script("saveAttachment.php", json::object());

        ASSERT_EQ(Sync(b), kSyncComplete);
        EXPECT_FALSE(fs::exists(b.AttachmentPath(5)));
        EditRecord(b, 5, "bank (b's)", 120);
        ASSERT_EQ(Sync(b), kSyncComplete);
        EXPECT_EQ(DecodeBase64(LastSentRecords(server).first[0][15]), "1");
    }
    // A's vault, with this record synced, backed up on the service; the
    // fresh vault of a restore takes the vault's own password.
    void BackUpARecordOnA(std::int32_t duid, const char* value)
    {
        a.vault.db->SetMasterPassword("master password");
        a.vault.AddRecord(duid, 1000 + duid, value, 100);
        ASSERT_EQ(Sync(a), kSyncComplete);
        ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    }
    // Both installations hold record 5 with this text and "scan.pdf" with
    // this file, nothing pending.
    void ExpectBothHoldTheScan(const std::string& text, const std::string& file)
    {
        for (Client* client : {&a, &b}) {
            SCOPED_TRACE(client == &a ? "a" : "b");
            const CRecord* got = client->vault.db->GetRecordList().FindByDUID(5);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetFieldValue(0).GetRaw(), text);
            EXPECT_EQ(got->GetAttachmentName().GetRaw(), "scan.pdf");
            EXPECT_EQ(ReadText(client->AttachmentPath(5)), file);
            EXPECT_FALSE(HasPendingChanges(*client->vault.db));
            EXPECT_EQ(client->vault.File(), client->vault.Memory());
        }
    }

    // Both clients synced twice in turn, `first` first; then each holds
    // these icon pictures by number and its records (by DUID) show these
    // icons, nothing pending.
    void SettleAndExpectIcons(Client& first, const std::map<int, std::string>& pictures,
                              const std::map<std::int32_t, std::int32_t>& shown)
    {
        Client& second = &first == &a ? b : a;
        for (int round = 0; round < 2; ++round)
            for (Client* client : {&first, &second})
                ASSERT_EQ(Sync(*client), kSyncComplete);
        for (Client* client : {&a, &b}) {
            SCOPED_TRACE(client == &a ? "a" : "b");
            for (const auto& [id, picture] : pictures)
                EXPECT_EQ(ReadText(client->folders.icons / (std::to_string(id) + ".png")), picture) << id;
            for (const auto& [duid, icon] : shown)
                EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(duid)->GetIconId(), icon) << duid;
            EXPECT_FALSE(HasPendingChanges(*client->vault.db));
            EXPECT_EQ(client->vault.File(), client->vault.Memory());
        }
    }

    CScopedMasterPassword password;
    CScratchFolder scratch;
    Client a{scratch / "a"};
    Client b{scratch / "b"};
};

} // namespace

// An edit with an attachment on A reaches B with its file; B's later edit
// and a deletion come back to A. Nothing stays pending after a sync.
TEST_F(SyncDriverTest, TwoClientsStayInStep)
{
    a.AddWithAttachment(5, "bank", "enciphered bytes");
    a.vault.AddCategory(0x201, L"Work", 100);
    a.vault.AddRecord(6, 1006, "short-lived", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_GT(a.lastSync, 0);
    EXPECT_FALSE(HasPendingChanges(*a.vault.db));

    b.vault.AddRecord(7, 1007, "b's own", 100);
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(b.vault.Memory(), "5:bank:2:100 6:short-lived:2:100 7:b's own:2:100 CWork:2 ");
    EXPECT_EQ(b.vault.File(), b.vault.Memory());
    EXPECT_EQ(ReadText(b.AttachmentPath(5)), "enciphered bytes");
    EXPECT_TRUE(b.vault.db->GetRecordList().FindByDUID(5)->GetAttachmentName().GetRaw() == "scan.pdf");

    CRecord* edited = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(edited->SetFieldValueRaw(0, "bank (new pin)"));
    edited->SetModTime(edited->GetModTime() + 1);
    edited->SetSynced(false);
    ASSERT_TRUE(b.vault.db->WriteRecord(edited));
    CRecord* doomed = b.vault.db->GetRecordList().FindByDUID(6);
    doomed->SetDeleted(true);
    doomed->SetModTime(doomed->GetModTime() + 1);
    doomed->SetSynced(false);
    ASSERT_TRUE(b.vault.db->WriteRecord(doomed));
    ASSERT_EQ(Sync(b), kSyncComplete);

    ASSERT_EQ(Sync(a), kSyncComplete);
    const CRecord* got = a.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetFieldValue(0).GetRaw(), "bank (new pin)");
    EXPECT_TRUE(a.vault.db->GetRecordList().FindByDUID(6) == nullptr ||
                a.vault.db->GetRecordList().FindByDUID(6)->IsDeleted());
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "enciphered bytes");
    ASSERT_NE(a.vault.db->GetRecordList().FindByDUID(7), nullptr);
    EXPECT_EQ(a.vault.File(), a.vault.Memory());
}

// Edits within a second of a sync: the service's echo of the row just sent
// (its time one more, as rows travel) never replaces a newer edit made in
// the same second, and of two devices editing a second apart the later
// edit wins everywhere.
TEST_F(SyncDriverTest, EditsASecondApartKeepTheLaterOne)
{
    constexpr std::int32_t kT = 1'900'000'000;
    const auto edit = [](Client& client, const char* text, std::int32_t time) { EditRecord(client, 5, text, time); };
    const auto text = [](Client& client) {
        return client.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw();
    };
    a.vault.AddRecord(5, 1005, "first", kT);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(b.vault.Memory(), "5:first:2:1900000000 ");

    edit(a, "second, same second", kT);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.Memory(), "5:second, same second:2:1900000000 ");
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(text(b), "second, same second");

    edit(a, "a's", kT + 5);
    edit(b, "b's, a second later", kT + 6);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.Memory(), "5:b's, a second later:2:1900000006 ");
    EXPECT_EQ(b.vault.Memory(), a.vault.Memory());
    EXPECT_EQ(a.vault.File(), a.vault.Memory());
}

// A record edited on A comes to B in a reply without its type and category
// (B has them from before): B's record keeps both, with the type's labels
// and mask, in memory and in its file.
TEST_F(SyncDriverTest, ReceivedEditKeepsTypeAndCategory)
{
    constexpr std::int32_t kT = 1'900'000'000;
    auto type = SyncVault::NamedItem<CTypeItem>(0x101, L"Web Logins", kT);
    type->SetMask(4);
    ASSERT_TRUE(type->SetFieldNameRaw(1, "Username"));
    ASSERT_TRUE(a.vault.db->InsertType(type));
    a.vault.AddCategory(0x201, L"Personal", kT);
    CRecord* record = a.vault.AddRecord(5, 1005, "bank", kT);
    record->SetTypeItem(type.get());
    record->SetCategoryItem(a.vault.db->GetCategoryList().FindByUID(MakeUidFromNumber(0x201)));
    ASSERT_TRUE(a.vault.db->WriteRecord(record));
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);

    // In memory and as the file loads again.
    const auto expectLinked = [](Client& client, const char* text) {
        CDatabaseObj fresh(client.vault.path);
        ASSERT_EQ(fresh.Load(), CDatabaseObj::kLoadOk);
        for (CDatabaseObj* vault : {client.vault.db.get(), &fresh}) {
            const CRecord* got = vault->GetRecordList().FindByDUID(5);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetFieldValue(0).GetRaw(), text);
            EXPECT_EQ(got->GetTypeUid(), MakeUidFromNumber(0x101));
            EXPECT_EQ(got->GetCategoryUid(), MakeUidFromNumber(0x201));
            ASSERT_NE(got->GetTypeItem(), nullptr);
            ASSERT_NE(got->GetCategoryItem(), nullptr);
            EXPECT_EQ(got->GetMask(), 4);
            EXPECT_EQ(got->GetFieldLabelBytes(1).GetRaw(), "Username");
        }
    };
    EditRecord(a, 5, "bank (new pin)", kT + 5);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    expectLinked(b, "bank (new pin)");
}

// A record made local-only is withdrawn with a row that carries its
// identity, its time and the deleted mark, and in every text cell the
// ciphertext of the empty text: nothing of its content, type, category,
// labels, star or attachment. The record stays whole here.
TEST_F(SyncDriverTest, LocalOnlyRecordIsWithdrawnWithoutItsContent)
{
    a.vault.AddCategory(0x201, L"Personal", 100);
    CRecord* record = a.AddWithAttachment(5, "bank secret", "secret file");
    ASSERT_TRUE(record->SetNotes("secret notes"));
    ASSERT_TRUE(record->SetFieldValueRaw(CRecord::kDateField, "January 05, 2014"));
    ASSERT_TRUE(record->SetCustomLabelRaw(1, "PIN"));
    record->SetHasCustomFields(true);
    record->SetMask(2);
    record->SetFavorite(true);
    record->SetCategoryItem(a.vault.db->GetCategoryList().FindByUID(MakeUidFromNumber(0x201)));
    ASSERT_TRUE(a.vault.db->WriteRecord(record));
    ASSERT_EQ(Run(a, true), kSyncComplete);
    ASSERT_EQ(LastSentRecords(server).first[0].size(), 20u);

    record->SetLocalOnly(true);
    record->SetSynced(false);
    ASSERT_TRUE(a.vault.db->WriteRecord(record));
    const std::size_t before = server.Requests().size();
    ASSERT_EQ(Run(a, true), kSyncComplete);
    const auto [rows, fields] = LastSentRecords(server);
    ASSERT_EQ(rows.size(), 1u);
    const json& row = rows[0];
    EXPECT_EQ(DecodeBase64(row[0]), UidToHexString(record->GetUid()));
    const std::pair<int, const char*> plain[] = {{1, "5"},
                                                 {2, "0000000000000000"},
                                                 {3, "0000000000000000"},
                                                 {15, "0"},
                                                 {16, "0"},
                                                 {17, "101"},
                                                 {18, "1"},
                                                 {19, "0"}};
    for (const auto& [column, text] : plain)
        EXPECT_EQ(DecodeBase64(row[column]), text) << column;
    // Values, date and notes: the empty text as it is stored enciphered.
    for (int column = 4; column <= 14; ++column) {
        const std::string cipher = DecodeBase64(row[column]);
        UserBytes text;
        text.Assign(reinterpret_cast<const std::uint8_t*>(cipher.data()), cipher.size());
        EXPECT_FALSE(cipher.empty()) << column;
        EXPECT_EQ(text.GetRaw(), column == 13 ? "0000-00-00 00:00:00 +0000" : "") << column;
    }
    ASSERT_EQ(fields.size(), 1u);
    for (const auto& cell : fields[0])
        EXPECT_EQ(cell, "");
    const auto requests = server.Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_NE(requests[i]["endpoint"], "saveAttachment.php");

    EXPECT_EQ(a.vault.Memory(), "5:bank secret:18:100 CPersonal:2 ");
    EXPECT_EQ(a.vault.File(), a.vault.Memory());
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "secret file");
    EXPECT_EQ(record->GetNotes().GetRaw(), "secret notes");
}

// A file missing here is no removal: the record's row keeps the claim, the
// service keeps the file and the next receive fetches it back, while the
// other device keeps its copy. A person's later removal elsewhere still wins.
TEST_F(SyncDriverTest, AMissingAttachmentFileIsFetchedBackNotRemoved)
{
    a.AddWithAttachment(5, "bank", "the scan");
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(ReadText(b.AttachmentPath(5)), "the scan");

    fs::remove(a.AttachmentPath(5));
    EditRecord(a, 5, "bank (starred)", 110);
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_EQ(DecodeBase64(LastSentRecords(server).first[0][15]), "1");
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ExpectBothHoldTheScan("bank (starred)", "the scan");

    CRecord* removed = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(removed->RemoveAttachment());
    EditRecord(b, 5, "bank (no scan)", 120);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_FALSE(a.vault.db->GetRecordList().FindByDUID(5)->HasAttachment());
    EXPECT_FALSE(fs::exists(a.AttachmentPath(5)));
}

// A's new attachment did not upload; B got the row without the file and
// then changed the record. B's rows keep the claim, so A keeps its file,
// sends it again, and B gets it: the file is never deleted. Also when A's
// next sync sends first (a send after a save, a password taken): the
// service keeps B's newer row (status 2), and A's record stays pending
// until the receive it leads to, so its file still goes.
TEST_F(SyncDriverTest, AFailedUploadIsSentAgainNotDeleted)
{
    FailAUploadThenEditOnB();
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ExpectBothHoldTheScan("bank (b's)", "a's file");
}

TEST_F(SyncDriverTest, AFailedUploadIsSentAgainWhenASendComesFirst)
{
    FailAUploadThenEditOnB();
    ASSERT_EQ(Run(a, true), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ExpectBothHoldTheScan("bank (b's)", "a's file");
}

// A deletion stamped ahead, purged here, then a new record under the same
// DUID: the service keeps the newer deletion (status 2). The DUID is never
// drawn again, and the answer leads at once to a receive from the start
// that moves the new record aside and sends it, so it reaches the service
// and the other device.
TEST_F(SyncDriverTest, ANewRecordUnderADeletedRecordsDuidReachesTheService)
{
    a.vault.AddRecord(5, 1005, "old", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    CRecord* doomed = a.vault.db->GetRecordList().FindByDUID(5);
    doomed->SetDeleted(true);
    doomed->SetModTime(2000);
    doomed->SetSynced(false);
    ASSERT_TRUE(a.vault.db->WriteRecord(doomed));
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5), nullptr);
    EXPECT_TRUE(a.vault.db->IsRetiredDUID(5));
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_TRUE(b.vault.db->IsRetiredDUID(5));

    // The draw forced onto the retired DUID: one sync settles it.
    a.vault.AddRecord(5, 1099, "new", 150);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        std::vector<std::string> live;
        for (const CBaseItem* item : client->vault.db->GetRecordList().Items()) {
            const auto* got = static_cast<const CRecord*>(item);
            if (!got->IsDeleted())
                live.push_back(got->GetFieldValue(0).GetRaw() + (got->GetLocalId() == 5 ? " at 5" : ""));
        }
        EXPECT_EQ(live, std::vector<std::string>{"new"});
        EXPECT_FALSE(HasPendingChanges(*client->vault.db));
    }
}

// A new attachment whose rows the service stored while the reply was lost,
// or whose file it refused, stays pending through the service's echo of
// its row and goes again with its file; another device then gets it.
TEST_F(SyncDriverTest, AttachmentStaysPendingUntilItsUploadIsConfirmed)
{
    const struct {
        const char* label;
        const char* endpoint;
        json reply;
    } cases[] = {
        {"rows stored, reply cut", "saveSyncDiff.php", {{"store", true}, {"mode", "truncate"}}},
        {"rows stored, reply empty", "saveSyncDiff.php", {{"store", true}, {"body", ""}}},
        {"file refused", "saveAttachment.php", {{"body", "Access Denied"}}},
    };
    std::int32_t duid = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        a.AddWithAttachment(duid, c.label, std::string("file of ") + c.label);
        server.Script(c.endpoint, c.reply);
        EXPECT_NE(Run(a, true), kSyncComplete);
        server.Script(c.endpoint, json::object());
        ASSERT_EQ(Sync(a), kSyncComplete);
        EXPECT_FALSE(HasPendingChanges(*a.vault.db));
        ++duid;
    }
    ASSERT_EQ(Run(b, false), kSyncComplete);
    duid = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadText(b.AttachmentPath(duid)), std::string("file of ") + c.label);
        EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(duid)->GetAttachmentName().GetRaw(), "scan.pdf");
        ++duid;
    }
}

// A newer row without an attachment, received with the zip that still holds
// the record's older file: the record ends without an attachment, never
// naming a file it does not have.
TEST_F(SyncDriverTest, NewerRowWithoutAttachmentDropsTheOlderFile)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    AttachOnA("older file");
    ASSERT_EQ(Sync(a), kSyncComplete);
    // B edits its copy, which never had the file, later.
    EditRecord(b, 5, "bank (b's)", 120);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        const CRecord* got = client->vault.db->GetRecordList().FindByDUID(5);
        EXPECT_EQ(got->GetFieldValue(0).GetRaw(), "bank (b's)");
        EXPECT_FALSE(got->HasAttachment());
        EXPECT_FALSE(fs::exists(client->AttachmentPath(5)));
    }
}

// A new custom icon goes only once a receive checked its number against the
// service's icons, then at every send, also when no row waits. A send alone
// before that (the send after a save) keeps it waiting. B's icon took the
// number A's already holds there: B's send after a save, which has a row
// to send, receives first, and B's icon moves aside there instead of
// replacing A's picture.
TEST_F(SyncDriverTest, WaitingIconGoesOnlyOnceAReceiveCheckedItsNumber)
{
    MakeWaitingIcon(a, 1001, "red");
    ASSERT_FALSE(HasPendingChanges(*a.vault.db));
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_TRUE(fs::exists(a.folders.icons / "SyncIcons" / "1001.png"));
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_FALSE(fs::exists(a.folders.icons / "SyncIcons" / "1001.png"));

    MakeWaitingIcon(b, 1001, "blue");
    CRecord* record = b.vault.AddRecord(6, 1006, "with icon", 100);
    record->SetHasCustomFields(true);
    record->SetIconId(1001);
    ASSERT_TRUE(b.vault.db->WriteRecord(record));
    ASSERT_EQ(Run(b, true), kSyncComplete);
    EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(6)->GetIconId(), 1002);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        EXPECT_EQ(ReadText(client->folders.icons / "1001.png"), "red");
        EXPECT_EQ(ReadText(client->folders.icons / "1002.png"), "blue");
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(6)->GetIconId(), 1002);
    }
}

// Two devices each made custom icon 1001 before either synced. B's, still
// waiting to be sent, moves to a free number with the record that shows it
// before A's takes 1001; both pictures then stand everywhere. A's own icon
// coming back while its acknowledgement was lost is no collision.
TEST_F(SyncDriverTest, CollidingCustomIconsKeepBothPictures)
{
    AddWaitingIcon(a, 1001, 5, "a's picture");
    AddWaitingIcon(b, 1001, 6, "b's picture");
    server.Script("saveCustomIcon.php", {{"store", true}, {"body", ""}});
    ASSERT_EQ(Sync(a), kSyncComplete);
    server.Script("saveCustomIcon.php", json::object());
    ASSERT_TRUE(fs::exists(a.folders.icons / "SyncIcons" / "1001.png"));
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);

    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        EXPECT_EQ(ReadText(client->folders.icons / "1001.png"), "a's picture");
        EXPECT_EQ(ReadText(client->folders.icons / "1002.png"), "b's picture");
        EXPECT_FALSE(fs::exists(client->folders.icons / "1003.png"));
        EXPECT_FALSE(fs::exists(client->folders.icons / "SyncIcons" / "1001.png"));
        EXPECT_FALSE(fs::exists(client->folders.icons / "SyncIcons" / "1002.png"));
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1001);
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(6)->GetIconId(), 1002);
        EXPECT_FALSE(HasPendingChanges(*client->vault.db));
        EXPECT_EQ(client->vault.File(), client->vault.Memory());
    }
}

// Both clients made icon 1001; B's record showing its own came to A before
// B's icon, whose upload failed. A's icon moves aside at that receive, so A
// never shows its picture for B's record, and when A's upload fails and
// B's icon comes first, A's move takes only A's own record along.
TEST_F(SyncDriverTest, ARowShowingTheNumberOfAWaitingIconMovesItAside)
{
    AddWaitingIcon(a, 1001, 5, "a's picture");
    AddWaitingIcon(b, 1001, 6, "b's picture");
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_EQ(Sync(b), kSyncSideFilesFailed);
    server.Script("saveCustomIcon.php", json::object());
    ASSERT_EQ(Run(a, false), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(6)->GetIconId(), 1001);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1002);
    EXPECT_EQ(ReadText(a.folders.icons / "1002.png"), "a's picture");
    server.Script("saveAttachment.php", {{"status", 503}, {"body", "busy"}});
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    (void)Run(a, true);
    server.Script("saveAttachment.php", json::object());
    server.Script("saveCustomIcon.php", json::object());
    SettleAndExpectIcons(b, {{1001, "b's picture"}, {1002, "a's picture"}}, {{5, 1002}, {6, 1001}});
}

// A and B each made icon 1001 for record 5, B later. B's row and icon
// reach the service first; at A's receive B's newer row shows 1001 meaning
// B's picture, so A's icon moves aside without it and B's choice stands.
TEST_F(SyncDriverTest, ANewerRowChoosingAnIconUnderTheSameNumberKeepsItsPicture)
{
    BothChooseANewIcon1001ForRecord5();
    ASSERT_EQ(Sync(b), kSyncComplete);
    SettleAndExpectIcons(a, {{1001, "b's picture"}, {1002, "a's picture"}}, {{5, 1001}});
}

// As above, A's row and icon first: B's icon moves to 1002 and B's newer
// row goes with it. A, not having received it, edits the record again, its
// row still showing 1001, A's picture. No row of B's ever showed 1001 on the
// service, so at B that row means A's picture, and A's later edit stands.
TEST_F(SyncDriverTest, ALaterRowShowingTheNumberAnIconMovedFromKeepsItsPicture)
{
    BothChooseANewIcon1001ForRecord5();
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(b.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1002);
    EditRecord(a, 5, "a's edit", 130);
    ASSERT_EQ(Run(a, true), kSyncComplete);
    SettleAndExpectIcons(b, {{1001, "a's picture"}, {1002, "b's picture"}}, {{5, 1001}});
    for (Client* client : {&a, &b})
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "a's edit");
}

// A's receive checked its icon 1001, but its send failed. B's icon then
// took 1001 on the service. A's send after a save must not upload A's over
// it on that old check (B's picture would be gone everywhere): the receive
// it makes first finds B's and moves A's aside.
TEST_F(SyncDriverTest, AnIconCheckHoldsOnlyForTheSendRightAfterIt)
{
    AddWaitingIcon(a, 1001, 5, "a's picture");
    ASSERT_EQ(Run(a, false), kSyncComplete);
    server.Script("saveSyncDiff.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_NE(Run(a, true), kSyncComplete);
    server.Script("saveSyncDiff.php", json::object());
    AddWaitingIcon(b, 1001, 6, "b's picture");
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1002);
    SettleAndExpectIcons(a, {{1001, "b's picture"}, {1002, "a's picture"}}, {{5, 1002}, {6, 1001}});
}

// Both checked their icon 1001 against the service at once. A's record 5
// came to B showing 1001 without A's icon, whose upload failed, after B's
// took 1001 there. B edits the record while A moves its icon to 1002 for
// B's: B's newer row still shows 1001, now B's picture. A gives it 1002
// again and sends it back, so B's edit stays and the record keeps A's
// picture.
TEST_F(SyncDriverTest, ARowThatMissedAnIconMoveTakesTheNewNumber)
{
    AddWaitingIcon(a, 1001, 5, "a's picture");
    AddWaitingIcon(b, 1001, 6, "b's picture");
    ASSERT_EQ(Run(a, false), kSyncComplete);
    ASSERT_EQ(Run(b, false), kSyncComplete);
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_EQ(Run(a, true), kSyncSideFilesFailed);
    server.Script("saveCustomIcon.php", json::object());
    ASSERT_EQ(Run(b, true), kSyncComplete);
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EditRecord(b, 5, "b's edit", 120);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1002);
    SettleAndExpectIcons(b, {{1001, "b's picture"}, {1002, "a's picture"}}, {{5, 1002}, {6, 1001}});
    for (Client* client : {&a, &b})
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "b's edit");
}

// A's icon 1001 collides with B's, which is on the service, in the same
// receive that brings B's record showing B's icon 1002, whose upload
// failed. A's
// icon moves past 1002: under it A would show its own picture for B's
// record, and A's row and upload would carry it on.
TEST_F(SyncDriverTest, AnIconMovesPastNumbersTheReceivedRowsShow)
{
    AddWaitingIcon(b, 1001, 6, "b's first");
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    AddWaitingIcon(b, 1002, 7, "b's second");
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_EQ(Sync(b), kSyncSideFilesFailed);
    server.Script("saveCustomIcon.php", json::object());
    AddWaitingIcon(a, 1001, 5, "a's picture");
    ASSERT_EQ(Run(a, false), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1003);
    EXPECT_FALSE(fs::exists(a.folders.icons / "1002.png"));
    SettleAndExpectIcons(a, {{1001, "b's first"}, {1002, "b's second"}, {1003, "a's picture"}},
                         {{5, 1003}, {6, 1001}, {7, 1002}});
}

// A receive that fails anywhere leaves the last sync time, the
// password-changed flag, the vault and its files as they were; the next
// receive asks from the same time and completes.
TEST_F(SyncDriverTest, FailedReceiveChangesNothing)
{
    a.AddWithAttachment(5, "bank", "server copy");
    ASSERT_EQ(Sync(a), kSyncComplete);
    const std::int32_t stamp = a.lastSync;
    const auto zip = json{{"body", "PK\u0003\u0004 not really"},
                          {"headers", json::array({json::array({"Content-Type", "application/zip"})})}};
    const struct {
        const char* label;
        const char* endpoint;
        json reply;
        bool refuseWrite;
    } cases[] = {
        {"server error", "getSyncDiff.php", json{{"status", 500}, {"body", "<html>oops</html>"}}, false},
        {"truncated changes", "getSyncDiff.php", json{{"mode", "truncate"}}, false},
        {"bad attachments zip", "getAttachment.php", zip, false},
        {"bad icons zip", "getCustomIcon.php", zip, false},
        {"attachments refused with a status text", "getAttachment.php",
         json{{"status", 503}, {"body", R"({"status":"1"})"}}, false},
        {"failed write", "", json(), true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Client c{scratch / test.label};
        c.vault.AddRecord(5, 1005, "older local", 50);
        std::ofstream(c.AttachmentPath(5), std::ios::binary) << "local copy";
        c.lastSync = 7;
        c.passwordChanged = 1;
        if (test.refuseWrite)
            ASSERT_EQ(c.vault.Shell("CREATE TRIGGER refuse BEFORE DELETE ON RECORDSTABLE "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                      "");
        else
            server.Script(test.endpoint, test.reply);
        const std::string before = c.vault.Memory();
        EXPECT_NE(Run(c, false), kSyncComplete);
        EXPECT_EQ(c.lastSync, 7);
        EXPECT_EQ(c.passwordChanged, 1);
        EXPECT_EQ(c.vault.Memory(), before);
        EXPECT_EQ(c.vault.File(), before);
        EXPECT_EQ(ReadText(c.AttachmentPath(5)), "local copy");

        if (test.refuseWrite)
            ASSERT_EQ(c.vault.Shell("DROP TRIGGER refuse;"), "");
        else
            server.Script(test.endpoint, json::object());
        ASSERT_EQ(Run(c, false), kSyncComplete);
        EXPECT_GE(c.lastSync, stamp);
        EXPECT_EQ(c.passwordChanged, 0);
        EXPECT_EQ(c.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "bank");
        EXPECT_EQ(ReadText(c.AttachmentPath(5)), "server copy");
    }
}

// An attachment that cannot be moved in after the commit fails the receive
// and keeps the last sync time, so the next receive brings the file.
TEST_F(SyncDriverTest, AttachmentNotMovedInIsFetchedAgain)
{
    a.AddWithAttachment(5, "bank", "server copy");
    ASSERT_EQ(Sync(a), kSyncComplete);
    // A folder in the file's place refuses the move.
    fs::create_directories(b.AttachmentPath(5) / "blocker");
    EXPECT_EQ(Run(b, false), kSyncSideFilesFailed);
    EXPECT_EQ(b.lastSync, 0);
    fs::remove_all(b.AttachmentPath(5));
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(ReadText(b.AttachmentPath(5)), "server copy");
}

// Installations of one user share the temporary folder: a receive there
// removes only what no running receive holds, so another's staged files
// survive it, and a crashed one's leftovers go.
TEST_F(SyncDriverTest, AReceiveSweepsOnlyStagingNobodyHolds)
{
    a.AddWithAttachment(5, "bank", "server copy");
    ASSERT_EQ(Sync(a), kSyncComplete);
    b.folders.temp = a.folders.temp;
    const fs::path crashed = a.folders.temp / "download.crash1";
    const fs::path running = a.folders.temp / "download.other1";
    for (const fs::path& folder : {crashed, running}) {
        fs::create_directories(folder);
        std::ofstream(folder / "attachments.zip") << "staged";
    }
    CLockingProcess other({running});
    ASSERT_TRUE(other.Held());

    // A's receive runs while B's download waits in its staging folder.
    const int received = Run(b, false, [this](CCloudSyncDriver& driver) {
        driver.afterDownload = [this] {
            const std::int32_t bLast = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);
            EXPECT_EQ(Run(a, false), kSyncComplete);
            CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, bLast);
            const fs::path files = b.folders.files;
            SetAttachmentFolderProvider([files] { return files; });
        };
    });
    EXPECT_EQ(received, kSyncComplete);
    EXPECT_EQ(ReadText(b.AttachmentPath(5)), "server copy");
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_EQ(ReadText(running / "attachments.zip"), "staged");
    // Each receive took its own staging folder away.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(a.folders.temp))
        left.push_back(entry.path().filename().native());
    EXPECT_EQ(left, std::vector<std::string>{"download.other1"});
}

// After a master password change the service's copies are still enciphered
// under the old password: every re-enciphered item goes over before any
// receive merges, also when the change lands during a receive's download or
// the first send fails; after that another installation reads them under the
// new password.
TEST_F(SyncDriverTest, APasswordChangeSendsEverythingBeforeAnyReceive)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.vault.AddRecord(6, 1006, "mail", 100);
    a.vault.AddType(0x301, L"Locks", 100);
    a.vault.AddCategory(0x201, L"Work", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    const std::string synced = a.vault.Memory();
    ASSERT_EQ(synced, "5:bank:2:100 6:mail:2:100 CWork:2 TLocks:2 ");
    // The old password's copy comes back newer than the local one.
    a.lastSync = 0;
    ASSERT_EQ(a.vault.db->Load(), CDatabaseObj::kLoadOk);
    ASSERT_TRUE(a.vault.db->PrepareReencryption("new master"));
    const auto requests = [this](const char* endpoint) {
        int count = 0;
        for (const auto& request : server.Requests())
            count += request["endpoint"] == endpoint;
        return count;
    };

    // The change commits while a receive downloads: that receive merges nothing.
    const int interrupted = Run(a, false, [this](CCloudSyncDriver& driver) {
        driver.afterDownload = [this] {
            ASSERT_TRUE(a.vault.db->CommitReencryption(true));
            password.Set("new master");
        };
    });
    EXPECT_EQ(interrupted, kSyncResendFirst);
    // Each a second newer, so the service takes it over its old copy.
    const std::string pending = "5:bank:0:101 6:mail:0:101 CWork:0 TLocks:0 ";
    EXPECT_EQ(a.vault.Memory(), pending);
    EXPECT_EQ(a.vault.File(), pending);

    // A send that fails keeps the next receive from merging too.
    server.Script("saveSyncDiff.php", {{"status", 503}, {"body", "busy"}});
    const int diffsBefore = requests("getSyncDiff.php");
    EXPECT_EQ(Run(a, false), 503);
    EXPECT_EQ(requests("getSyncDiff.php"), diffsBefore);
    EXPECT_EQ(a.vault.File(), pending);
    EXPECT_TRUE(a.vault.db->IsResendPending());

    server.Script("saveSyncDiff.php", json::object());
    ASSERT_EQ(Run(a, false), kSyncComplete);
    EXPECT_FALSE(a.vault.db->IsResendPending());
    // Texts and flags; the times are the merge's own concern.
    const std::string readable = WithoutTimes(synced);
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), readable);
    EXPECT_EQ(WithoutTimes(a.vault.File()), readable);
    EXPECT_FALSE(HasPendingChanges(*a.vault.db));

    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(WithoutTimes(b.vault.Memory()), readable);
}

// An attachment's name and key are texts under the master password that
// travel with its file. B holds the claim without the file (lost here, or
// never received) and has its own edit pending when it changes the
// password: the change's first receive still fetches the file, so the
// resend carries name, key and file under the new password, and A reads
// them after taking it. When A attached another file meanwhile, B's edit
// takes that one: its own is gone everywhere, and a claim of it would name
// a file no one holds.
TEST_F(SyncDriverTest, APasswordChangeResendsAttachmentsWhoseFileWasMissing)
{
    const struct {
        const char* label;
        std::int32_t duid;
        bool uploadFailsFirst;
        bool replacedOnA;
    } cases[] = {{"file lost on b", 5, false, false},
                 {"file never came to b", 6, true, false},
                 {"file lost on b, another attached on a", 7, false, true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string oldPassword = round == 0 ? "master password" : "new master " + std::to_string(round);
        const std::string newPassword = "new master " + std::to_string(++round);
        CRecord* attached = a.vault.AddRecord(c.duid, 1000 + c.duid, "bank", 100);
        ASSERT_TRUE(attached->SetAttachmentNameRaw("scan.pdf"));
        ASSERT_TRUE(attached->SetAttachmentKey("the file's key"));
        ASSERT_TRUE(a.vault.db->WriteRecord(attached));
        std::ofstream(a.AttachmentPath(c.duid), std::ios::binary) << "a's file";
        if (c.uploadFailsFirst)
            server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
        EXPECT_EQ(Sync(a) == kSyncComplete, !c.uploadFailsFirst);
        server.Script("saveAttachment.php", json::object());
        ASSERT_EQ(Sync(b), kSyncComplete);
        ASSERT_EQ(Sync(a), kSyncComplete);
        if (!c.uploadFailsFirst) {
            ASSERT_TRUE(fs::remove(b.AttachmentPath(c.duid)));
        } else {
            ASSERT_FALSE(fs::exists(b.AttachmentPath(c.duid)));
        }
        if (c.replacedOnA) {
            CRecord* replaced = a.vault.db->GetRecordList().FindByDUID(c.duid);
            ASSERT_TRUE(replaced->SetAttachmentNameRaw("other.pdf"));
            ASSERT_TRUE(replaced->SetAttachmentKey("the other key"));
            replaced->SetModTime(110);
            replaced->SetSynced(false);
            ASSERT_TRUE(a.vault.db->WriteRecord(replaced));
            std::ofstream(a.AttachmentPath(c.duid), std::ios::binary) << "a's other file";
            ASSERT_EQ(Sync(a), kSyncComplete);
        }
        EditRecord(b, c.duid, "bank (b's)", 120);

        ASSERT_EQ(Run(b, false), kSyncComplete);
        ASSERT_EQ(b.vault.db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(b.vault.db->PrepareReencryption(newPassword));
        ASSERT_TRUE(b.vault.db->CommitReencryption(true));
        password.Set(newPassword);
        ASSERT_EQ(Sync(b), kSyncComplete);

        password.Set(oldPassword);
        ASSERT_EQ(a.vault.db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(a.vault.db->ReencryptAll(newPassword, true));
        password.Set(newPassword);
        ASSERT_EQ(Sync(a), kSyncComplete);
        ASSERT_EQ(Sync(b), kSyncComplete);
        for (Client* client : {&a, &b}) {
            SCOPED_TRACE(client == &a ? "a" : "b");
            const CRecord* got = client->vault.db->GetRecordList().FindByDUID(c.duid);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetFieldValue(0).GetRaw(), "bank (b's)");
            EXPECT_EQ(got->GetAttachmentName().GetRaw(), c.replacedOnA ? "other.pdf" : "scan.pdf");
            EXPECT_EQ(got->GetAttachmentKey().GetRaw(), c.replacedOnA ? "the other key" : "the file's key");
            EXPECT_EQ(ReadText(client->AttachmentPath(c.duid)), c.replacedOnA ? "a's other file" : "a's file");
            EXPECT_FALSE(HasPendingChanges(*client->vault.db));
        }
    }
}

// The merge compares with the vault as it is once the reply is in: an edit
// made while the reply downloads survives and is sent next.
TEST_F(SyncDriverTest, EditDuringDownloadSurvives)
{
    a.vault.AddRecord(5, 1005, "first", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    CRecord* remote = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(remote->SetFieldValueRaw(0, "from b"));
    remote->SetSynced(false);
    ASSERT_TRUE(b.vault.db->WriteRecord(remote));
    ASSERT_EQ(Run(b, true), kSyncComplete);

    const int received = Run(a, false, [this](CCloudSyncDriver& driver) {
        driver.afterDownload = [this] {
            CRecord* local = a.vault.db->GetRecordList().FindByDUID(5);
            ASSERT_TRUE(local->SetFieldValueRaw(0, "typed meanwhile"));
            local->SetModTime(2'000'000'000);
            local->SetSynced(false);
            ASSERT_TRUE(a.vault.db->WriteRecord(local));
        };
    });
    ASSERT_EQ(received, kSyncComplete);
    EXPECT_EQ(a.vault.Memory(), "5:typed meanwhile:0:2000000000 ");
    EXPECT_TRUE(HasPendingChanges(*a.vault.db));
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_FALSE(HasPendingChanges(*a.vault.db));
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "typed meanwhile");
}

// An edit between collecting and the acknowledgement stays pending and is
// sent again.
TEST_F(SyncDriverTest, EditBeforeAcknowledgementStaysPending)
{
    CRecord* record = a.vault.AddRecord(5, 1005, "sent", 100);
    const int sent = Run(a, true, [&](CCloudSyncDriver& driver) {
        driver.afterCollect = [&] {
            ASSERT_TRUE(record->SetFieldValueRaw(0, "edited"));
            ASSERT_TRUE(a.vault.db->WriteRecord(record));
        };
    });
    ASSERT_EQ(sent, kSyncComplete);
    EXPECT_FALSE(record->IsSynced());
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_TRUE(record->IsSynced());
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "edited");
}

// A send that fails marks nothing, also when only the attachment's file
// was refused after the rows went through.
TEST_F(SyncDriverTest, FailedSendKeepsEverythingPending)
{
    a.AddWithAttachment(5, "pending", "scan");
    const struct {
        const char* endpoint;
        json reply;
    } cases[] = {
        {"saveSyncDiff.php", {{"status", 503}, {"body", "busy"}}},
        {"saveSyncDiff.php", {{"mode", "truncate"}}},
        {"saveAttachment.php", {{"status", 503}, {"body", "busy"}}},
        {"saveAttachment.php", {{"status", 500}, {"body", R"({"status":"1"})"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint + (" " + c.reply.dump()));
        server.Script(c.endpoint, c.reply);
        EXPECT_NE(Run(a, true), kSyncComplete);
        EXPECT_EQ(a.vault.File(), "5:pending:0:100 ");
        server.Script(c.endpoint, json::object());
    }
    EXPECT_EQ(Run(a, true), kSyncComplete);
    EXPECT_EQ(a.vault.File(), "5:pending:2:100 ");
}

// Another thread reads the lists under the vault's lock while a receive
// merges into them.
TEST_F(SyncDriverTest, ThreadReadsListsDuringReceive)
{
    for (std::int32_t duid = 1; duid <= 40; ++duid)
        a.vault.AddRecord(duid, 1000 + duid, "rec", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (!done) {
            auto lock = b.vault.db->Lock();
            int count = 0;
            for (auto* item : b.vault.db->GetRecordList().Items())
                count += static_cast<CRecord*>(item)->GetFieldValue(0).GetRaw() == "rec";
            seen = count;
        }
    });
    const int received = Run(b, false);
    done = true;
    reader.join();
    ASSERT_EQ(received, kSyncComplete);
    EXPECT_EQ(b.vault.db->GetRecordList().GetCount(), 40);
}

// A full sync sends everything again and asks from 0; the flag clears only
// once the vault was saved.
TEST_F(SyncDriverTest, FullSyncSendsEverythingAgain)
{
    a.vault.AddRecord(5, 1005, "kept", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_FALSE(HasPendingChanges(*a.vault.db));
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetPasswordTime(true, a.lastSync);
    prefs->SetFullSyncPending(1);
    ASSERT_TRUE(PrepareFullSync(*a.vault.db));
    EXPECT_EQ(prefs->GetFullSyncPending(), 0);
    EXPECT_EQ(prefs->GetPasswordTime(true), 0);
    EXPECT_EQ(a.vault.File(), "5:kept:0:100 ");
    a.lastSync = 0;
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_FALSE(HasPendingChanges(*a.vault.db));
}

// A process killed anywhere in a receive leaves the vault old or new,
// never half, and the last sync time never ahead of it; the next receive
// completes.
TEST_F(SyncDriverTest, KilledReceiveLeavesTheVaultOldOrNew)
{
    constexpr int kRecords = 30;
    for (std::int32_t duid = 1; duid <= kRecords; ++duid)
        a.vault.AddRecord(duid, 1000 + duid, "rec", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Client c{scratch / ("killed-" + std::to_string(round))};
        c.lastSync = 7;
        prefs->SetPasswordTime(true, 7);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)Run(c, false);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 20));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        c.vault.db = std::make_unique<CDatabaseObj>(c.vault.path);
        ASSERT_EQ(c.vault.db->Load(), CDatabaseObj::kLoadOk);
        const int count = c.vault.db->GetRecordList().GetCount();
        EXPECT_TRUE(count == 0 || count == kRecords) << count;
        if (count == 0) {
            EXPECT_EQ(prefs->GetPasswordTime(true), 7);
        }
        c.lastSync = prefs->GetPasswordTime(true);
        ASSERT_EQ(Run(c, false), kSyncComplete);
        EXPECT_EQ(c.vault.db->GetRecordList().GetCount(), kRecords);
        EXPECT_EQ(c.vault.File(), c.vault.Memory());
    }
}

// A restore puts the backup's data in place of the vault: records made
// since go, the backup's come back with their files, and a record kept
// only on this computer stays. A fetch cut off by the server leaves the
// vault as it was, and the next sync finishes the restore.
TEST_F(SyncDriverTest, RestoreBringsTheBackupBackSafely)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    auto& client = CCloudClient::GetInstance();
    // The fresh vault takes the vault's own password.
    a.vault.db->SetMasterPassword("master password");
    a.AddWithAttachment(5, "bank", "backed-up file");
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(client.BackupRecords(), 1);
    CRecord* edited = a.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(edited->SetFieldValueRaw(0, "bank (after the backup)"));
    edited->SetModTime(edited->GetModTime() + 5);
    edited->SetSynced(false);
    ASSERT_TRUE(a.vault.db->WriteRecord(edited));
    std::ofstream(a.AttachmentPath(5), std::ios::binary) << "newer file";
    a.vault.AddRecord(8, 1008, "made after", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    a.vault.AddRecord(9, 1009, "only here", 100, kFlagLocalOnly);
    // Another device holds the values made after the backup, synced.
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(b.vault.Memory(), "5:bank (after the backup):2:105 8:made after:2:100 ");

    const auto restore = [&](const std::function<void()>& before) {
        const fs::path files = a.folders.files;
        SetAttachmentFolderProvider([files] { return files; });
        CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
        if (before)
            before();
        const bool done = RestoreCloudBackup(*a.vault.db, "bk0001", a.folders);
        a.lastSync = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);
        return done;
    };

    // Cut off: the vault, its files and the last sync time stay.
    const std::string before = a.vault.Memory();
    const std::int32_t stamp = a.lastSync;
    EXPECT_FALSE(restore([&] { server.Script("getSyncDiff.php", json{{"mode", "truncate"}}); }));
    EXPECT_EQ(ui->MessageIds().back(), kMsgRestoreFailed);
    EXPECT_EQ(a.vault.Memory(), before);
    EXPECT_EQ(a.vault.File(), before);
    EXPECT_EQ(a.lastSync, stamp);
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "newer file");
    EXPECT_TRUE(IsRestorePending(*a.vault.db));
    EXPECT_TRUE(fs::exists(a.vault.db->GetBackupCopyPath()));

    // Fetched but never swapped (the view went first): the fetch's files go
    // and the vault stays as it was, the restore still pending.
    server.Script("getSyncDiff.php", json::object());
    EXPECT_EQ(StartCloudRestore(*a.vault.db, "bk0001", a.folders).Result(), kSyncComplete);
    EXPECT_EQ(a.vault.Memory(), before);
    EXPECT_EQ(a.vault.File(), before);
    EXPECT_TRUE(IsRestorePending(*a.vault.db));
    for (const fs::path& folder : {a.vault.db->GetPath().parent_path(), a.folders.temp})
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".restoring") == std::string::npos && name.find("restore-files") == std::string::npos)
                << name;
        }

    // The next sync repeats the fetch. Everything restored goes again, newer
    // than any copy from before, and what the backup lacks goes as deleted.
    const std::string restored = "5:bank:0 8:made after:1 9:only here:16 ";
    ASSERT_EQ(FetchRestoredAccount(*a.vault.db, a.folders), kSyncComplete);
    EXPECT_FALSE(IsRestorePending(*a.vault.db));
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), restored);
    EXPECT_EQ(a.vault.File(), a.vault.Memory());
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "backed-up file");
    EXPECT_GT(CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true), stamp);
    a.lastSync = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);

    // Once more in one go, from the button's path.
    EXPECT_TRUE(restore({}));
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), restored);
    // Synced afterwards, the vault stays as restored, and so does the other
    // device; an edit made after the restore wins everywhere.
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "bank");
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(WithoutTimes(b.vault.Memory()), "5:bank:2 ");
    EXPECT_EQ(ReadText(b.AttachmentPath(5)), "backed-up file");
    EditRecord(b, 5, "bank (after the restore)", static_cast<std::int32_t>(NowSeconds()) + 60);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "bank (after the restore)");
}

// A record made after the backup under the DUID of a record whose deletion
// was purged: the restore sends one deletion there, that record's, rather
// than failing on two rows under one DUID; the other device drops it.
TEST_F(SyncDriverTest, RestoreDeletesARecordUnderAPurgedRecordsDuid)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    BackUpARecordOnA(7, "kept");
    // Another record's deletion purged under 5, then a new record there
    // from a device whose draw did not know it.
    a.vault.db->RetireDUIDs({{5, MakeUidFromNumber(1005)}});
    a.vault.AddRecord(5, 1099, "new", 130);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(WithoutTimes(b.vault.Memory()), "5:new:2 7:kept:2 ");

    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
    ASSERT_TRUE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
    a.lastSync = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), "7:kept:2 ");
    EXPECT_EQ(WithoutTimes(b.vault.Memory()), "7:kept:2 ");
}

// A restore that cannot start changes nothing and says so: the marker
// cannot be written (a link in its place leads nowhere), or the service
// refuses. The vault is never reported restored without being swapped.
TEST_F(SyncDriverTest, RestoreThatCannotStartChangesNothing)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    a.vault.db->SetMasterPassword("master password");
    a.AddWithAttachment(5, "bank", "backed-up file");
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    std::ofstream(a.AttachmentPath(5), std::ios::binary) << "newer file";
    a.vault.AddRecord(8, 1008, "made after", 100);
    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    const fs::path marker = a.vault.path.native() + ".restore-pending";
    const std::string before = a.vault.Memory();

    const std::function<void()> faults[] = {
        [&] { fs::create_symlink(scratch / "missing" / "marker", marker); },
        [&] {
            fs::remove(marker);
            server.Script("backupRestore.php", json{{"intStatus", 0}});
        },
    };
    for (const auto& fault : faults) {
        fault();
        CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
        ASSERT_FALSE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
        EXPECT_EQ(ui->MessageIds().back(), kMsgRestoreFailed);
        EXPECT_EQ(a.vault.Memory(), before);
        EXPECT_EQ(a.vault.File(), before);
        EXPECT_EQ(ReadText(a.AttachmentPath(5)), "newer file");
        EXPECT_FALSE(IsRestorePending(*a.vault.db));
        EXPECT_EQ(CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true), a.lastSync);
    }
    // Without a marker the service was never asked.
    const auto requests = server.Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const json& request) { return request["endpoint"] == "backupRestore.php"; }),
              1);
}

// A restore whose files came in only partly is asked again: the safety copy
// and the files kept aside stay those from before the first try, not the
// restored copies. A new restore had started a new set.
TEST_F(SyncDriverTest, RepeatedRestoreKeepsWhatCameBeforeTheFirstTry)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    a.vault.db->SetMasterPassword("master password");
    for (const std::int32_t duid : {5, 6})
        a.AddWithAttachment(duid, "with file", "backed-up " + std::to_string(duid));
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    for (const std::int32_t duid : {5, 6})
        std::ofstream(a.AttachmentPath(duid), std::ios::binary) << "newer " << duid;
    const fs::path kept = a.vault.path.native() + ".bak-files";
    fs::create_directories(kept);
    std::ofstream(kept / a.AttachmentPath(5).filename()) << "kept by an earlier restore";
    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);

    // File 6 cannot be kept aside: it stays, and so does the marker.
    CFetchedAccount fetched = StartCloudRestore(*a.vault.db, "bk0001", a.folders);
    ASSERT_EQ(fetched.Result(), kSyncComplete);
    const fs::path blocker = kept / a.AttachmentPath(6).filename();
    fs::create_directories(blocker / "inside");
    EXPECT_FALSE(FinishCloudRestore(*a.vault.db, std::move(fetched), a.folders));
    ASSERT_TRUE(IsRestorePending(*a.vault.db));
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "backed-up 5");
    EXPECT_EQ(ReadText(a.AttachmentPath(6)), "newer 6");
    const std::string safety = ReadText(a.vault.db->GetBackupCopyPath());

    fs::remove_all(blocker);
    ASSERT_TRUE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
    EXPECT_FALSE(IsRestorePending(*a.vault.db));
    for (const std::int32_t duid : {5, 6}) {
        EXPECT_EQ(ReadText(a.AttachmentPath(duid)), "backed-up " + std::to_string(duid));
        EXPECT_EQ(ReadText(kept / a.AttachmentPath(duid).filename()), "newer " + std::to_string(duid));
    }
    EXPECT_TRUE(ReadText(a.vault.db->GetBackupCopyPath()) == safety) << "the safety copy was made again";
}

// A vault reached through a link stays reached through it: the restored
// file takes the place of the one the link leads to, and the fetch's files
// go from beside that one.
TEST_F(SyncDriverTest, RestoreKeepsALinkToTheVault)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    BackUpARecordOnA(5, "backed up");
    a.vault.AddRecord(8, 1008, "made after", 100);
    const std::string restored = "5:backed up:0 8:made after:1 ";

    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path real = elsewhere / a.vault.path.filename();
    a.vault.db.reset();
    fs::rename(a.vault.path, real);
    fs::create_symlink(real, a.vault.path);
    a.vault.db = std::make_unique<CDatabaseObj>(a.vault.path);
    a.vault.db->SetMasterPassword("master password");
    ASSERT_EQ(a.vault.db->Load(), CDatabaseObj::kLoadOk);
    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);

    ASSERT_TRUE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(a.vault.path)));
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), restored);
    EXPECT_EQ(WithoutTimes(a.vault.File()), restored);
    for (const fs::path& folder : {a.vault.path.parent_path(), elsewhere})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".restoring"), std::string::npos) << entry.path();
}

// The temporary folder is often a small file system of its own in memory:
// a restore stages beside the attachments folder, so files that do not fit
// there still come in, and each file it replaces is kept aside. A fetch of
// another process keeps its number and its files.
TEST_F(SyncDriverTest, RestoreThroughATinyTemporaryFolderKeepsEveryAttachment)
{
    const CMemoryScratchFolder memory("tw-restore");
    if (CMemoryScratchFolder::IsApartFrom(scratch.Path()) && !memory.Path().empty())
        a.folders.temp = memory / "temp";
    fs::create_directories(a.folders.temp);
    struct PlayedFreeSpace {
        explicit PlayedFreeSpace(const fs::path& full)
        {
            SetFreeSpaceQuery([full](const fs::path& asked) -> std::optional<std::uint64_t> {
                if (asked.native().starts_with(full.native()))
                    return 0;
                return std::nullopt;
            });
        }
        ~PlayedFreeSpace() { SetFreeSpaceQuery(nullptr); }
    };

    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    a.vault.db->SetMasterPassword("master password");
    for (const std::int32_t duid : {5, 6, 7})
        a.AddWithAttachment(duid, "with file", "backed-up " + std::to_string(duid));
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    std::ofstream(a.AttachmentPath(5), std::ios::binary) << "newer file";
    fs::remove(a.AttachmentPath(6));

    const fs::path fresh = a.vault.path.native() + ".restoring-1";
    const fs::path staging = a.folders.files.parent_path() / "restore-files-1";
    std::ofstream(fresh) << "another fetch's vault";
    fs::create_directories(staging);
    std::ofstream(staging / "5.tfa") << "another fetch's file";
    CLockingProcess running({fresh.native() + ".claim", staging});
    ASSERT_TRUE(running.Held());

    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
    const PlayedFreeSpace tinyTemp(a.folders.temp);
    CFetchedAccount fetched = StartCloudRestore(*a.vault.db, "bk0001", a.folders);
    ASSERT_EQ(fetched.Result(), kSyncComplete);
    EXPECT_TRUE(fs::exists(a.vault.path.native() + ".restoring-2"));
    ASSERT_TRUE(FinishCloudRestore(*a.vault.db, std::move(fetched), a.folders));

    EXPECT_FALSE(IsRestorePending(*a.vault.db));
    for (const std::int32_t duid : {5, 6, 7})
        EXPECT_EQ(ReadText(a.AttachmentPath(duid)), "backed-up " + std::to_string(duid)) << duid;
    EXPECT_EQ(ReadText(fs::path(a.vault.path.native() + ".bak-files") / a.AttachmentPath(5).filename()), "newer file");
    EXPECT_EQ(ReadText(fresh), "another fetch's vault");
    EXPECT_EQ(ReadText(staging / "5.tfa"), "another fetch's file");
    EXPECT_FALSE(fs::exists(a.vault.path.native() + ".restoring-2"));
    EXPECT_FALSE(fs::exists(a.folders.files.parent_path() / "restore-files-2"));
}
