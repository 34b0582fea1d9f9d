// Windows Phone 7 syncs repeated with the test phone: nothing changes a
// second time, edits land in place, local records make way for the
// phone's, deletions stay, a deletion never takes a change the other side
// did not see, and changes wait for the cloud.
#include <gtest/gtest.h>

#include <fstream>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneEditsMet.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/WP7SyncFixture.h"
#include "phonesync/XmlDataBase.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/RecordingUIServices.h"

namespace {

namespace fs = std::filesystem;

// The phone takes back what a sync gave it and syncs again, unchanged: the
// vault's rows, its files and the document the phone gets stay as the first
// sync left them.
TEST_F(WP7SyncTest, SyncsOfAnUnchangedPhoneChangeNothing)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    const auto before = VaultRecords();
    ASSERT_TRUE(Sync(PhoneDocument()).Ended().second);
    // The program's vault read the merge again once it was saved.
    EXPECT_NE(VaultRecords(), before);
    EXPECT_EQ(LiveRecords(*GetCurrentDatabase()), VaultRecords());
    const std::string desktop = DesktopState();
    const std::string phone = ReadBytes(Out() / "document.xml");
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        const auto run = Sync(PhoneTakesBack());
        EXPECT_EQ(run.Ended(), std::make_pair(true, true));
        EXPECT_NE(run.transcript.find("out-count 0\nin-count 0\n"), std::string::npos) << run.transcript;
        EXPECT_EQ(DesktopState(), desktop);
        EXPECT_EQ(ReadBytes(Out() / "document.xml"), phone);
    }
}

// An edit on one side reaches the other in place: the same record (UID and
// DUID), nothing added, the desktop's star kept.
TEST_F(WP7SyncTest, AnEditOnEitherSideUpdatesTheRecordInPlace)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    {
        const auto vault = GetCurrentDatabase();
        CRecord* record = vault->GetRecordList().FindByDUID(100);
        ASSERT_NE(record, nullptr);
        record->SetFavorite(true);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    ASSERT_TRUE(Sync(PhoneDocument()).Ended().second);
    const auto records = VaultRecords();

    // The phone edits the desktop's record.
    ASSERT_TRUE(Sync(EditedOnThePhone(PhoneTakesBack(), 100, "Desktop bank, phone edit", "1800000000")).Ended().second);
    EXPECT_EQ(VaultRecords(), records);
    EXPECT_EQ(Description(100), "Desktop bank, phone edit*");

    // The desktop edits it back.
    {
        const auto vault = GetCurrentDatabase();
        ASSERT_EQ(vault->Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault->GetRecordList().FindByDUID(100);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValue(0, L"Desktop bank, desktop edit"));
        record->SetModTime(1900000000);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    ASSERT_TRUE(Sync(PhoneTakesBack()).Ended().second);
    EXPECT_EQ(VaultRecords(), records);
    EXPECT_EQ(Description(100), "Desktop bank, desktop edit*");
    EXPECT_EQ(XPath("count(//Record)"), "3");
    EXPECT_EQ(XPath("string(//Record[@dUID=\"100\"]/@value1)"), Enc("Desktop bank, desktop edit"));
}

// The phone announces an attachment it cannot open as an empty file. Its edit
// of a record whose file it so lacks leaves the desktop's file.
TEST_F(WP7SyncTest, AnAttachmentThePhoneCannotOpenLeavesTheDesktopsFile)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    const std::string document = EditedOnThePhone(PhoneTakesBack(), 100, "Desktop bank, phone edit", "1800000000");
    fs::remove(PhoneFile("64.tfa"));
    const auto run = Sync(document);
    EXPECT_NE(run.transcript.find("in-name 64.tfa OK"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.Ended(), std::make_pair(true, true));
    EXPECT_EQ(Description(100), "Desktop bank, phone edit");
    ExpectFilesUnchanged();
}

// The phone's data replaces the desktop's; the desktop's local-only record 200
// makes way for the phone's record 200 under a new DUID, and takes its file
// along. What was replaced is kept as a copy from before the sync.
// Over whether the local record and the phone's record have a file.
class WP7LocalRecordTest : public WP7SyncTest, public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(WP7LocalRecordTest, ALocalRecordThatMakesWayForAPhoneRecordKeepsItsFile)
{
    const auto [localFile, phoneFile] = GetParam();
    fs::remove_all(CAppPrefMgr::GetInstance()->GetBackupFolder());
    CSyncSettings::GetInstance().SetWiFiSyncMode(kDeviceOverwritesDesktop);
    CRecord* local = AddDesktopRecord(200, 'l', L"Local", localFile);
    ASSERT_NE(local, nullptr);
    local->SetLocalOnly(true);
    ASSERT_TRUE(GetCurrentDatabase()->WriteRecord(local));
    if (localFile)
        WriteBytes(Files() / "c8.tfa", 5, 3000);
    const fs::path localBytes = m_scratch / "local-c8.tfa";
    if (localFile)
        fs::copy_file(Files() / "c8.tfa", localBytes);

    const auto run = Sync(PhoneDocumentOf(PhoneRecord(200, 'p', "Phone mail", phoneFile)));
    ASSERT_EQ(run.Ended(), std::make_pair(true, true)) << run.transcript;
    std::int32_t moved = 0;
    for (const auto& record : VaultRecords()) {
        if (record[0] == 'l')
            moved = std::stoi(record.substr(2));
    }
    EXPECT_EQ(VaultRecords(), (std::set<std::string>{"p:200", "l:" + std::to_string(moved)}));
    ASSERT_NE(moved, 200);
    EXPECT_EQ(fs::exists(Files() / AttachmentFileName(moved)), localFile);
    if (localFile) {
        EXPECT_TRUE(SameBytes(Files() / AttachmentFileName(moved), localBytes));
    }
    EXPECT_EQ(fs::exists(Files() / "c8.tfa"), phoneFile);
    if (phoneFile) {
        EXPECT_TRUE(SameBytes(Files() / "c8.tfa", PhoneFile("c8.tfa")));
    }

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(CAppPrefMgr::GetInstance()->GetBackupFolder()))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename().string().rfind("Before phone sync ", 0), 0u);
    EXPECT_TRUE(SameBytes(kept[0] / "Files" / "64.tfa", m_scratch / "desktop-64.tfa"));
    if (localFile) {
        EXPECT_TRUE(SameBytes(kept[0] / "Files" / "c8.tfa", localBytes));
    }
    EXPECT_EQ(ReadBytes(kept[0] / m_vaultPath.filename()).substr(0, 15), "SQLite format 3");
}

INSTANTIATE_TEST_SUITE_P(Files, WP7LocalRecordTest,
                         ::testing::Values(std::pair{true, true}, std::pair{true, false}, std::pair{false, true}),
                         [](const ::testing::TestParamInfo<std::pair<bool, bool>>& c) {
                             return std::string(c.param.first ? "LocalFile" : "NoLocalFile") +
                                    (c.param.second ? "PhoneFile" : "NoPhoneFile");
                         });

// The phone deletes two records; the sync breaks off after the phone had the
// success code and the document. A phone that keeps that document finds the
// two records gone at the next sync, and they stay deleted on both sides; one
// that still holds them (another phone at that address) keeps them.
class WP7BrokenAfterCodeTest : public WP7SyncTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WP7BrokenAfterCodeTest, DeletionsOnThePhoneStayWhenThePhoneKeptTheDocument)
{
    const bool keeps = GetParam();
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    ASSERT_NE(AddDesktopRecord(300, 'e', L"Three hundred", false), nullptr);
    ASSERT_NE(AddDesktopRecord(400, 'f', L"Four hundred", false), nullptr);
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    const std::string held = PhoneTakesBack();
    // The desktop's record 100 changes too, so that its file goes out after the document.
    {
        const auto vault = GetCurrentDatabase();
        CRecord* record = vault->GetRecordList().FindByDUID(100);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValue(0, L"Desktop bank, desktop edit"));
        record->SetModTime(1900000000);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    const std::string before = DesktopState();
    const auto broken = Sync(DeletedOnThePhone(DeletedOnThePhone(held, 300), 400), "cut=out1");
    EXPECT_NE(broken.transcript.find("code 00000000\ndocument back True"), std::string::npos) << broken.transcript;
    EXPECT_EQ(broken.Ended(), std::make_pair(true, false));
    EXPECT_EQ(DesktopState(), before);

    const std::string kept = PhoneTakesBack();
    EXPECT_EQ(kept.find("dUID=\"300\""), std::string::npos);
    const auto next = Sync(keeps ? kept : held);
    EXPECT_EQ(next.Ended(), std::make_pair(true, true)) << next.transcript;
    EXPECT_EQ(Description(100), "Desktop bank, desktop edit");
    if (keeps) {
        EXPECT_EQ(VaultRecords(), (std::set<std::string>{"d:100"}));
        EXPECT_EQ(XPath("count(//Record)"), "1");
    } else {
        EXPECT_EQ(VaultRecords(), (std::set<std::string>{"d:100", "e:300", "f:400"}));
        EXPECT_EQ(XPath("count(//Record)"), "3");
    }
    ExpectFilesUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Phones, WP7BrokenAfterCodeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& keeps) {
                             return std::string(keeps.param ? "KeepsTheDocument" : "HoldsTheRecords");
                         });

// The same, but the desktop edits one of the two in the second of its
// last stamp after the broken sync: that edit is not what the phone
// deleted, and stays.
TEST_F(WP7SyncTest, AnEditInTheSameSecondOutlivesADeletionTheBrokenSyncLeft)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    ASSERT_NE(AddDesktopRecord(300, 'e', L"Three hundred", false), nullptr);
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    const std::string held = PhoneTakesBack();
    {
        // So that a file goes out after the document, where the sync breaks.
        const auto vault = GetCurrentDatabase();
        CRecord* record = vault->GetRecordList().FindByDUID(100);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValue(0, L"Desktop bank, desktop edit"));
        record->SetModTime(1900000000);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    const auto broken = Sync(DeletedOnThePhone(held, 300), "cut=out1");
    ASSERT_NE(broken.transcript.find("code 00000000\ndocument back True"), std::string::npos) << broken.transcript;
    ASSERT_EQ(broken.Ended(), std::make_pair(true, false));
    const std::string kept = PhoneTakesBack();
    {
        const auto vault = GetCurrentDatabase();
        CRecord* record = vault->GetRecordList().FindByDUID(300);
        ASSERT_NE(record, nullptr);
        const auto stamp = record->GetModTime();
        ASSERT_TRUE(record->SetFieldValue(0, L"desktop edit"));
        record->SetModTime(stamp);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    ASSERT_TRUE(Sync(kept).Ended().second);
    EXPECT_EQ(VaultRecords(), (std::set<std::string>{"d:100", "e:300"}));
    EXPECT_EQ(Description(300), "desktop edit");
    EXPECT_EQ(XPath("count(//Record[@dUID=\"300\"])"), "1");
}

class WP7PendingChangesTest : public WP7SyncTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(WP7PendingChangesTest, ChangesOfBothSidesWaitForTheCloud)
{
    const PendingCase& c = GetParam();
    for (const auto& [duid, uid, time, flags] :
         {std::tuple{1, 'a', 1800000000, ""}, std::tuple{2, 'b', 1800000000, "d"}, std::tuple{3, 'c', 1700000000, "s"},
          std::tuple{5, 'e', 1800000000, "d"}, std::tuple{6, 'f', 1700000000, "l"},
          std::tuple{7, 'g', 1800000000, ""}}) {
        CRecord* record = AddDesktopRecord(duid, uid, duid == 1 ? L"edited here" : L"desktop", false);
        ASSERT_NE(record, nullptr);
        record->SetModTime(time);
        record->SetDeleted(std::string_view(flags) == "d");
        record->SetSynced(std::string_view(flags) == "s");
        record->SetLocalOnly(std::string_view(flags) == "l");
        ASSERT_TRUE(GetCurrentDatabase()->WriteRecord(record));
    }
    std::string records;
    for (const auto& [duid, uid, text] :
         {std::tuple{1, 'a', "one"}, std::tuple{2, 'b', "two"}, std::tuple{3, 'c', "three"},
          std::tuple{4, 'h', "phone new"}, std::tuple{7, 'g', "seven"}})
        records += PhoneRecord(duid, uid, text, false);
    const std::string document =
        DeletedOnThePhone(EditedOnThePhone(PhoneDocumentOf(records), 3, "phone edit", "1900000000"), 7);
    CSyncSettings::GetInstance().SetWiFiSyncMode(c.mode);
    const auto run = Sync(document);
    ASSERT_EQ(run.Ended(), std::make_pair(true, true)) << run.transcript;

    // As the file holds it: the cloud's next send collects what waits.
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(DescribePending(vault.GetRecordList()), c.vault);
}

// As for the other phones, but for 7: the phone deleted its copy ("seven")
// on its first sync, never having received the desktop's text, which stays.
const PendingCase kWP7PendingCases[] = {
    {"TwoWay", kSynchronize, "1:p 2:pd 3:p 4:p 5:pd 6:p 7:p"},
    kPendingCases[1],
    kPendingCases[2],
};

INSTANTIATE_TEST_SUITE_P(Modes, WP7PendingChangesTest, ::testing::ValuesIn(kWP7PendingCases),
                         [](const ::testing::TestParamInfo<PendingCase>& c) { return std::string(c.param.name); });

// A deletion on one side meets the other side's record after a sync that
// ended well (so the phone's notes are kept): a plain deletion deletes on
// both sides; one that did not see a change made on the other side since
// gives way to it, whatever the stamps, and the person is told once.
struct WP7DeletionCase {
    const char* name;
    bool desktopEdits, desktopDeletes, phoneEdits, phoneDeletes;
    // Only a star here, later than the phone's copy; only a later stamp on
    // the phone (its document carries no star), the text as it was.
    bool desktopStarsLater, phoneTouchesLater;
    // Record 300 afterwards: "none" when deleted, else its text.
    const char* description;
    // Pending for the cloud afterwards.
    bool pending;
    const wchar_t* told;
};

void PrintTo(const WP7DeletionCase& c, std::ostream* out)
{
    *out << c.name;
}

class WP7DeletionTest : public WP7SyncTest, public ::testing::WithParamInterface<WP7DeletionCase> {};

TEST_P(WP7DeletionTest, ADeletionTakesOnlyWhatItsSideSaw)
{
    const WP7DeletionCase& c = GetParam();
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    {
        // A date, accents and a line break: texts the document does not give
        // back exactly as the vault holds them.
        CRecord* r = AddDesktopRecord(300, 'e', L"Three hundred", false);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->SetFieldValue(CRecord::kDateField, L"12/31/2029"));
        ASSERT_TRUE(r->SetFieldValue(3, L"\u00e9t\u00e9 caf\u00e9"));
        ASSERT_TRUE(r->SetNotes("line one\r\nline two"));
        ASSERT_TRUE(GetCurrentDatabase()->WriteRecord(r));
    }
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    std::string phone = PhoneTakesBack();
    {
        const auto vault = GetCurrentDatabase();
        CRecord* record = vault->GetRecordList().FindByDUID(300);
        ASSERT_NE(record, nullptr);
        if (c.desktopEdits) {
            ASSERT_TRUE(record->SetFieldValue(0, L"desktop edit"));
        }
        record->SetFavorite(c.desktopStarsLater);
        // Stamped well ahead of the phone's edit, older than the phone's copy: neither decides.
        record->SetModTime(c.desktopDeletes || c.desktopStarsLater ? 2000000000 : 1500000000);
        record->SetDeleted(c.desktopDeletes);
        record->SetSynced(false);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    if (c.phoneEdits)
        phone = EditedOnThePhone(phone, 300, "phone edit", "1900000000");
    if (c.phoneDeletes)
        phone = DeletedOnThePhone(phone, 300);
    if (c.phoneTouchesLater)
        phone = EditedOnThePhone(phone, 300, "Three hundred", "1900000000");
    CScopedRecordingUI ui;
    const auto run = Sync(phone);
    ASSERT_EQ(run.Ended(), std::make_pair(true, true)) << run.transcript;

    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CRecord* record = vault.GetRecordList().FindByDUID(300);
    ASSERT_NE(record, nullptr);
    const bool kept = std::string_view(c.description) != "none";
    EXPECT_EQ(!record->IsDeleted(), kept);
    if (kept) {
        EXPECT_EQ(Description(300), c.description);
    }
    EXPECT_EQ(!record->IsSynced(), c.pending);
    // The phone holds what the desktop holds.
    EXPECT_EQ(XPath("count(//Record[@dUID=\"300\"])"), kept ? "1" : "0");
    if (kept && !c.phoneDeletes && !c.desktopDeletes) {
        const std::string text(c.description);
        EXPECT_EQ(XPath("string(//Record[@dUID=\"300\"]/@value1)"), Enc(text.substr(0, text.find('*'))));
    }
    if (c.told == nullptr) {
        EXPECT_TRUE(ui->messages.empty());
    } else {
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages.front().args.at(0), c.told);
    }
    ExpectFilesUnchanged();

    // Nothing more to decide: the next sync keeps the records and tells nothing.
    const auto settled = VaultRecords();
    ASSERT_TRUE(Sync(PhoneTakesBack()).Ended().second);
    EXPECT_EQ(VaultRecords(), settled);
    if (kept) {
        EXPECT_EQ(Description(300), c.description);
    }
    EXPECT_EQ(ui->messages.size(), c.told == nullptr ? 0u : 1u);
}

const WP7DeletionCase kWP7DeletionCases[] = {
    {"PhoneDeletes", false, false, false, true, false, false, "none", true, nullptr},
    {"DesktopDeletes", false, true, false, false, false, false, "none", true, nullptr},
    {"PhoneDeletesWhatTheDesktopChanged", true, false, false, true, false, false, "desktop edit", true,
     kKeptOverPhoneDeletionText},
    {"DesktopDeletesWhatThePhoneChanged", false, true, true, false, false, false, "phone edit", true,
     kPhoneChangeKeptOverDeletionText},
    // No deletion: of two edits the newer (the phone's) is kept whole, and
    // the desktop's that gave way is told.
    {"BothEdit", true, false, true, false, false, false, "phone edit", true, kPhoneEditGaveWayText},
    {"OnlyThePhoneEdits", false, false, true, false, false, false, "phone edit", true, nullptr},
    // A later copy that changed no text leaves the other side's edit, with
    // the later side's star; nothing is lost, nothing told.
    {"DesktopStarsAfterAPhoneEdit", false, false, true, false, true, false, "phone edit*", true, nullptr},
    {"PhoneTouchesAfterADesktopEdit", true, false, false, false, false, true, "desktop edit", true, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, WP7DeletionTest, ::testing::ValuesIn(kWP7DeletionCases),
                         [](const ::testing::TestParamInfo<WP7DeletionCase>& c) { return std::string(c.param.name); });

// The same for a category: a deletion on one side that did not see the
// other side's rename gives way to it, on both sides, told once.
class WP7CategoryDeletionTest : public WP7SyncTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WP7CategoryDeletionTest, ADeletionGivesWayToARenameItDidNotSee)
{
    const bool phoneDeletes = GetParam();
    const std::string uidText = "0000000000000033";
    const UID uid = WP7Sync::XmlUid(uidText);
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    std::string phone = PhoneTakesBack();
    const auto at = phone.find("UID=\"" + uidText + "\"");
    ASSERT_NE(at, std::string::npos);
    const auto element = phone.rfind("<Category", at);
    ASSERT_NE(element, std::string::npos);
    {
        const auto vault = GetCurrentDatabase();
        auto* category = static_cast<CCategoryItem*>(vault->GetCategoryList().FindByUID(uid));
        ASSERT_NE(category, nullptr);
        if (phoneDeletes) {
            ASSERT_TRUE(category->SetName(L"Desktop name"));
        }
        category->SetDeleted(!phoneDeletes);
        category->SetModTime(phoneDeletes ? 1500000000 : 2000000000);
        category->SetSynced(false);
        ASSERT_TRUE(vault->WriteCategory(category));
    }
    if (phoneDeletes) {
        phone.insert(element + 9, " isDeleted=\"1\"");
    } else {
        const auto name = phone.find("Name=\"", element) + 6;
        phone.replace(name, phone.find('"', name) - name, Enc("Phone name"));
        const auto stamp = phone.find("TimeStamp=\"", element) + 11;
        phone.replace(stamp, phone.find('"', stamp) - stamp, "1900000000");
    }
    CScopedRecordingUI ui;
    ASSERT_EQ(Sync(phone).Ended(), std::make_pair(true, true));

    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const auto* category = vault.GetCategoryList().FindByUID(uid);
    ASSERT_NE(category, nullptr);
    EXPECT_FALSE(category->IsDeleted());
    EXPECT_FALSE(category->IsSynced());
    EXPECT_EQ(WideToUtf8(category->GetName().GetText()), phoneDeletes ? "Desktop name" : "Phone name");
    EXPECT_EQ(XPath("count(//Category[@UID=\"" + uidText + "\"])"), "1");
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages.front().args.at(0),
              phoneDeletes ? kItemKeptOverPhoneDeletionText : kPhoneItemChangeKeptOverDeletionText);
}

INSTANTIATE_TEST_SUITE_P(Sides, WP7CategoryDeletionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& c) {
                             return std::string(c.param ? "PhoneDeletes" : "DesktopDeletes");
                         });

// A phone that also syncs with another installation of the same cloud
// account receives that installation's edit there; the cloud brings the
// edit here too, and the phone deletes the record. Its deleted copy holds
// what this vault holds, though the notes here say the phone had the
// record before the edit: the deletion goes, untold. An edit made here
// afterwards is one the phone never saw: it stays and is told once. So is
// a record made there that never went to the phone from here and was
// changed there again, but not as the person's change, and a category made
// and renamed there the same way.
enum class TwoDesktops { AsTheOtherGaveIt, EditedHereSince, MadeThereChangedThereSince, CategoryMadeThere };

class WP7TwoDesktopsTest : public WP7SyncTest, public ::testing::WithParamInterface<TwoDesktops> {};

TEST_P(WP7TwoDesktopsTest, ADeletionOfWhatTheOtherDesktopGaveThePhoneGoes)
{
    const bool editedHereSince = GetParam() == TwoDesktops::EditedHereSince;
    const bool category = GetParam() == TwoDesktops::CategoryMadeThere;
    const bool madeThere = GetParam() == TwoDesktops::MadeThereChangedThereSince || category;
    const int duid = madeThere ? 400 : 300;
    const bool kept = editedHereSince || madeThere;
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    {
        // A date, accents and a line break, as the phone keeps them too.
        CRecord* r = AddDesktopRecord(300, 'e', L"Three hundred", false);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->SetFieldValue(CRecord::kDateField, L"12/31/2029"));
        ASSERT_TRUE(r->SetFieldValue(3, L"\u00e9t\u00e9 caf\u00e9"));
        ASSERT_TRUE(r->SetNotes("line one\r\nline two"));
        ASSERT_TRUE(GetCurrentDatabase()->WriteRecord(r));
    }
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    std::string phone = PhoneTakesBack();

    // The other installation: the same vault, its own notes and controller.
    const auto useVault = [](const fs::path& path) {
        ASSERT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider([path] { return path; });
        const auto vault = GetCurrentDatabase();
        vault->SetMasterPassword(kSyncPassword);
        ASSERT_EQ(vault->Load(), CDatabaseObj::kLoadOk);
    };
    const fs::path other = m_scratch / "other" / "TarnwickDatabase.tdb";
    fs::create_directories(other.parent_path());
    ASSERT_TRUE(ReleaseCurrentDatabase());
    fs::copy_file(m_vaultPath, other);
    useVault(other);
    auto here = std::move(m_controller);
    const auto edit = [duid, this](const wchar_t* text, std::int32_t time, bool synced) {
        const auto vault = GetCurrentDatabase();
        CRecord* record = vault->GetRecordList().FindByDUID(duid);
        if (record == nullptr)
            record = AddDesktopRecord(duid, 'f', text, false);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValue(0, text));
        record->SetModTime(time);
        record->SetSynced(synced);
        ASSERT_TRUE(vault->WriteRecord(record));
    };
    const std::string categoryText = "0000000000000044";
    const UID categoryUid = WP7Sync::XmlUid(categoryText);
    const auto name = [categoryUid](const wchar_t* text, std::int32_t time, bool synced) {
        const auto vault = GetCurrentDatabase();
        if (vault->GetCategoryList().FindByUID(categoryUid) == nullptr) {
            auto made = std::make_shared<CCategoryItem>();
            made->SetUid(categoryUid);
            ASSERT_TRUE(made->SetName(text));
            ASSERT_TRUE(vault->InsertCategory(made));
        }
        auto* item = static_cast<CCategoryItem*>(vault->GetCategoryList().FindByUID(categoryUid));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->SetName(text));
        item->SetModTime(time);
        item->SetSynced(synced);
        ASSERT_TRUE(vault->WriteCategory(item));
    };
    if (category)
        name(L"made there", 1700000000, false);
    else
        edit(L"edited there", 1700000000, false);
    ASSERT_TRUE(Sync(phone).Ended().second);
    phone = PhoneTakesBack();
    ASSERT_NE(phone.find(Enc(category ? "made there" : "edited there")), std::string::npos);
    if (category)
        name(L"renamed there", 1700000050, false);
    else if (madeThere)
        edit(L"changed there", 1700000050, false);

    // Back here: the cloud brought the other installation's edit.
    useVault(m_vaultPath);
    m_controller = std::move(here);
    CScopedRecordingUI ui;
    if (category) {
        name(L"renamed there", 1700000050, true);
        const auto element = phone.rfind("<Category", phone.find("UID=\"" + categoryText + "\""));
        ASSERT_NE(element, std::string::npos);
        phone.insert(element + 9, " isDeleted=\"1\"");
        ASSERT_TRUE(Sync(phone).Ended().second);
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const auto* keptCategory = vault.GetCategoryList().FindByUID(categoryUid);
        ASSERT_NE(keptCategory, nullptr);
        EXPECT_FALSE(keptCategory->IsDeleted());
        EXPECT_TRUE(keptCategory->IsSynced());
        EXPECT_EQ(XPath("count(//Category[@UID=\"" + categoryText + "\"])"), "1");
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages.front().args.at(0), kUnreceivedItemKeptOverPhoneDeletionText);
        return;
    }
    edit(madeThere ? L"changed there" : L"edited there", madeThere ? 1700000050 : 1700000000, true);
    if (editedHereSince)
        edit(L"edited here", 1700000100, false);
    ASSERT_TRUE(Sync(DeletedOnThePhone(phone, duid)).Ended().second);

    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CRecord* record = vault.GetRecordList().FindByDUID(duid);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->IsDeleted(), !kept);
    EXPECT_EQ(Description(duid), editedHereSince ? "edited here" : madeThere ? "changed there" : "edited there");
    // The deletion, or the edit, goes to the cloud; what the cloud brought stays as it is.
    EXPECT_EQ(record->IsSynced(), madeThere);
    EXPECT_EQ(XPath("count(//Record[@dUID=\"" + std::to_string(duid) + "\"])"), kept ? "1" : "0");
    if (kept) {
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages.front().args.at(0),
                  madeThere ? kUnreceivedKeptOverPhoneDeletionText : kKeptOverPhoneDeletionText);
    } else {
        EXPECT_TRUE(ui->messages.empty());
    }
}

std::string TwoDesktopsName(const ::testing::TestParamInfo<TwoDesktops>& c)
{
    const char* names[] = {"AsTheOtherGaveIt", "EditedHereSince", "MadeThereChangedThereSince", "CategoryMadeThere"};
    return names[int(c.param)];
}

INSTANTIATE_TEST_SUITE_P(Cases, WP7TwoDesktopsTest,
                         ::testing::Values(TwoDesktops::AsTheOtherGaveIt, TwoDesktops::EditedHereSince,
                                           TwoDesktops::MadeThereChangedThereSince, TwoDesktops::CategoryMadeThere),
                         TwoDesktopsName);

} // namespace
