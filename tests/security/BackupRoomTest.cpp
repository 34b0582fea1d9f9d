#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "app/ExchangeCommands.h"
#include "app/ExportCommand.h"
#include "controls/WorkerRegistry.h"
#include "exchange/Exchange.h"
#include "exchange/ImportLimits.h"
#include "exchange/TextFields.h"
#include "exchange/TwxExporter.h"
#include "exchange/TwxImporter.h"
#include "exchange/ZippedExportWriter.h"
#include "fixture/FixtureVault.h"
#include "items/AttachmentCipher.h"
#include "items/Blowfish.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/UidGenerator.h"
#include "platform/MessageIds.h"
#include "platform/PathNames.h"
#include "platform/ProgramSettings.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"
#include "platform/UniqueFd.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/BackupPruning.h"
#include "security/LocalBackup.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeServices.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;

namespace backup_room {

// 2024-03-10 10:00:00 UTC.
constexpr std::int64_t kBackupMorning = 1710064800;

class CBackupFile final : public IFileChooser {
public:
    explicit CBackupFile(fs::path file) : m_file(std::move(file)) {}
    bool ChooseFile(bool, const std::wstring&, const std::wstring&, fs::path& path, const fs::path&) override
    {
        path = m_file;
        return true;
    }

private:
    fs::path m_file;
};

// Attached files of incompressible bytes, on as many new records.
class BackupRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        InstallExchange(nullptr);
        const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        prefs->SetLastBackupTime(0);
        prefs->SetLastBackupFileTime(0);
        prefs->SetBackupIntervalDays(1);
        folder = LocalBackupFolder();
        fs::remove_all(folder);
        time.Clock().SetNowSeconds(kBackupMorning);
    }
    void TearDown() override
    {
        SetFreeSpaceQuery(nullptr);
        fs::remove_all(folder);
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    void AddAttached(int count, std::size_t size)
    {
        const auto db = GetCurrentDatabase();
        std::uint32_t seed = 7;
        {
            const auto lock = db->Lock();
            for (int i = 0; i < count; ++i) {
                auto record = std::make_unique<CRecord>();
                record->SetLocalId(db->NewRecordDUID());
                record->SetUid(GenerateUid());
                const std::wstring name = L"Scanned " + std::to_wstring(i);
                ASSERT_TRUE(record->SetFieldValue(0, name));
                ASSERT_TRUE(record->SetAttachmentName(L"scan.pdf"));
                ASSERT_TRUE(record->SetAttachmentKey("0123456789abcdefghi"));
                std::string bytes(size, '\0');
                for (char& c : bytes) {
                    seed = seed * 1664525u + 1013904223u;
                    c = char(seed >> 24);
                }
                files[name] = GetAttachmentFolder() / record->GetAttachmentFileName();
                std::ofstream(files[name], std::ios::binary) << bytes;
                contents[name] = std::move(bytes);
                ASSERT_NE(db->AddRecordItem(std::move(record)), nullptr);
            }
        }
        ASSERT_TRUE(db->SaveAll());
    }

    fs::path Backup() const { return folder / "Backup-2024-03-10.twx.zip"; }

    // Restores the backup; the records of `contents` found with their files.
    std::map<std::wstring, bool> Restore()
    {
        ui->passwords = {std::wstring(kFixturePassword, kFixturePassword + std::strlen(kFixturePassword))};
        CBackupFile chooser(Backup());
        EXPECT_TRUE(ImportRecords(kImportTwxKind, true, chooser, {}));
        GetWorkerRegistry().Wait(WorkerKind::Import);
        const auto db = GetCurrentDatabase();
        EXPECT_EQ(db->Load(), CDatabaseObj::kLoadOk);
        const auto lock = db->Lock();
        std::map<std::wstring, bool> whole;
        for (CBaseItem* item : db->GetRecordList().Items()) {
            const auto* record = static_cast<CRecord*>(item);
            const std::wstring name = record->GetFieldValue(0).GetText();
            if (record->IsDeleted() || contents.count(name) == 0)
                continue;
            std::ifstream in(GetAttachmentFolder() / record->GetAttachmentFileName(), std::ios::binary);
            whole[name] =
                record->HasAttachment() && std::string(std::istreambuf_iterator<char>(in), {}) == contents[name];
        }
        return whole;
    }

    CScopedRecordingUI ui;
    CScopedTzEnv tz{"UTC0"};
    CScopedFakeTime time{kBackupMorning * 1'000'000'000, MakeSystemTimeZone()};
    fs::path folder;
    std::map<std::wstring, std::string> contents;
    std::map<std::wstring, fs::path> files;
};

// The runtime folder told to hold far less than the attached files (and
// watched): the backup makes nothing there, is written, and restores whole.
TEST_F(BackupRoomTest, ABackupLargerThanTheRuntimeFolderIsWrittenWithoutItAndRestoresWhole)
{
    AddAttached(24, 64 << 10);
    const fs::path temp = CAppPrefMgr::GetInstance()->GetTempFolder();
    ASSERT_FALSE(temp.empty());
    const CUniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    ASSERT_GE(inotify_add_watch(watch.Get(), temp.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const std::uint64_t runtimeRoom = 256 << 10; // a sixth of the attached bytes
    SetFreeSpaceQuery([&](const fs::path& asked) -> std::optional<std::uint64_t> {
        if (asked.native().starts_with(temp.native()))
            return runtimeRoom;
        return std::nullopt;
    });

    ASSERT_TRUE(RunBackupCommand(&MakeLocalBackup));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{kBackupDoneMessage});
    char events[4096];
    EXPECT_LT(read(watch.Get(), events, sizeof events), 0) << "the backup made something in the runtime folder";
    EXPECT_GT(fs::file_size(Backup()), 24u * (64 << 10));
    const std::string test = "unzip -tq '" + Backup().string() + "' >/dev/null";
    EXPECT_EQ(std::system(test.c_str()), 0);

    ui->messages.clear();
    const auto whole = Restore();
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{0}); // the summary alone
    ASSERT_EQ(whole.size(), contents.size());
    for (const auto& [name, same] : whole)
        EXPECT_TRUE(same) << WideToUtf8(name);
}

// Too little room where the backup goes: one message, naming the folder,
// what the backup needs and what is free; no second, general one, and no
// file (nor a temporary one) is left.
TEST_F(BackupRoomTest, TooLittleRoomIsOneMessageNamingTheFolderTheNeedAndTheRoom)
{
    AddAttached(8, 64 << 10);
    constexpr std::uint64_t kRoom = 300'000; // about half the attached bytes
    SetFreeSpaceQuery([&](const fs::path& asked) -> std::optional<std::uint64_t> {
        if (asked == folder)
            return kRoom;
        return std::nullopt;
    });
    EXPECT_FALSE(RunBackupCommand(&MakeLocalBackup));
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{0});
    const std::wstring& text = ui->messages[0].args.at(0);
    EXPECT_NE(text.find(L"The folder " + PathToWide(folder) + L" has not enough free space for the TWX 4.0 file"),
              std::wstring::npos)
        << WideToUtf8(text);
    EXPECT_NE(text.find(L"has " + GroupedNumber(kRoom) + L" bytes free"), std::wstring::npos) << WideToUtf8(text);
    const std::size_t at = text.find(L"needs about ");
    ASSERT_NE(at, std::wstring::npos);
    std::wstring needed = text.substr(at + 12, text.find(L" bytes", at) - at - 12);
    std::erase(needed, L',');
    EXPECT_GT(std::stoull(needed), 8u * (64 << 10));
    EXPECT_TRUE(fs::is_empty(folder));
}

// An attached file not on this computer: the backup carries the rest and the
// person is told which record came without its file. One that is there but
// cannot be read stops the backup, naming its record.
TEST_F(BackupRoomTest, AMissingFileIsNamedAndAnUnreadableOneStopsTheBackup)
{
    AddAttached(3, 1000);
    fs::remove(files[L"Scanned 1"]);
    ASSERT_TRUE(RunBackupCommand(&MakeLocalBackup));
    ASSERT_EQ(ui->MessageIds(), (std::vector<int>{0, kBackupDoneMessage}));
    const std::wstring& told = ui->messages[0].args.at(0);
    EXPECT_NE(told.find(L"without the attached files of 1 records"), std::wstring::npos) << WideToUtf8(told);
    EXPECT_NE(told.find(L"\"Scanned 1\""), std::wstring::npos) << WideToUtf8(told);

    fs::create_directory(files[L"Scanned 1"]); // no file that can be read
    ui->messages.clear();
    time.Clock().SetNowSeconds(kBackupMorning + 2 * 86400);
    EXPECT_FALSE(RunBackupCommand(&MakeLocalBackup));
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{0});
    EXPECT_TRUE(ui->messages[0].args.at(0).starts_with(L"The attached file of the record \"Scanned 1\" cannot be read"))
        << WideToUtf8(ui->messages[0].args.at(0));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace backup_room

namespace backup_room {

// One entry taken out of a backup (with the zip tool): the restore brings
// every record, the others with their files, and tells which record came
// without its file.
TEST_F(BackupRoomTest, ARestoreOfABackupLackingAnEntryNamesTheRecordWithoutItsFile)
{
    AddAttached(3, 1000);
    ASSERT_TRUE(MakeLocalBackup());
    const std::string removed = "Files/" + files[L"Scanned 1"].filename().string();
    const std::string command = "zip -dq '" + Backup().string() + "' '" + removed + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    ui->messages.clear();
    const auto whole = Restore();
    ASSERT_EQ(ui->MessageIds(), (std::vector<int>{0, 0})); // the records named, then the summary
    const std::wstring& told = ui->messages[0].args.at(0);
    EXPECT_TRUE(told.starts_with(L"1 records were imported without their attached files")) << WideToUtf8(told);
    EXPECT_NE(told.find(L"\"Scanned 1\""), std::wstring::npos) << WideToUtf8(told);
    EXPECT_EQ(told.find(L"Scanned 0"), std::wstring::npos);
    EXPECT_EQ(whole, (std::map<std::wstring, bool>{{L"Scanned 0", true}, {L"Scanned 1", false}, {L"Scanned 2", true}}));
}

} // namespace backup_room

namespace backup_room {

// Entries added to a backup (with Python's zipfile) that declare gigabytes of
// zeros packed into a few megabytes: refused before a byte is unpacked,
// naming the archive and the bound; nothing of it is restored.
TEST_F(BackupRoomTest, AnArchiveDeclaringGigabytesInAFewMegabytesIsRefusedBeforeUnpacking)
{
    AddAttached(1, 1000);
    ASSERT_TRUE(MakeLocalBackup());
    const std::string script = "import zipfile\n"
                               "with zipfile.ZipFile('" +
                               Backup().string() +
                               "', 'a', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                               "    for i in range(3):\n"
                               "        with z.open('Files/%04d.tfa' % i, 'w', force_zip64=True) as f:\n"
                               "            for _ in range(700):\n"
                               "                f.write(bytes(1 << 20))\n";
    const fs::path scriptFile = folder / "bomb.py";
    std::ofstream(scriptFile) << script;
    ASSERT_EQ(std::system(("python3 '" + scriptFile.string() + "'").c_str()), 0);
    fs::remove(scriptFile);
    ASSERT_LT(fs::file_size(Backup()), 16u << 20);
    const auto before = std::distance(fs::directory_iterator(GetAttachmentFolder()), fs::directory_iterator());

    ui->messages.clear();
    ui->passwords = {std::wstring(kFixturePassword, kFixturePassword + std::strlen(kFixturePassword))};
    CBackupFile chooser(Backup());
    (void)ImportRecords(kImportTwxKind, true, chooser, {});
    GetWorkerRegistry().Wait(WorkerKind::Import);
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{0});
    const std::wstring& told = ui->messages[0].args.at(0);
    EXPECT_TRUE(told.starts_with(L"The import file " + PathToWide(Backup().filename()) + L" was not imported"))
        << WideToUtf8(told);
    EXPECT_NE(told.find(L"more than 4 times"), std::wstring::npos) << WideToUtf8(told);
    EXPECT_EQ(std::distance(fs::directory_iterator(GetAttachmentFolder()), fs::directory_iterator()), before);
}

} // namespace backup_room

namespace backup_room {

// Entries no record of the backup names (with Python's zipfile: one beside
// the attached files, one in a folder of its own, one at the top), each
// damaged so that unpacking it would fail: the restore never unpacks them
// and brings the backup whole.
TEST_F(BackupRoomTest, EntriesNoRecordNamesAreNotUnpacked)
{
    AddAttached(2, 1000);
    ASSERT_TRUE(MakeLocalBackup());
    const std::string script = "import zipfile\n"
                               "path = '" +
                               Backup().string() +
                               "'\n"
                               "with zipfile.ZipFile(path, 'a', zipfile.ZIP_STORED) as z:\n"
                               "    z.writestr('Files/00000000ffff.tfa', b'A' * 1000)\n"
                               "    z.writestr('junk/other.bin', b'B' * 1000)\n"
                               "    z.writestr('extra.bin', b'C' * 1000)\n"
                               "data = bytearray(open(path, 'rb').read())\n"
                               "for c in b'ABC':\n"
                               "    data[data.find(bytes([c]) * 1000) + 500] ^= 1\n"
                               "open(path, 'wb').write(data)\n";
    const fs::path scriptFile = folder / "extra.py";
    std::ofstream(scriptFile) << script;
    ASSERT_EQ(std::system(("python3 '" + scriptFile.string() + "'").c_str()), 0);
    fs::remove(scriptFile);
    const std::string test = "unzip -tq '" + Backup().string() + "' >/dev/null 2>&1";
    ASSERT_NE(std::system(test.c_str()), 0); // the added entries are damaged

    ui->messages.clear();
    const auto whole = Restore();
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{0}); // the summary alone
    EXPECT_EQ(whole, (std::map<std::wstring, bool>{{L"Scanned 0", true}, {L"Scanned 1", true}}));
}

} // namespace backup_room

namespace backup_room {

// With just the room its files take where they are unpacked, a restore is
// refused before anything is unpacked, with the need that holds the records
// the vault takes on too; with the room it names, it restores whole.
TEST_F(BackupRoomTest, TheRoomARestoreAsksHoldsTheVaultsGrowth)
{
    AddAttached(40, 4096);
    ASSERT_TRUE(MakeLocalBackup());
    const fs::path data = CAppPrefMgr::GetInstance()->GetDataFolder();
    std::string error;
    std::vector<std::string> names;
    UnzipFailure failure = UnzipFailure::None;
    UnzipRoom room;
    ASSERT_TRUE(CheckSafeZip(Backup(), data, ImportUnzipLimits(), error, names, failure, room,
                             [](const std::string& name) { return name.starts_with("Files/"); }))
        << error;
    std::uint64_t free = room.needed;
    SetFreeSpaceQuery([&](const fs::path& asked) -> std::optional<std::uint64_t> {
        if (asked.native().starts_with(data.native()))
            return free;
        return std::nullopt;
    });
    const auto listing = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(data))
            found.push_back(fs::relative(entry.path(), data).string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = listing();

    ui->messages.clear();
    ui->passwords = {std::wstring(kFixturePassword, kFixturePassword + std::strlen(kFixturePassword))};
    CBackupFile chooser(Backup());
    EXPECT_FALSE(ImportRecords(kImportTwxKind, true, chooser, {}));
    GetWorkerRegistry().Wait(WorkerKind::Import);
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportNoRoom});
    const std::vector<std::wstring> args = ui->messages[0].args;
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], PathToWide(data));
    EXPECT_EQ(args[1], kImportRestAndRecordsShownText);
    EXPECT_EQ(args[3], GroupedNumber(free));
    std::wstring needed = args[2];
    std::erase(needed, L',');
    EXPECT_GT(std::stoull(needed), free);
    EXPECT_EQ(ui->passwords.size(), 1u) << "refused before the password";
    EXPECT_EQ(listing(), before);

    free = std::stoull(needed);
    ui->messages.clear();
    const auto whole = Restore();
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{0});
    ASSERT_EQ(whole.size(), contents.size());
    for (const auto& [name, same] : whole)
        EXPECT_TRUE(same) << WideToUtf8(name);
}

} // namespace backup_room

namespace backup_room {

// An attached file beyond what an import unpacks as one entry (the bounds
// lowered to keep it small): the backup is refused, naming its record.
TEST_F(BackupRoomTest, AFileBeyondTheEntryBoundNamesItsRecord)
{
    AddAttached(2, 1000);
    std::ofstream(files[L"Scanned 1"], std::ios::binary) << std::string(200 << 10, 'z');
    const ProgramSettings saved = *GetProgramSettings();
    ProgramSettings lowered = saved;
    lowered.importFileCap = 100 << 10;
    lowered.attachmentFileCap = 100 << 10;
    SetProgramSettings(lowered);
    const bool written = RunBackupCommand(&MakeLocalBackup);
    SetProgramSettings(saved);
    EXPECT_FALSE(written);
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{0});
    EXPECT_TRUE(ui->messages[0].args.at(0).starts_with(
        L"The attached file of the record \"Scanned 1\" is larger than an import can take back (102,400 bytes"))
        << WideToUtf8(ui->messages[0].args.at(0));
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace backup_room

namespace backup_room {

// A protected archive of the vault, changed with Python's zipfile: entries no
// item names (each damaged, so that unpacking it would fail) are not
// unpacked, and a record whose file entry was taken out is named.
TEST_F(BackupRoomTest, AnArchiveImportUnpacksOnlyWhatItsItemsNameAndNamesARecordWithoutItsFile)
{
    AddAttached(3, 1000);
    const fs::path archive = folder / "Vault.stwx.zip";
    fs::create_directories(folder);
    fs::path written = archive;
    ASSERT_TRUE(CTwxExporter(GetCurrentDatabase())
                    .WriteProtectedArchive(GetCurrentDatabase()->GetRecordList(), written, L"archive pass"));
    const std::string removed = "Files/" + files[L"Scanned 2"].filename().string();
    const std::string script = "import zipfile\n"
                               "path = '" +
                               archive.string() +
                               "'\n"
                               "old = zipfile.ZipFile(path)\n"
                               "entries = [(i, old.read(i)) for i in old.infolist() if i.filename != '" +
                               removed +
                               "']\n"
                               "old.close()\n"
                               "with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:\n"
                               "    for info, data in entries:\n"
                               "        z.writestr(info, data)\n"
                               "    z.writestr('Files/00000000ffff.tfa', b'A' * 1000)\n"
                               "    z.writestr('Icons/9999', b'B' * 1000)\n"
                               "    z.writestr('junk/other.bin', b'C' * 1000)\n"
                               "data = bytearray(open(path, 'rb').read())\n"
                               "for c in b'ABC':\n"
                               "    data[data.find(bytes([c]) * 1000) + 500] ^= 1\n"
                               "open(path, 'wb').write(data)\n";
    const fs::path scriptFile = folder / "change.py";
    std::ofstream(scriptFile) << script;
    ASSERT_EQ(std::system(("python3 '" + scriptFile.string() + "'").c_str()), 0);
    fs::remove(scriptFile);
    for (const auto& [name, file] : files)
        fs::remove(file); // only the archive holds them now

    ui->messages.clear();
    ui->passwords = {L"archive pass"};
    CBackupFile chooser(archive);
    ASSERT_TRUE(ImportRecords(kImportTwxKind, false, chooser, {}));
    GetWorkerRegistry().Wait(WorkerKind::Import);
    ASSERT_GE(ui->messages.size(), 2u) << "the question of this account's file, then the records named";
    EXPECT_EQ(ui->messages[0].args.at(0), kOverwriteSameRecordsQuestion);
    const std::wstring& told = ui->messages[1].args.at(0);
    EXPECT_TRUE(told.starts_with(L"1 records were imported without their attached files")) << WideToUtf8(told);
    EXPECT_NE(told.find(L"\"Scanned 2\""), std::wstring::npos) << WideToUtf8(told);
    for (const auto& message : ui->messages)
        EXPECT_NE(message.id, kMsgImportDamagedZip);
    const auto db = GetCurrentDatabase();
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    const auto lock = db->Lock();
    std::map<std::wstring, bool> whole;
    for (CBaseItem* item : db->GetRecordList().Items()) {
        const auto* record = static_cast<CRecord*>(item);
        const std::wstring name = record->GetFieldValue(0).GetText();
        if (record->IsDeleted() || contents.count(name) == 0)
            continue;
        std::ifstream in(GetAttachmentFolder() / record->GetAttachmentFileName(), std::ios::binary);
        whole[name] = record->HasAttachment() && std::string(std::istreambuf_iterator<char>(in), {}) == contents[name];
    }
    EXPECT_EQ(whole, (std::map<std::wstring, bool>{{L"Scanned 0", true}, {L"Scanned 1", true}, {L"Scanned 2", false}}));
}

} // namespace backup_room

namespace backup_room {

// A plain TWX 3.0 export imported where the vault's disk has not the room its
// save takes for the records: refused before the password, naming the
// vault's folder, the need and the room; with that room, imported.
TEST_F(BackupRoomTest, APlainTextImportAsksTheRoomTheVaultTakesFirst)
{
    AddAttached(30, 10);
    fs::create_directories(folder);
    fs::path text = folder / "Plain.twx";
    const CBlowfish key(std::string("text key"));
    ASSERT_TRUE(
        GetExchange()->WriteTextExport(GetCurrentDatabase()->GetRecordList(), TextExportKind::Twx3, text, &key));
    const fs::path vaultFolder = GetCurrentDatabase()->GetPath().parent_path();
    std::uint64_t free = fs::file_size(text);
    SetFreeSpaceQuery([&](const fs::path& asked) -> std::optional<std::uint64_t> {
        if (asked == vaultFolder)
            return free;
        return std::nullopt;
    });
    ui->messages.clear();
    CBackupFile chooser(text);
    (void)ImportRecords(kImportTwxKind, false, chooser, {});
    GetWorkerRegistry().Wait(WorkerKind::Import);
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportNoRoom});
    const std::vector<std::wstring> args = ui->messages[0].args;
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], PathToWide(vaultFolder));
    EXPECT_EQ(args[1], kImportRecordsShownText);
    EXPECT_EQ(args[3], GroupedNumber(free));
    EXPECT_TRUE(ui->passwordPrompts.empty());

    std::wstring needed = args[2];
    std::erase(needed, L',');
    free = std::stoull(needed);
    ui->messages.clear();
    ui->passwords = {L"text key"};
    ASSERT_TRUE(ImportRecords(kImportTwxKind, false, chooser, {}));
    GetWorkerRegistry().Wait(WorkerKind::Import);
    for (const auto& message : ui->messages)
        EXPECT_NE(message.id, kMsgImportNoRoom);
    EXPECT_EQ(ui->passwordPrompts.size(), 1u);
}

} // namespace backup_room
