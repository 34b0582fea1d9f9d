#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LocalCloudServer.h"
#include "ReceivedDiff.h"
#include "cloud/CloudService.h"
#include "cloudsync/SideFiles.h"
#include "cloudsync/SyncWire.h"
#include "items/Base64.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "platform/SafeUnzip.h"
#include "support/FileText.h"
#include "support/LockingProcess.h"
#include "support/MasterPassword.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void WriteFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string RunTool(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    if (pipe)
        ::pclose(pipe);
    return output;
}

// A zip made by Python: entries of name and content (an object's members
// or a list of pairs).
std::string MakeZip(const fs::path& scratch, const json& entries)
{
    const fs::path script = scratch / "zip.py";
    WriteFile(script, "import io, json, sys, zipfile\n"
                      "out = io.BytesIO()\n"
                      "with zipfile.ZipFile(out, 'w') as z:\n"
                      "    entries = json.loads(sys.argv[1])\n"
                      "    for name, data in (entries.items() if isinstance(entries, dict) else entries):\n"
                      "        z.writestr(name, data)\n"
                      "sys.stdout.buffer.write(out.getvalue())\n");
    const std::string quoted = "'" + entries.dump() + "'";
    return RunTool(Python3() + " " + script.native() + " " + quoted);
}

// "name" per entry of a zip, in archive order.
std::vector<std::string> ZipNames(const fs::path& scratch, const std::string& zip)
{
    WriteFile(scratch / "sent.zip", zip);
    std::vector<std::string> names;
    std::istringstream lines(RunTool(Python3() +
                                     " -c \"import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1])"
                                     ".namelist(): print(n)\" " +
                                     (scratch / "sent.zip").native()));
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    return names;
}

// A request of the sync documents' frame; the query defaults to the common one.
EndpointReply SyncRequest(const char* file, const std::string& body = "", const std::string& query = "")
{
    EndpointRequest request;
    request.file = file;
    request.query = query.empty() ? BuildCommonQuery() : query;
    request.withToken = request.withCookie = true;
    request.body = body;
    request.kind = ReplyKind::SyncData;
    return SendEndpointRequest(request);
}

Bytes FilledBlock(std::uint8_t fill)
{
    return Bytes(std::vector<std::uint8_t>(8, fill));
}

// An attachment key's ciphertext under the master password set now.
Bytes KeyCipher(int number)
{
    UserBytes key;
    EXPECT_TRUE(key.SetRaw("key " + std::to_string(number) + std::string(15, '*')));
    return key;
}

std::string CipherText(const Bytes& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.Data()), std::size_t(bytes.Length()));
}

} // namespace

class SideFilesTest : public CloudServerTest {
protected:
    SideFilesTest()
    {
        folders = {scratch / "Files", scratch / "Icons", scratch / "temp"};
        for (const fs::path& folder : {folders.files, folders.icons, folders.temp})
            fs::create_directories(folder);
    }

    // A record with an attachment file of the given content.
    CRecord& AddRecord(std::int32_t duid, const std::string& file, bool synced = false)
    {
        auto& record = *owned.emplace_back(std::make_unique<CRecord>());
        record.SetLocalId(duid);
        record.SetSynced(synced);
        if (!file.empty()) {
            EXPECT_TRUE(record.SetAttachmentNameRaw("file-" + std::to_string(duid) + ".pdf"));
            record.SetAttachmentKeyBytes(KeyCipher(duid));
            char name[16];
            std::snprintf(name, sizeof name, "%x.tfa", unsigned(duid));
            WriteFile(folders.files / name, file);
        }
        records.AddItem(&record);
        return record;
    }

    // A received record of that DUID, without name or key yet.
    static CRecord Received(std::int32_t duid)
    {
        CRecord record;
        record.SetLocalId(duid);
        return record;
    }

    // Anything in the temporary folder, or a transfer's folder beside the
    // attachments folder.
    bool Leftovers() const
    {
        for (const auto& entry : fs::directory_iterator(scratch.Path()))
            if (entry.path().filename().native().starts_with(".tw-"))
                return true;
        return !fs::is_empty(folders.temp);
    }

    CScopedMasterPassword password;
    CScratchFolder scratch;
    SideFileFolders folders;
    std::vector<std::unique_ptr<CRecord>> owned;
    CRecordList records;
};

// An attachment whose file is gone here is neither listed nor sent (its
// record keeps the claim and fetches the file back); a deleted record's
// file is nobody's. The others go.
TEST_F(SideFilesTest, MissingOrDeletedAttachmentIsNotSent)
{
    AddRecord(9, "enciphered 9");
    AddRecord(5, "enciphered 5");
    AddRecord(7, "enciphered 7").SetDeleted(true);
    fs::remove(folders.files / "5.tfa");
    ASSERT_EQ(0, UploadAttachments(records, folders));
    const std::string zip = DecodeBase64(server.Requests().back()["body"]);
    EXPECT_EQ((std::vector<std::string>{"definition.json", "9"}), ZipNames(scratch.Path(), zip));
    const json rows = json::parse(RunTool("unzip -p " + (scratch / "sent.zip").native() + " definition.json"))["data"];
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("9", DecodeBase64(rows[0][0]));
    EXPECT_FALSE(Leftovers());
}

// Attachments go up in a zip (rows in list order, files in ascending DUID)
// and come down again: names and keys to the records, files staged until
// moved in, as "<hex>.tfa".
TEST_F(SideFilesTest, AttachmentsRoundTripThroughTheServer)
{
    AddRecord(1234, "enciphered 1234").SetModTime(100);
    AddRecord(9, "enciphered 9");
    AddRecord(77, "");                             // no attachment: no row
    AddRecord(55, "synced", true);                 // synced: not sent
    AddRecord(66, "kept here").SetLocalOnly(true); // local-only: never sent
    AddRecord(5, "enciphered 5");
    ASSERT_EQ(0, UploadAttachments(records, folders));
    EXPECT_FALSE(Leftovers());
    const json sent = server.Requests().back();
    EXPECT_EQ("saveAttachment.php", sent["endpoint"]);
    EXPECT_NE(std::string::npos, sent["query"].get<std::string>().find("&platformid=win"));
    const std::string zip = DecodeBase64(sent["body"]);
    EXPECT_EQ((std::vector<std::string>{"definition.json", "5", "9", "1234"}), ZipNames(scratch.Path(), zip));
    // The rows follow the list: unzip reads the definition.
    const json rows = json::parse(RunTool("unzip -p " + (scratch / "sent.zip").native() + " definition.json"))["data"];
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ((std::vector<std::string>{"1234", "9", "5"}),
              (std::vector<std::string>{DecodeBase64(rows[0][0]), DecodeBase64(rows[1][0]), DecodeBase64(rows[2][0])}));
    EXPECT_EQ("101", DecodeBase64(rows[0][3])); // the time plus one

    CRecordList received;
    CRecord first = Received(1234);
    CRecord second = Received(5);
    CRecord twin = Received(5);
    CRecord other = Received(9);
    for (CRecord* record : {&first, &second, &twin})
        received.AddItem(record);
    SideFileFolders elsewhere = folders;
    elsewhere.files = scratch / "Files2";
    fs::create_directories(elsewhere.files);
    {
        CCloudSyncData data(elsewhere);
        ASSERT_TRUE(data.DownloadAttachments(received));
        EXPECT_EQ("file-1234.pdf", first.GetAttachmentName().GetRaw());
        EXPECT_TRUE(first.GetAttachmentKey().IsEqual(KeyCipher(1234)));
        EXPECT_EQ("file-5.pdf", twin.GetAttachmentName().GetRaw());
        EXPECT_TRUE(data.ReceivedAttachment(9));
        // Nothing reaches the attachments folder before the merge asks.
        EXPECT_TRUE(fs::is_empty(elsewhere.files));
        ASSERT_TRUE(data.InstallAttachment(1234));
        EXPECT_EQ("enciphered 1234", ReadWholeFile(elsewhere.files / "4d2.tfa"));
        EXPECT_FALSE(data.InstallAttachment(1234));
    }
    EXPECT_FALSE(Leftovers());

    // Nothing to send: no request at all.
    const std::size_t before = server.Requests().size();
    CRecordList none;
    EXPECT_EQ(0, UploadAttachments(none, folders)); // sent nothing
    EXPECT_EQ(before, server.Requests().size());
}

// A key's ciphertext reads as a key only under the password it was
// enciphered with: under any other it deciphers into bytes that are not a
// key's, so a definition left under an earlier password is never taken.
TEST(AttachmentKeyCipher, ReadsOnlyUnderItsOwnPassword)
{
    CScopedMasterPassword password("the password it was made under");
    const Bytes program = KeyCipher(7);
    UserBytes shortKey;
    ASSERT_TRUE(shortKey.SetRaw("old key"));
    EXPECT_TRUE(ReadsAsAttachmentKey(program));
    EXPECT_TRUE(ReadsAsAttachmentKey(shortKey));
    EXPECT_FALSE(ReadsAsAttachmentKey(Bytes()));
    int read = 0;
    for (int i = 0; i < 2000; ++i) {
        password.Set("another password " + std::to_string(i));
        read += ReadsAsAttachmentKey(program) ? 1 : 0;
    }
    EXPECT_EQ(read, 0);
}

// A zip that is not sound, or a transfer that failed, fails the download
// and gives no record a name or key; stray entries are only skipped. A file
// whose key does not read under this master password (a definition left
// under an earlier one) stays out, as if it had not come.
TEST_F(SideFilesTest, HostileOrFailedDownloadsChangeNoRecord)
{
    const Bytes key = KeyCipher(1234);
    const auto definitionWith = [](const std::string& keyCipher) {
        return json{{"def", json::array()},
                    {"data", json::array({json::array({Base64Encode("1234"), Base64Encode(keyCipher),
                                                       Base64Encode(std::string(8, 'n')), Base64Encode("100")})})}}
            .dump();
    };
    const std::string definition = definitionWith(CipherText(key));
    password.Set("an earlier password");
    const std::string earlier = definitionWith(CipherText(KeyCipher(1234)));
    password.Set("master password");
    const auto zipReply = [&](const json& entries, const char* mode = "normal") {
        return json{{"bodyBase64", Base64Encode(MakeZip(scratch.Path(), entries))},
                    {"headers", json::array({json::array({"Content-Type", "application/zip"})})},
                    {"mode", mode}};
    };
    const struct {
        const char* label;
        json reply;
        bool ok;
        bool named;
    } cases[] = {
        {"sound", zipReply({{"definition.json", definition}, {"1234", "file"}}), true, true},
        {"stray entries skipped",
         zipReply({{"definition.json", definition}, {"1234", "file"}, {"12a", "x"}, {"0042", "y"}, {"sub/7", "z"}}),
         true, true},
        {"row without file", zipReply({{"definition.json", definition}}), true, false},
        {"key under an earlier password", zipReply({{"definition.json", earlier}, {"1234", "file"}}), true, false},
        {"nothing changed", json{{"body", "{\"status\":\"1\"}"}}, true, false},
        {"parent entry", zipReply({{"definition.json", definition}, {"1234", "file"}, {"../x", "evil"}}), false, false},
        {"bad definition", zipReply({{"definition.json", "{\"data\":[[\"MTIzNA==\"]]}"}, {"1234", "file"}}), false,
         false},
        {"file without definition", zipReply({{"1234", "file"}}), false, false},
        {"corrupt zip",
         json{{"body", "PK\u0003\u0004 not really"},
              {"headers", json::array({json::array({"Content-Type", "application/zip"})})}},
         false, false},
        {"server error", json{{"status", 500}, {"body", "<html>error</html>"}}, false, false},
        {"truncated", zipReply({{"definition.json", definition}, {"1234", "file"}}, "truncate"), false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        server.Script("getAttachment.php", test.reply);
        CRecordList received;
        CRecord record = Received(1234);
        received.AddItem(&record);
        {
            CCloudSyncData data(folders);
            EXPECT_EQ(test.ok, data.DownloadAttachments(received));
            EXPECT_EQ(test.named, data.ReceivedAttachment(1234));
            EXPECT_EQ(test.named, data.StagedAttachments().size() == 1 && !record.GetAttachmentName().IsEmpty());
            if (!test.ok) {
                EXPECT_TRUE(data.StagedAttachments().empty());
            }
            EXPECT_EQ(test.named, record.GetAttachmentKey().IsEqual(key));
        }
        EXPECT_FALSE(Leftovers());
        EXPECT_FALSE(fs::exists(scratch / "x"));
    }
}

// Icons wait in "SyncIcons" until the service took them (1, 2 or 6); the
// zip takes each from the icons folder, and a waiting icon whose source is
// gone is listed without an entry.
TEST_F(SideFilesTest, IconUploadRemovesOnlyWhatTheServiceTook)
{
    const fs::path waiting = folders.icons / "SyncIcons";
    EXPECT_EQ(0, UploadCustomIcons(folders));
    EXPECT_TRUE(server.Requests().empty());

    for (const int id : {1001, 1002, 1003, 1004, 1005}) {
        WriteFile(waiting / (std::to_string(id) + ".png"), "queued copy");
        if (id != 1005)
            WriteFile(folders.icons / (std::to_string(id) + ".png"), "icon " + std::to_string(id));
    }
    WriteFile(waiting / "7.png", "built-in number");
    server.Script("saveCustomIcon.php",
                  json{{"body", R"({"status":"1","icon":[["1001","1"],["1002","2"],["1003","6"],["1004","3"],)"
                                R"(["7","1"],["1005","1"]]})"}});
    EXPECT_EQ(0, UploadCustomIcons(folders));
    const std::string zip = DecodeBase64(server.Requests().back()["body"]);
    EXPECT_EQ((std::vector<std::string>{"definition.json", "1001", "1002", "1003", "1004"}),
              ZipNames(scratch.Path(), zip));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(waiting))
        left.push_back(entry.path().filename().native());
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"1004.png", "7.png"}), left);

    // A transport failure keeps every waiting icon. The server stalls: the
    // deadline it meets is made short.
    settings.Change([](ProgramSettings& s) { s.jsonTimeoutMs = s.transferTimeoutMs = 300; });
    server.Script("saveCustomIcon.php", json{{"mode", "stall"}, {"seconds", 5}});
    EXPECT_LT(UploadCustomIcons(folders), 0);
    EXPECT_TRUE(fs::exists(waiting / "1004.png"));
    EXPECT_FALSE(Leftovers());
}

// A resync queues every icon under its number; the server's icons come down
// into the icons folder.
TEST_F(SideFilesTest, IconResyncQueuesEveryIconAndDownloadsTheServers)
{
    WriteFile(folders.icons / "0042.png", "first");
    WriteFile(folders.icons / "42.png", "second");
    WriteFile(folders.icons / "1001.png", "custom");
    WriteFile(folders.icons / "notes.png", "not an icon");
    ASSERT_TRUE(PrepareIconResync(folders));
    EXPECT_TRUE(fs::exists(folders.icons / "SyncIcons" / "42.png"));
    EXPECT_EQ("custom", ReadWholeFile(folders.icons / "SyncIcons" / "1001.png"));
    EXPECT_FALSE(fs::exists(folders.icons / "SyncIcons" / "notes.png"));

    EXPECT_EQ(0, UploadCustomIcons(folders));
    SideFileFolders other = folders;
    other.icons = scratch / "Icons2";
    fs::create_directories(other.icons);
    CCloudSyncData data(other);
    CRecordList none;
    ASSERT_TRUE(data.DownloadCustomIcons(none));
    EXPECT_EQ(1u, data.StagedIcons().size());
    ASSERT_TRUE(data.InstallIcons());
    EXPECT_EQ("custom", ReadWholeFile(other.icons / "1001.png"));
}

// The documents go to the server and come back: results for what it stored,
// then the same items from its changes.
TEST_F(SideFilesTest, DocumentsRoundTripThroughTheServer)
{
    CRecord& record = AddRecord(42, "");
    ASSERT_TRUE(record.SetFieldValueRaw(0, "bank"));
    record.SetModTime(500);
    CTypesList types;
    CCategoryList categories;
    CCategoryItem category;
    category.SetUid(UidFromHex(std::string_view("0000000000000102")));
    category.SetNameBytes(FilledBlock(3));
    categories.AddItem(&category);

    const EndpointReply saved = SyncRequest("saveSyncDiff.php", BuildSyncDiffJson(types, records, categories, 0));
    ASSERT_EQ(1, saved.result);
    std::vector<SyncResult> results;
    ASSERT_TRUE(ParseSyncResults(saved.text, results));
    EXPECT_EQ((std::vector<SyncResult>{{SyncResult::kCategory, "0000000000000102", 1}, {SyncResult::kRecord, "42", 1}}),
              results);

    const EndpointReply changes = SyncRequest("getSyncDiff.php", "", "?lastUpdatedTimestamp=0&passwordChanged=0");
    ASSERT_EQ(1, changes.result);
    ReceivedDiff got;
    ASSERT_TRUE(got.Apply(changes.text));
    const std::int32_t stamp = got.timeStamp;
    EXPECT_GT(stamp, 0);
    ASSERT_EQ(1, got.records.GetCount());
    EXPECT_EQ("bank", got.Record().GetFieldValue(0).GetRaw());
    EXPECT_EQ(500, got.Record().GetModTime());
    ASSERT_EQ(1, got.categories.GetCount());
    EXPECT_TRUE(got.categories.GetCategoryAt(0)->GetName().IsEqual(FilledBlock(3)));

    // Asked from the reply's time stamp, nothing is new.
    const std::string query = "?lastUpdatedTimestamp=" + std::to_string(stamp) + "&passwordChanged=0";
    ReceivedDiff later;
    ASSERT_TRUE(later.Apply(SyncRequest("getSyncDiff.php", "", query).text));
    EXPECT_TRUE(later.Empty());
}

// Replies spoilt on the way or by the server are refused whole.
TEST_F(SideFilesTest, HostileChangesFromTheServerAreRefused)
{
    const std::string shortRow = R"({"timeStamp":"9","types":{"data":[["MDAwMDAwMDAwMDAwMDAwMQ=="]]},)"
                                 R"("categories":{"data":""},"records":{"data":"","fieldArray":""}})";
    const json cases[] = {
        json{{"body", shortRow}},
        json{{"body", R"({"timeStamp":"9","types":{"data":""}})"}},
        json{{"status", 500}, {"body", "<html>Internal Server Error</html>"}},
        json{{"body", shortRow}, {"mode", "truncate"}},
    };
    for (const json& reply : cases) {
        SCOPED_TRACE(reply.dump());
        server.Script("getSyncDiff.php", reply);
        ReceivedDiff got;
        EXPECT_FALSE(got.Apply(SyncRequest("getSyncDiff.php").text));
        EXPECT_EQ(77, got.timeStamp);
        EXPECT_TRUE(got.Empty());
    }
}

// The client's icon resync is this transfer once the program installed it,
// under the client's sync lock; before, it answers as offline.
TEST_F(SideFilesTest, ClientIconResyncSendsEveryIcon)
{
    SetSideFileSync(nullptr);
    EXPECT_EQ(kNoConnectionCode, CCloudClient::GetInstance().SyncIconsAndAttachments(false));
    EXPECT_TRUE(server.Requests().empty());

    const SideFileFolders program = SideFileFolders::Current();
    WriteFile(program.icons / "1007.png", "custom");
    InstallCloudSideFiles();
    EXPECT_EQ(0, CCloudClient::GetInstance().SyncIconsAndAttachments(true));
    SetSideFileSync(nullptr);
    ASSERT_EQ(2u, server.Requests().size());
    EXPECT_EQ("getCustomIcon.php", server.Requests()[0]["endpoint"]);
    EXPECT_EQ("saveCustomIcon.php", server.Requests()[1]["endpoint"]);
    // The server took it, so it waits no more.
    EXPECT_FALSE(fs::exists(program.icons / "SyncIcons" / "1007.png"));
    std::error_code ignored;
    fs::remove_all(program.icons, ignored);
}

// A download stages on the attachments' own disk: files larger than the
// temporary folder (often a small tmpfs) come and move in. Uploads work there
// too.
TEST_F(SideFilesTest, LargeFilesTransferThroughATinyTemporaryFolder)
{
    const std::string large(512 << 10, 'e');
    AddRecord(1234, large).SetModTime(100);
    const fs::path temp = folders.temp;
    SetFreeSpaceQuery([temp](const fs::path& asked) -> std::optional<std::uint64_t> {
        if (asked.native().starts_with(temp.native()))
            return 64 << 10;
        return std::nullopt;
    });
    EXPECT_EQ(0, UploadAttachments(records, folders));

    CRecordList received;
    CRecord record = Received(1234);
    received.AddItem(&record);
    SideFileFolders elsewhere = folders;
    elsewhere.files = scratch / "Files2";
    fs::create_directories(elsewhere.files);
    bool downloaded = false;
    {
        CCloudSyncData data(elsewhere);
        downloaded = data.DownloadAttachments(received);
        EXPECT_TRUE(downloaded && data.InstallAttachment(1234));
    }
    SetFreeSpaceQuery(nullptr);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(large, ReadWholeFile(elsewhere.files / "4d2.tfa"));
    EXPECT_FALSE(Leftovers());
}

// The folders of transfers a crash cut off go at the next sweep, beside the
// attachments folder and (of earlier versions) in the temporary folder; a
// folder a running transfer holds stays.
TEST_F(SideFilesTest, SweepTakesTransferFoldersNobodyHolds)
{
    const fs::path beside = folders.files.parent_path();
    const std::vector<fs::path> crashed = {beside / ".tw-download.crash1", beside / ".tw-upload.crash2",
                                           folders.temp / "download.crash3", folders.temp / "upload.crash4"};
    const fs::path running = beside / ".tw-download.other1";
    const fs::path unrelated = beside / "download.mine";
    for (const fs::path& folder : crashed)
        WriteFile(folder / "attachments.zip", "staged");
    WriteFile(running / "attachments.zip", "staged");
    WriteFile(unrelated / "kept", "a person's folder");
    CLockingProcess other({running});
    ASSERT_TRUE(other.Held());
    SideFileFolders trailing = folders;
    trailing.files = folders.files / "";
    SweepTransferLeftovers(trailing);
    for (const fs::path& folder : crashed)
        EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_EQ("staged", ReadWholeFile(running / "attachments.zip"));
    EXPECT_EQ("a person's folder", ReadWholeFile(unrelated / "kept"));
}
