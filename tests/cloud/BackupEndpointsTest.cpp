/*
 * Drives the backup operations of the cloud client against the local server: create, list, lock,
 * restore and download. A test scripts a reply, calls the client, and then checks the return code,
 * the request body, the messages shown and what was kept. An accepted list ends up in the
 * preferences cache, which the list parser depends on, while downloads land in a scratch folder
 * that belongs to the fixture. The failure cases check that an earlier cache or earlier files
 * survive.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AccountTestSupport.h"
#include "cloud/BackupDownload.h"
#include "cloud/HttpReply.h"
#include "cloud/RequestFrame.h"
#include "items/Base64.h"
#include "platform/Connectivity.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/TextConversion.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeTime.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class BackupEndpointsTest : public AccountServerTest {
protected:
    // The cached list lives in the shared preferences and would outlast the fixture, so it is
    // emptied for the next test.
    ~BackupEndpointsTest() override { prefs->SetBackupListCache(L""); }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order; sorting lets tests compare the names with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string ZipBytes()
    {
        // A zip of one stored entry "a.twx" holding "x", as Python's zipfile writes it.
        static const unsigned char zip[] = {
            0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5b, 0x03, 0x8f, 0x5d, 0x83, 0x16,
            0xdc, 0x8c, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x61, 0x2e,
            0x74, 0x77, 0x78, 0x78, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x5b, 0x03, 0x8f, 0x5d, 0x83, 0x16, 0xdc, 0x8c, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
            0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00,
            0x00, 0x00, 0x61, 0x2e, 0x74, 0x77, 0x78, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01,
            0x00, 0x01, 0x00, 0x33, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00};
        // The size is passed because the archive contains zero bytes: built as a C string, it
        // would end after the first five.
        return std::string(reinterpret_cast<const char*>(zip), sizeof zip);
    }
    static json DownloadReply(int version, const std::string& bytes)
    {
        // The tests pair version 4 with zip bytes and version 3 with a plain text export. The
        // content is Base64 in both cases, so the reply remains valid JSON.
        return {{"intStatus", 1}, {"twxver", version}, {"twx", Base64Encode(bytes)}};
    }

    CScratchFolder folder;
};

} // namespace

// Every request names the account; bodies carry their keys in order.
TEST_F(BackupEndpointsTest, EachOperationSendsItsBodyAndKeepsTheList)
{
    // Nothing is scripted in this test, so the server answers from its own list. Two backups that
    // both ask for the lock leave a count of 2 with the lock on the second, bk0002.
    ASSERT_EQ(client.BackupRecords(), 1);
    ASSERT_EQ(client.BackupRecords(), 1);
    ASSERT_EQ(client.GetBackupList(), 1);
    const std::string user = EncipherValue(GetCurrentDatabase()->GetUserNameText());
    // Compared as text, not as parsed JSON: a parsed object sorts its keys and would hide a change
    // in their order.
    EXPECT_EQ(AccountServerTest::Body(server.Requests()[0]),
              R"({"userName":")" + user + R"(","lock":")" + EncodeValue("1") + R"("})");
    const json list = json::parse(WideToUtf8(prefs->GetBackupListCache()));
    EXPECT_EQ(list["bkupList"]["backups"], "2");
    EXPECT_EQ(list["bkupList"]["lockedFileId"], "bk0002");

    ASSERT_EQ(client.LockBackup("bk0001", 1), 1);
    EXPECT_EQ(Body(OnlyRequest()), R"({"userName":")" + user + R"(","lock":")" + EncodeValue("1") + R"(","fileId":")" +
                                       EncodeValue("bk0001") + R"("})");
    ASSERT_EQ(client.GetBackupList(), 1);
    // There is a single locked file, so locking bk0001 takes the lock away from bk0002.
    EXPECT_EQ(json::parse(WideToUtf8(prefs->GetBackupListCache()))["bkupList"]["lockedFileId"], "bk0001");
    ASSERT_EQ(client.RestoreBackup("bk0001"), 1);
    EXPECT_EQ(Body(OnlyRequest()), R"({"userName":")" + user + R"(","fileId":")" + EncodeValue("bk0001") + R"("})");
    EXPECT_TRUE(ui->messages.empty());
}

// "intStatus" -1 passes everywhere but the restore; 0 fails everywhere;
// failures keep the cached list.
TEST_F(BackupEndpointsTest, StatusTestsPerOperation)
{
    prefs->SetBackupListCache(L"{\"kept\":1}");
    // This one scripted reply serves the four different operations that follow.
    Reply("*", {{"intStatus", -1}});
    EXPECT_EQ(client.GetBackupList(), 1);
    // A status of -1 counts as an accepted list, so the reply replaces the cache although it
    // carries no list.
    EXPECT_EQ(prefs->GetBackupListCache(), L"{\"intStatus\":-1}");
    EXPECT_EQ(client.BackupRecords(), 1);
    EXPECT_EQ(client.LockBackup("f", 0), 1);
    EXPECT_EQ(client.RestoreBackup("f"), 0);

    // Put back because the accepted -1 reply above has overwritten it; the refusals below must
    // leave this text alone.
    prefs->SetBackupListCache(L"{\"kept\":1}");
    // Covers a zero status, a status that is not a number and a missing "intStatus"; a "status" of
    // 1 does not stand in for it.
    for (const std::string refused : {R"({"intStatus":0})", R"({"intStatus":"x"})", R"({"status":1})"}) {
        SCOPED_TRACE(refused);
        Reply("*", refused);
        EXPECT_EQ(client.GetBackupList(), 0);
        EXPECT_EQ(client.BackupRecords(), 0);
        EXPECT_EQ(client.LockBackup("f", 1), 0);
        EXPECT_EQ(client.RestoreBackup("f"), 0);
    }
    EXPECT_EQ(prefs->GetBackupListCache(), L"{\"kept\":1}");
    EXPECT_TRUE(ui->messages.empty());

    // A reply the transport does not recognise is a communication failure.
    Reply("*", "not json");
    EXPECT_EQ(client.GetBackupList(), kNoRecognisedReply);
    EXPECT_EQ(client.RestoreBackup("f"), kNoRecognisedReply);
    // One message for each of the two failed calls, and none left over from the refusals, which
    // were silent.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>(2, kMsgServerCommunicationError));
    EXPECT_EQ(prefs->GetBackupListCache(), L"{\"kept\":1}");
}

TEST_F(BackupEndpointsTest, OfflineTheListIsSilentAndTheOthersSayWhy)
{
    SetInternetStateSource([] { return false; });
    EXPECT_EQ(client.GetBackupList(), 0);
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(client.BackupRecords(), 0);
    EXPECT_EQ(client.RestoreBackup("f"), 0);
    EXPECT_EQ(client.LockBackup("f", 1), 0);
    EXPECT_EQ(client.DownloadBackup("f", "pw", folder.Path()), 0);
    // Four messages for four calls: the list request before them added none.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>(4, kMsgFeatureNeedsInternet));
    // The connection is tested before sending, so the server sees nothing at all.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(BackupEndpointsTest, AHundredBackupsAreListedWhole)
{
    json listing = {{"backups", "100"}, {"lastBackupTime", ""}, {"lockedFileId", "f42"}};
    // Entries are keyed "0" to "99" in the same object as the three summary fields, so the parser
    // has to tell the two kinds of key apart.
    for (int i = 0; i < 100; ++i)
        listing[std::to_string(i)] = {{"fid", "f" + std::to_string(i)}, {"ts", "2024-01-02 03:04:05"}, {"recs", "7"}};
    Reply("backupList.php", {{"intStatus", 1}, {"bkupList", listing}});
    ASSERT_EQ(client.GetBackupList(), 1);
    std::vector<std::string> ids, times, counts;
    std::string locked;
    // The parser is handed no reply text, just places for its results, so GetBackupList must have
    // stored the list first.
    ASSERT_TRUE(CAppUtility::GetInstance().ParseCloudBackupList(ids, times, counts, locked));
    ASSERT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids[99], "f99");
    EXPECT_EQ(locked, "f42");
}

// Downloads: named from the local clock, checked, never half written.
TEST_F(BackupEndpointsTest, DownloadsAreCheckedAndNamedFromTheClock)
{
    // The fake clock takes nanoseconds. 1700000000 seconds is 2023-11-14 22:13:20 UTC, the time in
    // the file names below, where underscores replace the colons.
    CScopedFakeTime time(1700000000LL * 1'000'000'000);
    const std::string text = "Tarnwick tWX File -v3.0\r\nrest\r\n";
    Reply("backupDownload.php", DownloadReply(4, ZipBytes()));
    ASSERT_EQ(client.DownloadBackup("f", "export", folder.Path()), 1);
    const json body = json::parse(Body(OnlyRequest()));
    // The export password is enciphered, while the file id is merely encoded.
    EXPECT_EQ(body["pwdTwx"], EncipherValue("export"));
    EXPECT_EQ(body["fileId"], EncodeValue("f"));
    // The same second again: a second file beside the first.
    ASSERT_EQ(client.DownloadBackup("f", "export", folder.Path()), 1);
    // Version 3 is saved as .twx without .zip, so it does not clash with the two archives of the
    // same second and gets no "(2)".
    Reply("backupDownload.php", DownloadReply(3, text));
    ASSERT_EQ(client.DownloadBackup("f", "export", folder.Path()), 1);
    // In sorted order the "(2)" file comes first, because a space sorts before a full stop.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Tarnwick-Backup-2023-11-14 22_13_20 (2).twx.zip",
                                                 "Tarnwick-Backup-2023-11-14 22_13_20.twx",
                                                 "Tarnwick-Backup-2023-11-14 22_13_20.twx.zip"}));
    // Opened as binary so that the CRLF line ends are compared exactly as they were sent.
    std::ifstream in(folder / "Tarnwick-Backup-2023-11-14 22_13_20.twx", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    EXPECT_TRUE(ui->messages.empty());

    struct Case {
        const char* what;
        json reply;
        int message;
    };
    // Content that decodes but is not the expected kind of file is reported as corrupted. A
    // refusal, missing content or Base64 with a foreign character or padding in the middle is
    // reported as a failed download.
    const Case cases[] = {
        {"corrupt zip", DownloadReply(4, "not a zip"), kMsgBackupCorrupted},
        {"not a text export", DownloadReply(3, "<html>"), kMsgBackupCorrupted},
        {"damaged Base64", {{"intStatus", 1}, {"twxver", 4}, {"twx", "UEsF*gAA"}}, kMsgBackupDownloadFailed},
        {"padding inside", {{"intStatus", 1}, {"twxver", 3}, {"twx", "QQ==QUFB"}}, kMsgBackupDownloadFailed},
        {"no twx", {{"intStatus", 1}, {"twxver", 4}}, kMsgBackupDownloadFailed},
        {"refused", {{"intStatus", 0}, {"twxver", 4}, {"twx", ""}}, kMsgBackupDownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui->messages.clear();
        Reply("backupDownload.php", c.reply);
        EXPECT_EQ(client.DownloadBackup("f", "export", folder.Path()), 0);
        EXPECT_EQ(ui->MessageIds(), std::vector<int>{c.message});
        // The three files saved above are still the whole content: a failed download neither adds
        // a partial file nor removes an earlier one.
        EXPECT_EQ(Files().size(), 3u);
    }
}

TEST_F(BackupEndpointsTest, AnUnwritableFolderIsToldOnceAndLogged)
{
    Reply("backupDownload.php", DownloadReply(4, ZipBytes()));
    // A file where the folder should be: no user can write into it.
    std::ofstream(folder / "not a folder") << "x";
    // Counts line ends in the log, reopening the file on each call so that lines written in
    // between are seen.
    const auto logged = [] {
        std::ifstream in(CFileLog::GetPath());
        std::string text(std::istreambuf_iterator<char>(in), {});
        return std::count(text.begin(), text.end(), '\n');
    };
    const auto before = logged();
    EXPECT_EQ(client.DownloadBackup("f", "export", folder / "not a folder"), 0);
    EXPECT_EQ(logged(), before + 1);
    ASSERT_EQ(ui->messages.size(), 1u);
    // Id 0 marks a message with no numbered text of its own; the wording travels in the first
    // argument, with the system's reason on its second line.
    EXPECT_EQ(ui->messages[0].id, 0);
    EXPECT_EQ(ui->messages[0].args[0], L"Failed to save downloaded backup file.\nNot a directory");
    EXPECT_EQ(Files(), std::vector<std::string>{"not a folder"});
    // A relative folder is refused before anything is written.
    ui->messages.clear();
    EXPECT_EQ(client.DownloadBackup("f", "export", "relative"), 0);
    EXPECT_EQ(ui->messages.size(), 1u);
}
