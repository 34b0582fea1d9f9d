// Syncs repeated with the same test phone: nothing changes a second time,
// edits land in place, the phone's data replaces the desktop's, changes wait
// for the cloud, and a file cut off in the middle is completed next time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "items/Record.h"
#include "phonesync/PhoneSessionFixture.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncSettings.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/DatabaseObj.h"
#include "support/Hex.h"

namespace {

namespace fs = std::filesystem;

// Every row of every table of a database, blobs as hex, sorted: two equal
// dumps hold the same rows.
std::string DumpRows(const fs::path& db)
{
    std::istringstream dump(Sqlite(db, ".dump"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(dump, line);) {
        if (line.rfind("INSERT INTO", 0) == 0)
            rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const auto& row : rows)
        text += row + "\n";
    return text;
}

// The rows with every UID text (16 hex digits in quotes, not a blob) named by
// the order it first shows in: UIDs made afresh in two runs then compare equal.
std::string UidsInOrder(const std::string& rows)
{
    std::string text;
    std::vector<std::string> seen;
    for (std::size_t at = 0; at < rows.size();) {
        const bool uid = rows[at] == '\'' && (at == 0 || rows[at - 1] != 'X') && at + 17 < rows.size() &&
                         rows[at + 17] == '\'' &&
                         std::all_of(rows.begin() + std::ptrdiff_t(at) + 1, rows.begin() + std::ptrdiff_t(at) + 17,
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (!uid) {
            text += rows[at++];
            continue;
        }
        const std::string value = rows.substr(at + 1, 16);
        const auto found = std::find(seen.begin(), seen.end(), value);
        text += "'U" + std::to_string(found - seen.begin()) + "'";
        if (found == seen.end())
            seen.push_back(value);
        at += 18;
    }
    return text;
}

// What a sync leaves: the vault's and the phone's rows, "Files" and the
// phone's attachment files.
struct SyncResult {
    std::string vault, phone, files, phoneFiles;
};

class RepeatSyncFixture : public PhoneSessionTest {
protected:
    // Beside the fixture's record 1: the built-in types and categories, a
    // favourite with a type and a date, a custom record, a local-only record.
    void AddDesktopRecords()
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(vault.AddDefaultItems());
        const auto& types = vault.GetTypesList().Items();
        ASSERT_GE(types.size(), 2u);
        auto* login = static_cast<CTypeItem*>(types[0]);
        auto* card = static_cast<CTypeItem*>(types[1]);
        auto add = [&](std::int32_t duid, char uid, const wchar_t* text) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(duid);
            record->SetUid(UidOfLetter(uid));
            record->SetModTime(150);
            EXPECT_TRUE(record->SetFieldValue(0, text));
            return vault.AddRecordItem(std::move(record));
        };
        CRecord* favourite = add(3, 'F', L"favourite");
        ASSERT_TRUE(favourite->ChangeType(login));
        favourite->SetCategoryItem(vault.GetCategoryList().Items().empty()
                                       ? nullptr
                                       : static_cast<CCategoryItem*>(vault.GetCategoryList().Items().front()));
        favourite->SetFavorite(true);
        ASSERT_TRUE(favourite->SetFieldValueRaw(CRecord::kDateField, "March 05, 2021"));
        CRecord* custom = add(4, 'C', L"custom");
        ASSERT_TRUE(custom->ChangeType(card));
        custom->SetHasCustomFields(true);
        ASSERT_TRUE(custom->SetCustomLabel(0, L"PIN"));
        custom->SetMask(1);
        custom->SetIconId(7);
        add(5, 'L', L"local")->SetLocalOnly(true);
        ASSERT_TRUE(vault.SaveAll());
    }

    // The fixture's phone record 2 (with its attachment), one the app keeps
    // with its own flag bits and column 21, and a custom one of its own.
    fs::path RichPhoneDb(bool android)
    {
        PhoneDbSpec spec;
        spec.android = android;
        spec.deletedWithTime = true;
        spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob(m_check), nullptr, 1.5, "a", "b"});
        RecordRow row;
        row.uid = UidToHexString(UidOfLetter('P'));
        row.duid = 2;
        row.values[0] = "phone";
        row.attachmentName = "scan.pdf";
        row.modTime = 200;
        row.flags = android ? 1 : 64 | 32;
        row.extra = 7;
        spec.Add("RECORDSTABLE", row.ToJson());
        RecordRow custom;
        custom.uid = UidToHexString(UidOfLetter('Q'));
        custom.duid = 6;
        custom.values[0] = "phone custom";
        custom.isCustom = 1;
        custom.customUid = "00000000000000C6";
        custom.modTime = 210;
        spec.Add("RECORDSTABLE", custom.ToJson());
        Json customType = Json::array({"00000000000000C6", CipherBlob("Mine"), 3, 2});
        for (int i = 1; i <= 10; ++i)
            customType.push_back(CipherBlob("Label " + std::to_string(i)));
        spec.Add("CUSTOMTYPESTABLE", customType);
        const fs::path path = m_folder / ("rich-" + std::to_string(++m_count) + ".db");
        EXPECT_TRUE(MakePhoneDb(path, spec));
        return path;
    }

    // One two-way sync of the phone's database `db`, which afterwards holds
    // what the desktop sent back; the phone sends `attachments` as its new and
    // changed files and keeps the desktop's in its own folder.
    SyncResult SyncOnce(bool android, fs::path& db, const Json& attachments)
    {
        const Outcome outcome = SyncPhone(android, db, {{"attachments", attachments}, {"icons", Json::array()}});
        EXPECT_EQ(outcome.states, kSuccessStates) << outcome.transcript;
        return Result(db);
    }

    // A two-way sync of the phone's database `db` with `extra` in the app's
    // script. The app keeps what the desktop sent once it came whole: `db` is
    // then that database, and its attachments join the phone's files.
    Outcome SyncPhone(bool android, fs::path& db, const Json& extra)
    {
        Json script = Script(android, "8.3.2", db);
        for (const auto& [key, value] : extra.items())
            script[key] = value;
        const Outcome outcome = Sync(android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, script);
        const fs::path out = script["out"].get<std::string>();
        if (fs::exists(out / "TarnwickDataBase.db")) {
            db = m_folder / ("phone-kept-" + std::to_string(++m_count) + ".db");
            fs::rename(out / "TarnwickDataBase.db", db);
        }
        const fs::path phoneFiles = m_folder / "phone files";
        fs::create_directories(phoneFiles);
        std::error_code none;
        for (fs::directory_iterator it(out, none), end; !none && it != end; it.increment(none)) {
            if (it->path().extension() == ".tfa")
                fs::copy_file(it->path(), phoneFiles / it->path().filename(), fs::copy_options::overwrite_existing);
        }
        return outcome;
    }

    SyncResult Result(const fs::path& db)
    {
        return {UidsInOrder(DumpRows(m_vaultPath)), UidsInOrder(DumpRows(db)), FolderText(m_files),
                FolderText(m_folder / "phone files")};
    }

    // The phone's own attachment, which its first sync sends.
    Json PhoneAttachment()
    {
        const fs::path phoneFiles = m_folder / "phone files";
        fs::create_directories(phoneFiles);
        fs::copy_file(m_folder / "2.tfa", phoneFiles / "2.tfa", fs::copy_options::overwrite_existing);
        return Json::array({Json::array({"2.tfa", (phoneFiles / "2.tfa").string()})});
    }

    // The record of the DUID in the vault file: "value 1|uid|flags|type|custom|label 1".
    std::string VaultRecord(std::int32_t duid)
    {
        CDatabaseObj vault(m_vaultPath);
        EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* record = vault.GetRecordList().FindByDUID(duid);
        if (record == nullptr)
            return "none";
        return record->GetFieldValue(0).GetRaw() + "|" + UidToHexString(record->GetUid()) + "|" +
               std::to_string(record->GetFlags() & ~std::uint32_t(kFlagSynced | kFlagPhoneSynced)) + "|" +
               UidToHexString(record->GetTypeUid()) + "|" + (record->HasCustomFields() ? "custom" : "plain") + "|" +
               record->GetFieldLabelBytes(0).GetRaw();
    }

    // The phone's database with the record's first value and time changed.
    static std::string EditPhoneRecord(const fs::path& phone, std::int32_t duid, const std::string& text,
                                       std::int32_t time)
    {
        return Sqlite(phone, "UPDATE RECORDSTABLE SET VALUE1 = X'" + ToHex(UserBytes::FromRawText(text).Vector()) +
                                 "', MODTIME = " + std::to_string(time) + " WHERE DUID = " + std::to_string(duid) +
                                 ";");
    }

    // Syncs 2 to `last` of an unchanged phone leave everything as `first`.
    void ExpectRepeatSyncsChangeNothing(bool android, fs::path& phone, const SyncResult& first, int last)
    {
        for (int again = 2; again <= last; ++again) {
            SCOPED_TRACE(again);
            const SyncResult next = SyncOnce(android, phone, Json::array());
            EXPECT_EQ(next.vault, first.vault);
            EXPECT_EQ(next.phone, first.phone);
            EXPECT_EQ(next.files, first.files);
            EXPECT_EQ(next.phoneFiles, first.phoneFiles);
        }
    }

    void EditVaultRecord(std::int32_t duid, const char* text, std::int32_t time)
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault.GetRecordList().FindByDUID(duid);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValueRaw(0, text));
        record->SetModTime(time);
        ASSERT_TRUE(vault.SaveAll());
    }
};

// Over the platforms: false iPhone, true Android.
class RepeatSyncTest : public RepeatSyncFixture, public testing::WithParamInterface<bool> {};
// Over the platforms and the side that edits (true the phone).
class RepeatEditTest : public RepeatSyncFixture, public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(RepeatSyncTest, ThreeSyncsWithAnUnchangedPhoneLeaveEverythingAsTheFirstMadeIt)
{
    const bool android = GetParam();
    AddDesktopRecords();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    fs::path phone = RichPhoneDb(android);
    const SyncResult first = SyncOnce(android, phone, PhoneAttachment());
    EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(first.phoneFiles, "1.tfa=desktop attachment;2.tfa=phone attachment;");
    // The phone holds every record but the local one; custom are the custom
    // ones and, on the iPhone, those without a type.
    EXPECT_EQ(Sqlite(phone, "SELECT DUID, ISCUSTOM FROM RECORDSTABLE ORDER BY DUID;"),
              android ? "1|\n2|\n3|\n4|1\n6|1" : "1|1\n2|1\n3|\n4|1\n6|1");
    ExpectRepeatSyncsChangeNothing(android, phone, first, 3);
}

TEST_P(RepeatEditTest, AnEditOnEitherSideUpdatesTheRecordInPlace)
{
    const auto [android, onPhone] = GetParam();
    AddDesktopRecords();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    fs::path phone = RichPhoneDb(android);
    (void)SyncOnce(android, phone, PhoneAttachment());
    const std::string favourite = VaultRecord(3), custom = VaultRecord(4), plain = VaultRecord(1);
    const std::string phoneRows = Sqlite(phone, "SELECT count(*) FROM RECORDSTABLE;");
    for (const auto duid : {1, 3, 4}) {
        if (onPhone) {
            ASSERT_EQ(EditPhoneRecord(phone, duid, "edited", 900), "");
        } else {
            EditVaultRecord(duid, "edited", 900);
        }
    }
    (void)SyncOnce(android, phone, Json::array());
    // Only the value changed: identifiers, star, type and labels stay.
    EXPECT_EQ(VaultRecord(3), "edited" + favourite.substr(favourite.find('|')));
    EXPECT_EQ(VaultRecord(4), "edited" + custom.substr(custom.find('|')));
    EXPECT_EQ(VaultRecord(1), "edited" + plain.substr(plain.find('|')));
    EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Sqlite(phone, "SELECT count(*) FROM RECORDSTABLE;"), phoneRows);
    const std::string star = android ? "FLAGS = 1" : "FLAGS & 32 = 32";
    EXPECT_EQ(Sqlite(phone, "SELECT UID, ISCUSTOM IS NULL, " + star + ", MODTIME FROM RECORDSTABLE WHERE DUID = 3;"),
              UidToHexString(UidOfLetter('F')) + "|1|1|900");
    EXPECT_EQ(Sqlite(phone, "SELECT UID, ISCUSTOM, MODTIME FROM RECORDSTABLE WHERE DUID = 4;"),
              UidToHexString(UidOfLetter('C')) + "|1|900");
}

// An Android phone that holds the desktop's records under identifiers of its
// own, as a desktop that gives them new ones there leaves it. They are the
// same records by DUID: every sync after the first leaves both sides as they
// are, each record once, and a phone edit lands on the record itself.
TEST_F(RepeatSyncFixture, AnAndroidPhoneWithItsOwnUidsForDesktopRecordsStaysAsItIs)
{
    AddDesktopRecords();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    fs::path phone = RichPhoneDb(true);
    (void)SyncOnce(true, phone, PhoneAttachment());
    for (const auto& [duid, uid] : {std::pair{1, 'X'}, std::pair{3, 'Y'}, std::pair{4, 'Z'}}) {
        ASSERT_EQ(Sqlite(phone, "UPDATE RECORDSTABLE SET UID = '" + UidToHexString(UidOfLetter(uid)) +
                                    "' WHERE DUID = " + std::to_string(duid) + ";"),
                  "");
    }
    const std::string favourite = VaultRecord(3);
    const std::string eachOnce = "1|1\n2|1\n3|1\n4|1\n6|1";
    const auto expectOnce = [&] {
        EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(Sqlite(phone, "SELECT DUID, count(*) FROM RECORDSTABLE GROUP BY DUID;"), eachOnce);
        // Each side keeps its own identifier.
        EXPECT_EQ(Sqlite(phone, "SELECT UID FROM RECORDSTABLE WHERE DUID = 3;"), UidToHexString(UidOfLetter('Y')));
    };
    const SyncResult first = SyncOnce(true, phone, Json::array());
    expectOnce();
    EXPECT_EQ(VaultRecord(3), favourite);
    ExpectRepeatSyncsChangeNothing(true, phone, first, 4);
    ASSERT_EQ(EditPhoneRecord(phone, 3, "edited", 900), "");
    (void)SyncOnce(true, phone, Json::array());
    EXPECT_EQ(VaultRecord(3), "edited" + favourite.substr(favourite.find('|')));
    expectOnce();
}

// The apps announce a file they do not have as an empty one. A phone edit of
// a record whose file it holds so, with such a custom icon, leaves the
// desktop's files as they were, in a two-way sync (which sends the phone the
// desktop's file) and when the phone's data replaces the desktop's.
TEST_P(RepeatSyncTest, AnEmptyFileFromThePhoneLeavesTheDesktopsFile)
{
    const bool android = GetParam();
    AddDesktopRecords();
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(vault.GetRecordList().FindByDUID(1)->SetAttachmentNameRaw("file"));
        ASSERT_TRUE(vault.SaveAll());
    }
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    fs::path phone = RichPhoneDb(android);
    (void)SyncOnce(android, phone, PhoneAttachment());
    for (const int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        CSyncSettings::GetInstance().SetWiFiSyncMode(mode);
        const std::string text = "edited " + std::to_string(mode);
        ASSERT_EQ(EditPhoneRecord(phone, 1, text, 900 + mode), "");
        const Outcome outcome =
            SyncPhone(android, phone, {{"attachments", OneFile("1.tfa")}, {"icons", OneFile("12.png")}});
        EXPECT_EQ(outcome.states, kSuccessStates) << outcome.transcript;
        EXPECT_EQ(VaultRecord(1).substr(0, text.size() + 1), text + "|");
        EXPECT_EQ(ReadBytes(m_files / "1.tfa"), "desktop attachment");
        EXPECT_EQ(ReadBytes(m_icons / "12.png"), "12.png");
        if (mode == 2) { // the phone has the desktop's file again
            EXPECT_EQ(ReadBytes(m_folder / "phone files" / "1.tfa"), "desktop attachment");
        }
    }
}

TEST_P(RepeatSyncTest, ThePhonesDataReplacesAllButTheDesktopsLocalRecords)
{
    const bool android = GetParam();
    fs::remove_all(CAppPrefMgr::GetInstance()->GetBackupFolder());
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        vault.GetRecordList().FindByDUID(1)->SetLocalOnly(true);
        for (const auto& [duid, uid, local] : {std::tuple{2, 'L', true}, std::tuple{3, 'S', false}}) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(duid);
            record->SetUid(UidOfLetter(uid));
            record->SetLocalOnly(local);
            ASSERT_TRUE(record->SetFieldValue(0, local ? L"local two" : L"sent"));
            ASSERT_TRUE(record->SetAttachmentNameRaw("file"));
            vault.AddRecordItem(std::move(record));
        }
        ASSERT_TRUE(vault.SaveAll());
    }
    std::ofstream(m_files / "2.tfa") << "local two";
    std::ofstream(m_files / "3.tfa") << "sent";
    CSyncSettings::GetInstance().SetWiFiSyncMode(1);
    const Outcome outcome = Sync(android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone,
                                 Script(android, "8.3.2", PhoneDb(android, true, m_check)));
    ASSERT_EQ(outcome.states, kSuccessStates) << outcome.transcript;

    // Record 3, which the phone's data lacks, stays as a deletion for the
    // cloud to take; its file goes.
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* gone = vault.GetRecordList().FindByDUID(3);
        ASSERT_NE(gone, nullptr);
        EXPECT_TRUE(gone->IsDeleted());
        EXPECT_FALSE(gone->IsSynced());
    }
    // The local ones stay, record 2 under a new number since the phone's
    // record 2 took its own.
    auto duids = VaultDuids();
    std::erase(duids, 3);
    ASSERT_EQ(duids.size(), 3u);
    EXPECT_EQ(duids[0], 1);
    const std::int32_t moved = duids[1] == 2 ? duids[2] : duids[1];
    EXPECT_TRUE(std::find(duids.begin(), duids.end(), 2) != duids.end());
    EXPECT_EQ(VaultRecord(2).substr(0, 6), "phone|");
    EXPECT_EQ(VaultRecord(moved).substr(0, 10), "local two|");
    std::vector<std::string> files = {"1.tfa=desktop attachment", "2.tfa=phone attachment",
                                      AttachmentFileName(moved).string() + "=local two"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(FolderText(m_files), files[0] + ";" + files[1] + ";" + files[2] + ";");

    // What was replaced is kept in the backup folder.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(CAppPrefMgr::GetInstance()->GetBackupFolder()))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadBytes(kept[0] / "Files" / "3.tfa"), "sent");
    EXPECT_EQ(ReadBytes(kept[0] / m_vaultPath.filename()).substr(0, 15), "SQLite format 3");
}

INSTANTIATE_TEST_SUITE_P(Platforms, RepeatSyncTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& platform) { return platform.param ? "Android" : "iPhone"; });
INSTANTIATE_TEST_SUITE_P(PlatformsAndSides, RepeatEditTest, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& c) {
                             return std::string(std::get<0>(c.param) ? "Android" : "iPhone") +
                                    (std::get<1>(c.param) ? "EditedOnThePhone" : "EditedOnTheDesktop");
                         });

// Over the platforms (false iPhone, true Android) and the modes.
class PendingChangesTest : public PhoneSessionTest,
                           public testing::WithParamInterface<std::tuple<bool, PendingCase>> {};

TEST_P(PendingChangesTest, ChangesOfBothSidesWaitForTheCloud)
{
    const auto& [android, c] = GetParam();
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* edited = vault.GetRecordList().FindByDUID(1);
        ASSERT_NE(edited, nullptr);
        ASSERT_TRUE(edited->SetFieldValue(0, L"edited here"));
        edited->SetModTime(300);
        for (const auto& [duid, uid, time, flags] :
             {std::tuple{2, 'B', 300, "d"}, std::tuple{3, 'C', 100, "s"}, std::tuple{5, 'E', 300, "d"},
              std::tuple{6, 'F', 100, "l"}, std::tuple{7, 'G', 300, "t"}}) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(duid);
            record->SetUid(UidOfLetter(uid));
            record->SetModTime(time);
            ASSERT_TRUE(record->SetFieldValue(0, L"desktop"));
            record->SetDeleted(std::string_view(flags) == "d");
            record->SetSynced(std::string_view(flags) == "s");
            record->SetLocalOnly(std::string_view(flags) == "l");
            // Taken by the last phone sync, unchanged since.
            if (std::string_view(flags) == "t")
                record->SetFlags(kFlagPhoneSynced);
            vault.AddRecordItem(std::move(record));
        }
        ASSERT_TRUE(vault.SaveAll());
    }
    PhoneDbSpec spec;
    spec.android = android;
    spec.deletedWithTime = true;
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob(m_check), nullptr, 1.5, "a", "b"});
    for (const auto& [duid, uid, time, text] :
         {std::tuple{1, 'R', 100, "one"}, std::tuple{2, 'B', 100, "two"}, std::tuple{3, 'C', 400, "phone edit"},
          std::tuple{4, 'D', 100, "phone new"}}) {
        RecordRow row;
        row.uid = UidToHexString(UidOfLetter(uid));
        row.duid = duid;
        row.values[0] = text;
        row.modTime = time;
        spec.Add("RECORDSTABLE", row.ToJson());
    }
    spec.Add("DELETEDRECORDSTABLE", {UidToHexString(UidOfLetter('G')), 7});
    const fs::path db = m_folder / "pending.db";
    ASSERT_TRUE(MakePhoneDb(db, spec));
    CSyncSettings::GetInstance().SetWiFiSyncMode(c.mode);
    Json script = Script(android, "8.3.2", db);
    script["attachments"] = Json::array();
    const Outcome outcome = Sync(android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, script);
    ASSERT_EQ(outcome.states, kSuccessStates) << outcome.transcript;

    // As the file holds it: the cloud's next send collects what waits.
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(DescribePending(vault.GetRecordList()), c.vault);
}

INSTANTIATE_TEST_SUITE_P(PlatformsAndModes, PendingChangesTest,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kPendingCases)),
                         [](const testing::TestParamInfo<std::tuple<bool, PendingCase>>& c) {
                             return std::string(std::get<0>(c.param) ? "Android" : "iPhone") +
                                    std::get<1>(c.param).name;
                         });

// Over the platforms and the file the app drops in the middle of, as
// ["P" for the app's or "D" for the desktop's, name].
class CutFileTest : public RepeatSyncFixture,
                    public testing::WithParamInterface<std::tuple<bool, std::pair<const char*, const char*>>> {
protected:
    // The files of both sides span chunks, so the drop comes between them.
    void LargerFiles()
    {
        const auto bytes = [](const std::string& seed) {
            std::string text;
            while (text.size() < 10000)
                text += seed + std::to_string(text.size());
            return text;
        };
        std::ofstream(m_files / "1.tfa") << bytes("desktop attachment");
        std::ofstream(m_icons / "12.png") << bytes("desktop icon");
        std::ofstream(m_folder / "7.png") << bytes("phone icon");
        std::ofstream(m_folder / "2.tfa") << bytes("phone attachment");
    }

    std::string DesktopBytes()
    {
        return ReadBytes(m_vaultPath) + "|" + FolderText(m_files) + "|" + FolderText(m_icons);
    }
};

TEST_P(CutFileTest, ADropInTheMiddleOfAFileLeavesBothSidesWholeAndTheNextSyncCompletesIt)
{
    const auto [android, cut] = GetParam();
    // Only the desktop's icons go out after the commit.
    const bool committed = std::string(cut.second) == "12.png";
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    AddDesktopRecords();
    LargerFiles();
    fs::path phone = RichPhoneDb(android);
    const fs::path firstPhone = phone;
    // The app sends its attachment at every sync that has not ended well.
    ASSERT_EQ(SyncPhone(android, phone, {{"attachments", PhoneAttachment()}}).states, kSuccessStates);
    const SyncResult clean = Result(phone);
    const std::string cleanIcons = FolderText(m_icons);

    SetUp();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    AddDesktopRecords();
    LargerFiles();
    fs::remove_all(m_folder / "phone files");
    phone = firstPhone;
    const std::string before = DesktopBytes();
    const Outcome outcome =
        SyncPhone(android, phone, {{"attachments", PhoneAttachment()}, {"cut", Json::array({cut.first, cut.second})}});
    EXPECT_TRUE(outcome.Says("cut")) << outcome.transcript;
    EXPECT_TRUE(outcome.ended && !outcome.success) << outcome.transcript;
    ASSERT_FALSE(outcome.states.empty());
    EXPECT_NE(outcome.states.back(), kSessionCompleted);
    // The phone's database is whole: its own, or the desktop's when that came.
    EXPECT_EQ(Sqlite(phone, "PRAGMA integrity_check;"), "ok");
    if (committed) {
        const SyncResult now = Result(phone);
        EXPECT_EQ(now.vault, clean.vault);
        EXPECT_EQ(now.files, clean.files);
        EXPECT_EQ(now.phone, clean.phone);
        EXPECT_EQ(now.phoneFiles, clean.phoneFiles);
        EXPECT_EQ(FolderText(m_icons), cleanIcons);
    } else {
        EXPECT_EQ(DesktopBytes(), before);
    }

    ASSERT_EQ(SyncPhone(android, phone, {{"attachments", PhoneAttachment()}}).states, kSuccessStates);
    const SyncResult next = Result(phone);
    EXPECT_EQ(next.vault, clean.vault);
    EXPECT_EQ(next.phone, clean.phone);
    EXPECT_EQ(next.files, clean.files);
    EXPECT_EQ(next.phoneFiles, clean.phoneFiles);
    EXPECT_EQ(FolderText(m_icons), cleanIcons);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFile, CutFileTest,
    testing::Combine(testing::Bool(), testing::Values(std::pair{"P", "TarnwickDataBase.db"}, std::pair{"P", "2.tfa"},
                                                      std::pair{"P", "7.png"}, std::pair{"D", "TarnwickDataBase.db"},
                                                      std::pair{"D", "1.tfa"}, std::pair{"D", "12.png"})),
    [](const testing::TestParamInfo<std::tuple<bool, std::pair<const char*, const char*>>>& c) {
        std::string name = std::string(std::get<0>(c.param) ? "Android" : "iPhone") +
                           (*std::get<1>(c.param).first == 'P' ? "Sending" : "Receiving") + std::get<1>(c.param).second;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

} // namespace
