#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_set>

#include "app/ExchangeCommands.h"
#include "controls/WorkerRegistry.h"
#include "items/AttachmentCipher.h"
#include "items/Record.h"
#include "items/UidGenerator.h"
#include "items/RecordList.h"
#include "platform/TextConversion.h"
#include "security/BackupPruning.h"
#include "security/LocalBackup.h"
#include "exchange/Exchange.h"
#include "fixture/FixtureVault.h"
#include "platform/Clock.h"
#include "platform/MessageIds.h"
#include "platform/ProgramSettings.h"
#include "platform/SafeUnzip.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeServices.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDay = 86400;
// 2024-03-10 10:00:00 UTC.
constexpr std::int64_t kMorning = 1710064800;

class LocalBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        InstallExchange(nullptr); // the real writer
        prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        prefs->SetLastBackupTime(0);
        prefs->SetLastBackupFileTime(0);
        prefs->SetBackupIntervalDays(1);
        prefs->SetMaxBackups(30);
        folder = LocalBackupFolder();
        fs::remove_all(folder);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void BackupAt(std::int64_t seconds)
    {
        time.Clock().SetNowSeconds(seconds);
        ASSERT_TRUE(MakeLocalBackup());
    }

    CScopedRecordingUI ui;
    CScopedTzEnv tz{"CET-1"};
    CScopedFakeTime time{kMorning * 1'000'000'000, MakeSystemTimeZone()};
    std::shared_ptr<CINIAppPrefs> prefs;
    fs::path folder;
};

TEST_F(LocalBackupTest, OnePeriodLeavesOneFileNamedByItsLastLocalDate)
{
    BackupAt(kMorning);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Backup-2024-03-10.twx.zip"}));
    EXPECT_EQ(prefs->GetLastBackupTime(), kMorning);
    EXPECT_EQ(prefs->GetLastBackupFileTime(), kMorning);
    const std::string test = "unzip -tq '" + (folder / "Backup-2024-03-10.twx.zip").string() + "' >/dev/null";
    EXPECT_EQ(std::system(test.c_str()), 0);

    BackupAt(kMorning + 3600);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Backup-2024-03-10.twx.zip"}));
    EXPECT_EQ(prefs->GetLastBackupTime(), kMorning);
    EXPECT_EQ(prefs->GetLastBackupFileTime(), kMorning + 3600);

    // A two-day period: the next local day's file replaces the period's.
    prefs->SetBackupIntervalDays(2);
    BackupAt(kMorning + 14 * 3600); // 01:00 on the 11th in CET
    EXPECT_EQ(Files(), (std::vector<std::string>{"Backup-2024-03-11.twx.zip"}));

    // After the period a new one starts with a file of its own.
    BackupAt(kMorning + 2 * kDay + 1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Backup-2024-03-11.twx.zip", "Backup-2024-03-12.twx.zip"}));
    EXPECT_EQ(prefs->GetLastBackupTime(), kMorning + 2 * kDay + 1);
}

TEST_F(LocalBackupTest, ThirtyKeptOfThirtyTwoLeaves32ForANewPeriodAnd31WithinIt)
{
    fs::create_directories(folder);
    for (int i = 0; i < 32; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Backup-2023-01-%02d.twx.zip", i + 1);
        std::ofstream(folder / name) << "old";
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * (40 - i)));
    }
    BackupAt(kMorning);
    auto files = Files();
    EXPECT_EQ(files.size(), 32u);
    EXPECT_EQ(files.front(), "Backup-2023-01-02.twx.zip");

    BackupAt(kMorning + 60);
    files = Files();
    EXPECT_EQ(files.size(), 31u);
    EXPECT_EQ(files.front(), "Backup-2023-01-03.twx.zip");
    EXPECT_EQ(files.back(), "Backup-2024-03-10.twx.zip");
}

class CChosenFile final : public IFileChooser {
public:
    explicit CChosenFile(fs::path file) : m_file(std::move(file)) {}
    bool ChooseFile(bool, const std::wstring&, const std::wstring&, fs::path& path, const fs::path&) override
    {
        path = m_file;
        return true;
    }

private:
    fs::path m_file;
};

// A backup of values beyond a megabyte and of one character repeated (which
// its enciphered lines keep repeating, so it packs past any ratio) restores
// whole through the restore command, on the import thread.
TEST_F(LocalBackupTest, ALargeAndRepetitiveBackupRestoresWholeOnTheImportThread)
{
    std::string large;
    for (std::uint32_t seed = 5; large.size() < (1u << 20) + 4096;) {
        seed = seed * 1664525u + 1013904223u;
        large += char('a' + (seed >> 24) % 26);
    }
    const std::string repeated((1u << 20) + (1u << 17), '-');
    const auto db = GetCurrentDatabase();
    {
        const auto lock = db->Lock();
        CRecord* record = db->GetRecordList().GetRecordAt(0);
        ASSERT_TRUE(record->SetFieldValue(0, L"Large and repeated"));
        ASSERT_TRUE(record->SetFieldValue(2, Utf8ToWide(large)));
        ASSERT_TRUE(record->SetNotes(repeated));
    }
    ASSERT_TRUE(db->SaveAll());
    BackupAt(kMorning);
    // Only the backup holds the record as it was: a failed restore leaves none.
    {
        const auto lock = db->Lock();
        ASSERT_TRUE(db->GetRecordList().GetRecordAt(0)->SetFieldValue(0, L"Changed after the backup"));
    }
    ASSERT_TRUE(db->SaveAll());

    ui->passwords = {std::wstring(kFixturePassword, kFixturePassword + std::strlen(kFixturePassword))};
    CChosenFile chooser(folder / "Backup-2024-03-10.twx.zip");
    ASSERT_TRUE(ImportRecords(kImportTwxKind, true, chooser, {}));
    GetWorkerRegistry().Wait(WorkerKind::Import);
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    const auto lock = db->Lock();
    int found = 0;
    for (CBaseItem* item : db->GetRecordList().Items()) {
        const auto* record = static_cast<CRecord*>(item);
        if (record->IsDeleted() || record->GetFieldValue(0).GetText() != L"Large and repeated")
            continue;
        ++found;
        EXPECT_TRUE(WideToUtf8(record->GetFieldValue(2).GetText()) == large);
        EXPECT_TRUE(record->GetNotes().GetRaw() == repeated);
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{0}); // the summary, and no refusal
}

// A vault whose every record carries a small file backs up, and its backup
// restores on the same computer with a temporary folder that has room for
// the backup's text and bytes but not for every small file's blocks over
// again: the attached files are unpacked on the data folder's disk, where
// they stay. Every restored file has the bytes of its record's file.
TEST_F(LocalBackupTest, ABackupRestoresWithATemporaryFolderSmallerThanItsFilesRoom)
{
    constexpr int kAttached = 300;
    const auto db = GetCurrentDatabase();
    std::map<std::wstring, std::string> contents;
    {
        const auto lock = db->Lock();
        for (int i = 0; i < kAttached; ++i) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(db->NewRecordDUID());
            record->SetUid(GenerateUid());
            const std::wstring name = L"Attached " + std::to_wstring(i);
            ASSERT_TRUE(record->SetFieldValue(0, name));
            ASSERT_TRUE(record->SetAttachmentName(L"scan.pdf"));
            ASSERT_TRUE(record->SetAttachmentKey("0123456789abcdefghi"));
            contents[name] = "enciphered bytes of " + WideToUtf8(name) + std::string(std::size_t(i % 97), 'x');
            std::ofstream(GetAttachmentFolder() / record->GetAttachmentFileName(), std::ios::binary) << contents[name];
            ASSERT_NE(db->AddRecordItem(std::move(record)), nullptr);
        }
    }
    ASSERT_TRUE(db->SaveAll());
    BackupAt(kMorning);
    const fs::path backup = folder / "Backup-2024-03-10.twx.zip";
    const fs::path temp = CAppPrefMgr::GetInstance()->GetTempFolder();
    // Four times the whole backup, far less than a block for every file.
    const std::uint64_t tempFree = 4 * fs::file_size(backup) + (64 << 10);
    ASSERT_LT(tempFree, std::uint64_t(kAttached) * 4096);
    SetFreeSpaceQuery([&](const fs::path& asked) -> std::optional<std::uint64_t> {
        if (asked.native().starts_with(temp.native()))
            return tempFree;
        return std::nullopt;
    });

    ui->passwords = {std::wstring(kFixturePassword, kFixturePassword + std::strlen(kFixturePassword))};
    CChosenFile chooser(backup);
    const bool started = ImportRecords(kImportTwxKind, true, chooser, {});
    GetWorkerRegistry().Wait(WorkerKind::Import);
    SetFreeSpaceQuery(nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{0}); // the summary, and no refusal
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    const auto lock = db->Lock();
    std::map<std::wstring, int> restored; // by name: the record, and its restored copy if one
    for (CBaseItem* item : db->GetRecordList().Items()) {
        const auto* record = static_cast<CRecord*>(item);
        const std::wstring name = record->GetFieldValue(0).GetText();
        if (record->IsDeleted() || contents.count(name) == 0)
            continue;
        ++restored[name];
        ASSERT_TRUE(record->HasAttachment()) << WideToUtf8(name);
        std::ifstream in(GetAttachmentFolder() / record->GetAttachmentFileName(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents[name]) << WideToUtf8(name);
    }
    EXPECT_EQ(restored.size(), contents.size());
}

// A measurement, not run by default: a vault of TW_MEASURE_RECORDS records
// (100,000 unless set) with a small file each backs up and restores whole
// with the program's temporary folder under TW_MEASURE_RUNTIME (a small
// file system, as a desktop's runtime folder is), and says the sizes and
// times it saw.
TEST_F(LocalBackupTest, DISABLED_MeasureALargeVaultWithAFileOnEveryRecord)
{
    if (const char* runtime = std::getenv("TW_MEASURE_RUNTIME")) {
        ASSERT_EQ(setenv("XDG_RUNTIME_DIR", runtime, 1), 0);
    }
    const char* wanted = std::getenv("TW_MEASURE_RECORDS");
    const int count = wanted != nullptr ? std::atoi(wanted) : 100000;
    const fs::path temp = CAppPrefMgr::GetInstance()->GetTempFolder();
    const auto db = GetCurrentDatabase();
    std::uint64_t fileBytes = 0;
    {
        const auto lock = db->Lock();
        std::unordered_set<std::int32_t> duids = db->TakenRecordDUIDs();
        for (int i = 0; i < count; ++i) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(DrawFreeDUID(duids));
            record->SetUid(GenerateUid());
            ASSERT_TRUE(record->SetFieldValue(0, L"Measured " + std::to_wstring(i)));
            ASSERT_TRUE(record->SetFieldValue(1, L"user" + std::to_wstring(i) + L"@example.org"));
            ASSERT_TRUE(record->SetAttachmentName(L"scan.pdf"));
            ASSERT_TRUE(record->SetAttachmentKey("0123456789abcdefghi"));
            const std::string bytes = "file " + std::to_string(i) + std::string(std::size_t(800 + i % 800), 'b');
            fileBytes += bytes.size();
            std::ofstream(GetAttachmentFolder() / record->GetAttachmentFileName(), std::ios::binary) << bytes;
            ASSERT_NE(db->AddRecordItem(std::move(record)), nullptr);
        }
    }
    ASSERT_TRUE(db->SaveAll());
    const auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    const auto freeMiB = [&] { return double(FreeSpaceOf(temp).value_or(0)) / (1 << 20); };
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("records %d, attached bytes %llu, temporary folder %s with %.0f MiB free\n", count,
                static_cast<unsigned long long>(fileBytes), temp.c_str(), freeMiB());
    auto start = std::chrono::steady_clock::now();
    BackupAt(kMorning);
    const double backupSeconds = seconds(start);
    const fs::path backup = folder / "Backup-2024-03-10.twx.zip";
    std::string error;
    std::vector<std::string> names;
    UnzipFailure failure = UnzipFailure::None;
    UnzipRoom room;
    // A restore unpacks the attached files on the data folder's disk.
    const fs::path data = CAppPrefMgr::GetInstance()->GetDataFolder();
    ASSERT_TRUE(CheckSafeZip(backup, data, ImportUnzipLimits(), error, names, failure, room)) << error;
    std::printf("backup: %.1f s, %llu bytes, %zu files, %llu bytes unpacked, %llu bytes of room on the "
                "data folder's disk for all of it; temporary folder %.0f MiB free\n",
                backupSeconds, static_cast<unsigned long long>(fs::file_size(backup)), names.size(),
                static_cast<unsigned long long>(room.declared), static_cast<unsigned long long>(room.needed),
                freeMiB());

    ui->passwords = {std::wstring(kFixturePassword, kFixturePassword + std::strlen(kFixturePassword))};
    CChosenFile chooser(backup);
    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ImportRecords(kImportTwxKind, true, chooser, {}));
    GetWorkerRegistry().Wait(WorkerKind::Import);
    std::printf("restore: %.1f s, temporary folder %.0f MiB free after it\n", seconds(start), freeMiB());
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{0});
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    const auto lock = db->Lock();
    int restored = 0;
    for (CBaseItem* item : db->GetRecordList().Items()) {
        const auto* record = static_cast<CRecord*>(item);
        if (!record->IsDeleted() && record->HasAttachment() &&
            record->GetFieldValue(0).GetText().starts_with(L"Measured ") &&
            fs::exists(GetAttachmentFolder() / record->GetAttachmentFileName()))
            ++restored;
    }
    std::printf("records with their file after the restore: %d\n", restored);
    EXPECT_GE(restored, count);
}

// Values the sync carries that make the backup's TWX 4.0 text larger than
// a restore takes (two values of a quarter of the file bound each, which
// hexadecimal doubles; the bound lowered to keep the test small): the backup
// is refused before it writes, says why, and the period's file stays.
TEST_F(LocalBackupTest, ABackupItsRestoreWouldRefuseIsNeverWritten)
{
    BackupAt(kMorning);
    const ProgramSettings saved = *GetProgramSettings();
    ProgramSettings lowered = saved;
    lowered.importFileCap = 1 << 20;
    SetProgramSettings(lowered);
    const std::string value((1u << 20) / 4, 'v');
    const auto db = GetCurrentDatabase();
    {
        const auto lock = db->Lock();
        CRecord* record = db->GetRecordList().GetRecordAt(0);
        ASSERT_TRUE(record->SetFieldValue(0, L"Large values"));
        ASSERT_TRUE(record->SetFieldValue(2, Utf8ToWide(value)));
        ASSERT_TRUE(record->SetNotes(value));
    }
    ASSERT_TRUE(db->SaveAll());
    ui->messages.clear();
    time.Clock().SetNowSeconds(kMorning + 2 * kDay);
    EXPECT_FALSE(MakeLocalBackup());
    SetProgramSettings(saved);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Backup-2024-03-10.twx.zip"}));
    EXPECT_EQ(prefs->GetLastBackupFileTime(), kMorning);
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgExportTooLarge});
    EXPECT_EQ(ui->messages[0].args.at(0), L"TWX 4.0");
    EXPECT_EQ(ui->messages[0].args.at(2), L"Large values");
}

TEST_F(LocalBackupTest, AFailedWriteKeepsThePeriodsFileAndItsTimes)
{
    prefs->SetBackupIntervalDays(2);
    BackupAt(kMorning);
    {
        CScopedFakeExchange failing;
        failing->script.SetDefault(ReplyWithCode(0));
        time.Clock().SetNowSeconds(kMorning + kDay);
        EXPECT_FALSE(MakeLocalBackup());
        time.Clock().SetNowSeconds(kMorning + 3 * kDay);
        EXPECT_FALSE(MakeLocalBackup()); // a new period that was never written
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"Backup-2024-03-10.twx.zip"}));
    EXPECT_EQ(prefs->GetLastBackupTime(), kMorning);
    EXPECT_EQ(prefs->GetLastBackupFileTime(), kMorning);
}

} // namespace
