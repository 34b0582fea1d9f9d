/*
 * Checks the import of an exported archive into a vault, from the unpacked folder to the saved
 * file. Archives come in two ways: a source vault is exported and unpacked for the runs through
 * the password prompt, while hand-made enciphered item lines go straight to the merge for the
 * single rules and bounds. The tests compare counters, messages, the vault read again from disk,
 * and the attachment and icon folders. Refused, cancelled and failed imports must leave the
 * vault's file and those folders as they were.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <unordered_set>

#include "ImportFixture.h"
#include "exchange/ProtectedArchive.h"
#include "exchange/TwxExporter.h"
#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/MessageIds.h"
#include "platform/PathNames.h"
#include "platform/SafeUnzip.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/DatabaseMutex.h"

namespace fs = std::filesystem;

namespace {

// The first bytes of every PNG file: what an imported icon must begin with.
const std::string kPngHead("\x89PNG\r\n\x1a\n", 8);

using Counts = std::map<std::string, int>;

// Starts from all sixteen counters at 0 and sets the given ones. Comparing whole maps also catches
// a counter that should have stayed at 0, and a misspelt key adds a seventeenth entry that fails
// the comparison.
Counts Expected(std::initializer_list<std::pair<const std::string, int>> changed)
{
    Counts counts;
    for (const char* key :
         {"recInputCount", "recAddCount", "recUpdateCount", "attInputCount", "attAddCount", "attUpdateCount",
          "catInputCount", "catAddCount", "catUpdateCount", "typeInputCount", "typeAddCount", "typeUpdateCount",
          "iconInputCount", "iconAddCount", "iconUpdateCount", "skippedCount"})
        counts[key] = 0;
    for (const auto& [key, value] : changed)
        counts[key] = value;
    return counts;
}

// Value 0 of a record is its description. Deleted records are passed over, and null means that no
// live record has the name. The list keeps ownership of what is returned.
CRecord* FindRecord(CDatabaseObj& db, const std::wstring& description)
{
    for (CBaseItem* item : db.GetRecordList().Items()) {
        auto* record = static_cast<CRecord*>(item);
        if (!record->IsDeleted() && record->GetFieldValue(0).GetText() == description)
            return record;
    }
    return nullptr;
}

// Another process holds the vault's database mutex until the scope ends.
class CMutexHeldElsewhere {
public:
    explicit CMutexHeldElsewhere(const fs::path& vault)
    {
        // The pipe tells the parent when the lock is held. Without that wait, the import under
        // test could reach the mutex before the child does and succeed.
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            // Opens the lock file itself, so the lock belongs to the child's own open file and
            // conflicts with the one the vault takes.
            const int fd = open(CDatabaseMutex::LockFileFor(vault).c_str(), O_RDWR | O_CREAT, 0600);
            flock(fd, LOCK_EX);
            (void)!write(ready[1], "x", 1);
            // Holds the lock until the parent kills the child. Should a signal handler return
            // instead, _exit leaves without running the cleanup copied from the test program.
            pause();
            _exit(0);
        }
        char c;
        (void)!read(ready[0], &c, 1);
        close(ready[0]);
        close(ready[1]);
    }
    ~CMutexHeldElsewhere()
    {
        // The test for a positive number matters: m_child is -1 when there is no child, and
        // kill(-1) would signal every process this user may signal.
        if (m_child > 0) {
            // The system drops the lock when the process ends. Waiting for that end makes sure the
            // lock is free after the scope and leaves no zombie.
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
    }

private:
    pid_t m_child = -1;
};

// A vault with two categories, two types (one with custom icon 1005) and
// three records, one with an attachment and one with its own fields.
class ArchiveImportTest : public ImportTest {
protected:
    void SetUp() override
    {
        // The base goes first, as it sets up what the lines below and the tests build on.
        ImportTest::SetUp();
        prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        // The account the export is made under. A test that changes it after exporting imports as
        // somebody else.
        prefs->SetAccountUuid(L"account-1");
        sharedIcons = CAppPrefMgr::GetInstance()->GetIconsFolder();
        // 8 + 43 = 51 bytes, on purpose no multiple of eight, so that the padding an imported icon
        // ends with can be seen.
        icon = kPngHead + "icon bytes that are not a multiple of eight";
        WriteFile(sharedIcons / "1005.png", icon);

        source = MakeVault("source", false);
        work = AddCategory(*source, L"Work", GenerateUid());
        home = AddCategory(*source, L"Home", GenerateUid());
        logins = AddType(*source, L"Logins", GenerateUid(), 1005);
        cards = AddType(*source, L"Cards", GenerateUid(), 3);
        mail = AddRecord(*source, logins, work, L"Mail");
        EXPECT_TRUE(mail->SetAttachmentName(L"scan.pdf"));
        EXPECT_TRUE(mail->SetAttachmentKey("0123456789abcdefghi"));
        // The file's name is asked from the record after its attachment name and key are set. The
        // contents are plain text, as the import moves them without deciphering them.
        WriteFile(attachments / mail->GetAttachmentFileName(), "enciphered attachment");
        // Values that a replaced record must keep; the overwriting test reads the added time back
        // and sets a view count of its own.
        mail->SetViewCount(7);
        mail->SetAddedTime(1234);
        visa = AddRecord(*source, cards, home, L"Visa");
        visa->SetHasCustomFields(true);
        // The same icon as the Logins type's, so one icon file is referred to twice and the counts
        // can tell references from files.
        visa->SetIconId(1005);
        visa->SetMask(5);
        EXPECT_TRUE(visa->SetCustomLabel(1, L"Card number"));
        // No category at all, so the export and the import also meet a record that names none.
        AddRecord(*source, logins, nullptr, L"Bank");
        ASSERT_TRUE(source->SaveAll());
    }

    void TearDown() override
    {
        // This folder belongs to the preferences, not to the scratch folder, so its files would
        // stay and take icon numbers in the next test.
        for (const auto& entry : fs::directory_iterator(sharedIcons))
            fs::remove(entry.path());
        prefs->SetAccountUuid(L"");
        ImportTest::TearDown();
    }

    // The source vault exported and unpacked as the import command does.
    fs::path ExportAndUnpack()
    {
        fs::path zip = scratch / "export.stwx.zip";
        EXPECT_TRUE(CTwxExporter(source).WriteProtectedArchive(source->GetRecordList(), zip, password));
        // A new folder for each call, because an import that succeeds deletes the one it was
        // given.
        const fs::path folder = scratch / ("unpacked-" + std::to_string(++unpacks));
        std::string error;
        EXPECT_TRUE(SafeUnzip(zip, folder, ImportUnzipLimits(), error)) << error;
        return folder;
    }

    std::shared_ptr<CINIAppPrefs> prefs;
    fs::path sharedIcons;
    std::string icon;
    // Owns the categories, types and records that the raw pointers below refer to, so those are
    // valid while the source vault lives.
    std::shared_ptr<CDatabaseObj> source;
    CCategoryItem* work = nullptr;
    CCategoryItem* home = nullptr;
    CTypeItem* logins = nullptr;
    CTypeItem* cards = nullptr;
    CRecord* mail = nullptr;
    CRecord* visa = nullptr;
    // Letters beyond ASCII, so the export and the import have to turn the password into the same
    // bytes.
    const std::wstring password = L"p\u00E4ssword \u20AC";
    int unpacks = 0;
};

// What an icon's file holds after the import: the plain bytes filled with zeros to the next
// multiple of eight. 51 bytes become (51 + 7) / 8 * 8 = 56, and 56 stay 56.
std::string Padded(std::string bytes)
{
    bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
    return bytes;
}

} // namespace

TEST_F(ArchiveImportTest, IntoAFreshVaultOfAnotherAccount)
{
    // Exported before the account changes in the next line; the other way round the archive would
    // carry account-2 and count as the user's own.
    const fs::path folder = ExportAndUnpack();
    prefs->SetAccountUuid(L"account-2");
    auto target = MakeVault("target", false);
    const ImportFolders folders = Folders("target");
    // The empty password and the wrong one each bring a message and another prompt, and the third
    // is accepted: three prompts and two messages.
    prompt->passwords = {L"", L"wrong", password};
    prompt->overwrite = true; // not offered: another account

    Counts counts;
    std::vector<std::wstring> texts;
    ASSERT_TRUE(CTwxImporter(target, folders).ImportBackupArchive(15, folder, counts, texts, L""));

    // Icon 1005 comes in twice, with the Logins type and as Visa's own, but one file is written:
    // input 2, added 1.
    EXPECT_EQ(counts, Expected({{"recInputCount", 3},
                                {"recAddCount", 3},
                                {"attInputCount", 1},
                                {"attAddCount", 1},
                                {"catInputCount", 2},
                                {"catAddCount", 2},
                                {"typeInputCount", 2},
                                {"typeAddCount", 2},
                                {"iconInputCount", 2},
                                {"iconAddCount", 1}}));
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Mail", L"Visa", L"Bank"}));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{kMsgPasswordMissing, kMsgWrongImportPassword}));
    EXPECT_EQ(prompt->prompts, std::vector<std::wstring>(3, kStwxPasswordPrompt));
    EXPECT_EQ(prompt->sameAccount, std::vector<bool>(3, false));
    EXPECT_FALSE(fs::exists(folder));

    // What the file holds, read back by a new object.
    CDatabaseObj reread(target->GetPath());
    // Loading again shows what was saved, not what the importer left in memory.
    ASSERT_EQ(reread.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(Descriptions(reread), (std::vector<std::wstring>{L"Bank", L"Mail", L"Visa"}));
    CRecord* copy = FindRecord(reread, L"Mail");
    ASSERT_NE(copy, nullptr);
    // Records get new identifiers, while categories and types keep theirs, as nothing in this new
    // vault uses them. The record's links can therefore be compared with the source's.
    EXPECT_NE(copy->GetUid(), mail->GetUid());
    EXPECT_EQ(copy->GetCategoryUid(), work->GetUid());
    EXPECT_EQ(copy->GetTypeUid(), logins->GetUid());
    // Index 9 is the record's tenth value. It gets the day of the import, not what the archive
    // says.
    EXPECT_EQ(copy->GetFieldValue(9).GetText(), Utf8ToWide(kImportDay));
    EXPECT_EQ(copy->GetNotes().GetText(), L"notes of Mail");
    EXPECT_EQ(copy->GetAttachmentName().GetText(), L"scan.pdf");
    // The attachment is stored under the name of the new record's file, with its contents
    // unchanged.
    EXPECT_EQ(Files(folders.files), (std::map<std::string, std::string>{
                                        {WideToUtf8(copy->GetAttachmentFileName()), "enciphered attachment"}}));
    EXPECT_EQ(Files(folders.icons), (std::map<std::string, std::string>{{"1005.png", Padded(icon)}}));
    CRecord* card = FindRecord(reread, L"Visa");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->HasCustomFields());
    // Number 1005 was free in the target's icon folder, so the icon keeps it; compare the import
    // into the exporting vault, where it is taken.
    EXPECT_EQ(card->GetIconId(true), 1005);
    EXPECT_EQ(card->GetFieldLabelBytes(1, true).GetText(), L"Card number");
    // Nothing staged is left beside the vault.
    for (const auto& entry : fs::directory_iterator(folders.staging))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tw-import")) << entry.path();
}

// Both imports draw a new record's DUID against the DUIDs the vault holds,
// kept aside for the whole import. Under the fixed clock each draw follows
// the last one closely, so the vault is given the numbers drawn next.
TEST_F(ArchiveImportTest, ImportedRecordsGetDuidsTheVaultDoesNotHold)
{
    const std::string text = "Tarnwick tWX File -v3.0\r\nF\r\n"
                             "F,3,One,1234,03/06,Alex,,,,,,\"Jan 5, 2026\",18,,,,,,,,,,,Business,\r\n"
                             "F,3,Two,5678,04/07,Sam,,,,,,\"Jan 6, 2026\",18,,,,,,,,,,,Business,\r\n";
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "text");
        const fs::path folder = archive ? ExportAndUnpack() : scratch / "in.twx";
        if (!archive)
            WriteFile(folder, text);
        auto target = MakeVault("target", true);
        std::unordered_set<std::int32_t> scratchDuids;
        // Drawn against an empty set, this gives the number where the importer's own draws will go
        // on from.
        const std::int64_t probe = DrawFreeDUID(scratchDuids);
        std::set<std::int32_t> held;
        // Takes up to twenty numbers that follow, so an importer that does not look at the vault
        // would draw one of them. The sum is made in 64 bits, since probe + 20 may pass INT32_MAX,
        // where the loop then stops.
        for (std::int64_t duid = probe + 1; duid <= std::min<std::int64_t>(probe + 20, INT32_MAX); ++duid) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(std::int32_t(duid));
            record->SetUid(GenerateUid());
            ASSERT_TRUE(record->SetFieldValue(0, L"held"));
            ASSERT_NE(target->AddRecordItem(std::move(record)), nullptr);
            held.insert(std::int32_t(duid));
        }
        ASSERT_TRUE(target->SaveAll());

        if (archive) {
            prompt->passwords = {password};
            Counts counts;
            std::vector<std::wstring> texts;
            ASSERT_TRUE(CTwxImporter(target, Folders("target")).ImportBackupArchive(15, folder, counts, texts, L""));
        } else {
            CRecordList records;
            ASSERT_TRUE(CTwxImporter(target, Folders("target")).ImportTextFile(13, folder, records, L""));
        }
        const std::size_t added = archive ? 3 : 2;
        std::set<std::int32_t> duids;
        for (CBaseItem* item : target->GetRecordList().Items())
            duids.insert(item->GetLocalId());
        // A set drops duplicates, so the sum is reached just when the new numbers differ from the
        // held ones and from each other: with twenty held, the archive's three records make 23.
        EXPECT_EQ(duids.size(), held.size() + added);
        EXPECT_TRUE(std::includes(duids.begin(), duids.end(), held.begin(), held.end()));
        CDatabaseObj reread(target->GetPath());
        ASSERT_EQ(reread.Load(), CDatabaseObj::kLoadOk);
        // Counted once more from the saved file, so a record lost on the way to disk shows as
        // well.
        EXPECT_EQ(reread.GetRecordList().GetCount(), std::int32_t(held.size() + added));
        // The vault object goes before its folder, and the second round starts from a new vault
        // under the same name.
        target.reset();
        fs::remove_all(scratch / "target");
    }
}

TEST_F(ArchiveImportTest, IntoTheExportingVaultWithAndWithoutOverwriting)
{
    // The folders the source vault really uses, so the import meets its own attachments, icons,
    // categories and types.
    const ImportFolders folders{attachments, sharedIcons, scratch / "source"};
    prompt->passwords = {password};
    Counts counts;
    std::vector<std::wstring> texts;
    ASSERT_TRUE(CTwxImporter(source, folders).ImportBackupArchive(15, ExportAndUnpack(), counts, texts, L""));
    // Every record again under new identifiers; the records' own icon is
    // copied once more, as 1001.
    EXPECT_EQ(counts, Expected({{"recInputCount", 3},
                                {"recAddCount", 3},
                                {"attInputCount", 1},
                                {"attAddCount", 1},
                                {"catInputCount", 2},
                                {"catUpdateCount", 2},
                                {"typeInputCount", 2},
                                {"typeUpdateCount", 2},
                                {"iconInputCount", 1},
                                {"iconAddCount", 1}}));
    EXPECT_EQ(prompt->sameAccount, std::vector<bool>{true});
    // Three records and their three copies. Categories and types were matched to the live ones
    // instead, so their number stays at 2.
    EXPECT_EQ(source->GetRecordList().GetCount(), 6);
    EXPECT_EQ(source->GetCategoryList().GetCount(), 2);
    EXPECT_EQ(ReadFile(sharedIcons / "1001.png"), Padded(icon));
    // The original's attachment and the copy's, under different names.
    EXPECT_EQ(Files(attachments).size(), 2u);

    // Overwriting: the three records are replaced in place and keep what the
    // archive does not carry.
    source->GetRecordList().SetSortOrder(0, 0);
    mail->SetViewCount(9);
    // Kept on this computer: a replaced record keeps the mark, and no other
    // record gains it.
    mail->SetLocalOnly(true);
    // Set before the export further down, so the archive carries it too, and it must still be
    // there after the record is replaced.
    ASSERT_TRUE(mail->SetFieldValue(1, L"changed locally"));
    const std::int32_t duid = mail->GetLocalId();
    prompt->passwords = {password};
    // Honoured this time, as the archive comes from the same account; the first test sets it and
    // gets new records all the same.
    prompt->overwrite = true;
    counts.clear();
    texts.clear();
    ASSERT_TRUE(CTwxImporter(source, folders).ImportBackupArchive(15, ExportAndUnpack(), counts, texts, L""));
    // The vault now exports six records, two of them with attachments. Icons come in three times,
    // with the type, Visa and Visa's copy, but they are two files, 1005 and 1001.
    EXPECT_EQ(counts, Expected({{"recInputCount", 6},
                                {"recUpdateCount", 6},
                                {"attInputCount", 2},
                                {"attUpdateCount", 2},
                                {"catInputCount", 2},
                                {"catUpdateCount", 2},
                                {"typeInputCount", 2},
                                {"typeUpdateCount", 2},
                                {"iconInputCount", 3},
                                {"iconUpdateCount", 2}}));
    EXPECT_EQ(source->GetRecordList().GetCount(), 6);
    // Read through the old pointer: replacing in place keeps the object, its local id and its
    // counters.
    EXPECT_EQ(mail->GetLocalId(), duid);
    EXPECT_EQ(mail->GetViewCount(), 9);
    EXPECT_TRUE(mail->IsLocalOnly());
    // Counts the marks over the whole list, since looking at `mail` alone would miss a mark that
    // spread to another record.
    int localOnly = 0;
    for (CBaseItem* item : source->GetRecordList().Items())
        localOnly += item->IsLocalOnly() ? 1 : 0;
    EXPECT_EQ(localOnly, 1);
    EXPECT_EQ(mail->GetAddedTime(), 1234);
    EXPECT_EQ(mail->GetFieldValue(1).GetText(), L"changed locally");
    EXPECT_EQ(mail->GetFieldValue(9).GetText(), Utf8ToWide(kImportDay));
    EXPECT_EQ(Files(attachments).size(), 2u);
}

// A file that cannot be put in place after the save is told, not passed
// over: here a folder stands where the replaced record's attachment goes.
TEST_F(ArchiveImportTest, FilesThatCannotBePutInPlaceAreTold)
{
    const ImportFolders folders{attachments, sharedIcons, scratch / "source"};
    // Exported first, while the attachment is still a file that the export can read.
    const fs::path unpacked = ExportAndUnpack();
    const fs::path target = attachments / mail->GetAttachmentFileName();
    fs::remove(target);
    // Writing a file below the path turns the path into a folder with something in it, which a
    // file cannot replace.
    WriteFile(target / "in the way", "x");
    prompt->passwords = {password};
    prompt->overwrite = true;
    Counts counts;
    std::vector<std::wstring> texts;
    // The import still succeeds, since the vault was saved before the files were put in place. The
    // message's argument is the number of files left out.
    ASSERT_TRUE(CTwxImporter(source, folders).ImportBackupArchive(15, unpacked, counts, texts, L""));
    EXPECT_EQ(counts["attUpdateCount"], 1);
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportFilesNotPlaced});
    EXPECT_EQ(ui->messages[0].args, std::vector<std::wstring>{L"1"});
}

// An icon or attached file that cannot be staged (here no staging folder can
// be made: a file stands where it goes) fails the import whole before the
// save and says which; nothing of the archive reaches the vault.
TEST_F(ArchiveImportTest, AFileThatCannotBeStagedFailsTheImportWhole)
{
    // `icons` picks the file that fails first, and `named` is how the message must call it.
    struct Case {
        bool icons;
        const wchar_t* named;
    };
    for (const Case& c : {Case{true, L"icon 1005"}, Case{false, L"scan.pdf"}}) {
        SCOPED_TRACE(WideToUtf8(c.named));
        const fs::path unpacked = ExportAndUnpack();
        // Without the icon files there is no icon to stage, and an icon that does not decipher
        // does not stop an import, so the attachment is the first to fail.
        if (!c.icons)
            fs::remove_all(unpacked / "Icons");
        const std::string name = c.icons ? "target-icons" : "target-files";
        auto target = MakeVault(name, false);
        ImportFolders folders = Folders(name);
        // An ordinary file stands at this path, so no folder can be made in it.
        folders.staging = scratch / (name + " is no folder");
        WriteFile(folders.staging, "x");
        prompt->passwords = {password};
        ui->messages.clear();
        Counts counts;
        std::vector<std::wstring> texts;
        EXPECT_FALSE(CTwxImporter(target, folders).ImportBackupArchive(15, unpacked, counts, texts, L""));
        ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportFileNotWritten});
        EXPECT_EQ(ui->messages[0].args.at(0), c.named);
        EXPECT_EQ(ui->messages[0].args.at(1), PathToWide(folders.staging));
        // Loaded from disk again: the refusal came before the save, so the file has no records.
        ASSERT_EQ(target->Load(), CDatabaseObj::kLoadOk);
        EXPECT_EQ(target->GetRecordList().GetCount(), 0);
        EXPECT_TRUE(Files(folders.files).empty());
    }
}

// The merge rules, each case on a vault of its own from hand-made item lines.
TEST_F(ImportTest, ArchiveMergeCases)
{
    const std::string key = "abcdefghijklmnopqrstuvwxyz012345";
    const UID a = UidFromHex("1111111111111111"), b = UidFromHex("2222222222222222");
    // One item as the archive's data holds it: a letter for the kind (C category, T type, R
    // record), a comma, the enciphered JSON in Base64 and a line end.
    const auto line = [&](char letter, const std::string& json) {
        return std::string(1, letter) + "," + EncipherToBase64(json, key) + "\r\n";
    };
    const auto category = [&](const UID& uid, const std::string& name) {
        return line('C', R"({"cid":")" + UidToHexString(uid) + R"(","name":")" + name + R"("})");
    };
    const auto type = [&](const UID& uid, const std::string& name, int icon) {
        std::string json = R"({"tid":")" + UidToHexString(uid) + R"(","name":")" + name + R"(","iid":")" +
                           std::to_string(icon) + R"(","m":"0")";
        for (int i = 1; i <= 10; ++i)
            json += ",\"l" + std::to_string(i) + "\":\"F" + std::to_string(i) + "\"";
        return line('T', json + "}");
    };
    // A record of category `cid`, type `tid`; `extra` adds or replaces members.
    const auto record = [&](const std::string& name, const UID& cid, const UID& tid, const std::string& extra = "") {
        // The record identifier is the same in every line made here, which the last case relies
        // on. `extra` goes at the end, so for a repeated member such as hasAttach the later value
        // has to win.
        std::string json = R"({"rid":"00000000000000AA","cid":")" + UidToHexString(cid) + R"(","tid":")" +
                           UidToHexString(tid) + R"(","notes":"","fav":"0","isCustom":"0","hasAttach":"0")";
        for (int i = 1; i <= 10; ++i)
            json += ",\"f" + std::to_string(i) + "\":\"" + (i == 1 ? name : i == 10 ? "March 3, 1999" : "") + "\"";
        return line('R', json + extra + "}");
    };
    const std::string customIcon =
        R"(,"isCustom":"1","customType":{"iid":"1001","m":"3","l1":"a","l2":"b","l3":"c","l4":"d","l5":"e",)"
        R"("l6":"f","l7":"g","l8":"h","l9":"i","l10":""})";

    // `prepare` may be empty and fills the vault first. `items` then gives the lines to merge, and
    // `check` looks at the vault, the folders and the counters afterwards. `overwrite` comes last
    // so that a case can leave it out.
    struct Case {
        const char* name;
        std::function<void(CDatabaseObj&, const ImportFolders&)> prepare;
        std::function<std::string()> items;
        std::function<void(CDatabaseObj&, const ImportFolders&, const Counts&)> check;
        bool overwrite = false;
    };
    const std::vector<Case> cases = {
        {"Work joins the live category work",
         [&](CDatabaseObj& db, const ImportFolders&) { AddCategory(db, L"work", b); },
         [&] { return category(a, "Work") + record("r", a, UID{}); },
         [&](CDatabaseObj& db, const ImportFolders&, const Counts& counts) {
             EXPECT_EQ(db.GetCategoryList().GetCount(), 1);
             // The names differ in case alone, so the record that pointed to identifier a is moved
             // to the live category b, and no category is counted as added or updated.
             EXPECT_EQ(FindRecord(db, L"r")->GetCategoryUid(), b);
             EXPECT_EQ(counts.at("catAddCount") + counts.at("catUpdateCount"), 0);
         }},
        {"an identifier used for another name gets a new one",
         [&](CDatabaseObj& db, const ImportFolders&) { AddCategory(db, L"Alpha", a); },
         [&] { return category(a, "Beta") + record("r", a, UID{}); },
         [&](CDatabaseObj& db, const ImportFolders&, const Counts& counts) {
             EXPECT_EQ(counts.at("catAddCount"), 1);
             CCategoryItem* beta = db.GetCategoryList().FindByName(L"Beta");
             ASSERT_NE(beta, nullptr);
             // Identifier a stays with Alpha. Beta is added under a new one, and the record must
             // follow it there instead of landing in Alpha.
             EXPECT_NE(beta->GetUid(), a);
             EXPECT_EQ(FindRecord(db, L"r")->GetCategoryUid(), beta->GetUid());
         }},
        {"a deleted built-in category comes back",
         [&](CDatabaseObj& db, const ImportFolders&) {
             ASSERT_TRUE(db.AddDefaultItems());
             // Found by the identifier made from number 51 and marked as deleted, so the category
             // is still in the list for the import to revive.
             db.GetCategoryList().FindByUID(MakeUidFromNumber(51))->SetDeleted(true);
         },
         [&] { return category(MakeUidFromNumber(51), "Renamed") + record("r", MakeUidFromNumber(51), UID{}); },
         [&](CDatabaseObj& db, const ImportFolders&, const Counts& counts) {
             CCategoryItem* builtIn = db.GetCategoryList().FindByUID(MakeUidFromNumber(51));
             ASSERT_NE(builtIn, nullptr);
             EXPECT_FALSE(builtIn->IsDeleted());
             EXPECT_NE(builtIn->GetName().GetText(), L"Renamed"); // name only when overwriting
             EXPECT_EQ(counts.at("catUpdateCount"), 1);
             EXPECT_EQ(FindRecord(db, L"r")->GetCategoryUid(), MakeUidFromNumber(51));
         }},
        {"custom icon 1001 becomes 1003, deciphered once for all",
         [&](CDatabaseObj&, const ImportFolders& folders) {
             // Takes numbers 1001 and 1002, so the archive's own 1001 has to move to 1003, and the
             // type and both records must follow.
             WriteFile(folders.icons / "1001.png", "one");
             WriteFile(folders.icons / "1002.png", "two");
         },
         [&] {
             return type(a, "Iconic", 1001) + record("r1", UID{}, a, customIcon) + record("r2", UID{}, a, customIcon);
         },
         [&](CDatabaseObj& db, const ImportFolders& folders, const Counts& counts) {
             EXPECT_EQ(db.GetTypesList().FindByUID(a)->GetIconId(), 1003);
             EXPECT_EQ(FindRecord(db, L"r1")->GetIconId(true), 1003);
             EXPECT_EQ(FindRecord(db, L"r2")->GetIconId(true), 1003);
             EXPECT_EQ(Files(folders.icons).size(), 3u);
             EXPECT_EQ(ReadFile(folders.icons / "1003.png"), Padded(kPngHead + "icon 1001"));
             // Three references, from the type, r1 and r2, but one new file beside the two already
             // there.
             EXPECT_EQ(counts.at("iconInputCount"), 3);
             EXPECT_EQ(counts.at("iconAddCount"), 1);
         }},
        {"an icon that does not decipher is not counted as brought in", nullptr,
         [&] { return type(a, "No icon file", 1009); },
         [&](CDatabaseObj& db, const ImportFolders& folders, const Counts& counts) {
             // The archive has no file for 1009, so the type arrives without an icon (-1) and the
             // import goes on.
             EXPECT_EQ(db.GetTypesList().FindByUID(a)->GetIconId(), -1);
             EXPECT_TRUE(Files(folders.icons).empty());
             EXPECT_EQ(counts.at("iconInputCount"), 1);
             EXPECT_EQ(counts.at("iconAddCount"), 0);
         }},
        {"value 10 is the day of the import", nullptr, [&] { return record("r", UID{}, UID{}); },
         [&](CDatabaseObj& db, const ImportFolders&, const Counts&) {
             EXPECT_EQ(FindRecord(db, L"r")->GetFieldValue(9).GetText(), Utf8ToWide(kImportDay));
             EXPECT_EQ(FindRecord(db, L"r")->GetTypeUid(), UID{});
         }},
        {"damaged lines are skipped and counted", nullptr,
         [&] {
             return line('R', "not json") + line('R', R"({"rid":"1"})") + line('C', "[1,2]") +
                    record("kept", UID{}, UID{});
         },
         [&](CDatabaseObj& db, const ImportFolders&, const Counts& counts) {
             EXPECT_EQ(Descriptions(db), std::vector<std::wstring>{L"kept"});
             // The two bad records and the bad category are skipped. The record input still counts
             // bad lines: two damaged and one good make 3, of which one is added.
             EXPECT_EQ(counts.at("skippedCount"), 3);
             EXPECT_EQ(counts.at("recInputCount"), 3);
             EXPECT_EQ(counts.at("recAddCount"), 1);
         }},
        {"attachment ids that leave the folder or name no file bring nothing", nullptr,
         [&] {
             const auto attach = [](const std::string& id) {
                 // The attachment members that replace the record's hasAttach of 0. The three ids
                 // tried are a path that climbs out of the folder, one with no file behind it, and
                 // 1f, whose file the loop below writes.
                 return R"(,"hasAttach":"1","attach":{"n":"x.txt","k":"0123456789abcdefghi","aid":")" + id + "\"}";
             };
             return record("escape", UID{}, UID{}, attach("../../x")) + record("missing", UID{}, UID{}, attach("ab")) +
                    record("good", UID{}, UID{}, attach("1f"));
         },
         [&](CDatabaseObj& db, const ImportFolders& folders, const Counts& counts) {
             EXPECT_FALSE(FindRecord(db, L"escape")->HasAttachment());
             EXPECT_FALSE(FindRecord(db, L"missing")->HasAttachment());
             CRecord* good = FindRecord(db, L"good");
             ASSERT_TRUE(good->HasAttachment());
             EXPECT_EQ(Files(folders.files),
                       (std::map<std::string, std::string>{{WideToUtf8(good->GetAttachmentFileName()), "file 1f"}}));
             // Three attachments were announced and one brought in. The two records without theirs
             // are still imported.
             EXPECT_EQ(counts.at("attInputCount"), 3);
             EXPECT_EQ(counts.at("attAddCount"), 1);
         }},
        {"overwriting, two lines of one identifier give one record", nullptr,
         [&] { return record("first", UID{}, UID{}) + record("second", UID{}, UID{}); },
         [&](CDatabaseObj& db, const ImportFolders&, const Counts& counts) {
             // Both lines carry the same record identifier: the first is added, and the second
             // finds it and replaces it.
             EXPECT_EQ(Descriptions(db), std::vector<std::wstring>{L"second"});
             EXPECT_EQ(counts.at("recAddCount"), 1);
             EXPECT_EQ(counts.at("recUpdateCount"), 1);
         },
         true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string name = "case-" + std::to_string(i);
        auto db = MakeVault(name, false);
        const ImportFolders folders = Folders(name);
        if (cases[i].prepare)
            cases[i].prepare(*db, folders);
        const fs::path unpacked = scratch / (name + "-unpacked");
        // Written for all cases alike; the one good attachment id refers to this file.
        WriteFile(unpacked / "Files" / "1f.tfa", "file 1f");
        WriteFile(scratch / "outside" / "x.tfa", "outside");
        WriteFile(scratch / "plain-1001", kPngHead + "icon 1001");
        fs::create_directories(unpacked / "Icons");
        // The icon is enciphered with the archive's key and under its number, into a file without
        // an extension, which is the form the merge looks for.
        CAttachmentCipher cipher(key, "1001", unpacked);
        ASSERT_TRUE(cipher.EncryptToBase64File(scratch / "plain-1001", unpacked / "Icons" / "1001"));
        // Taken before the merge and compared after it, to show that no attachment id reached
        // files beside the archive.
        const auto outside = Files(scratch / "outside");

        Counts counts;
        std::vector<std::wstring> texts;
        ASSERT_TRUE(CTwxImporter(db, folders)
                        .ImportArchiveData(cases[i].items(), unpacked, key, cases[i].overwrite, counts, texts));
        cases[i].check(*db, folders, counts);
        // A merge reports all sixteen counters, those at 0 included, and removes the unpacked
        // folder when it is done.
        EXPECT_EQ(counts.size(), 16u);
        EXPECT_FALSE(fs::exists(unpacked));
        EXPECT_EQ(Files(scratch / "outside"), outside);
    }
}

// Items nested beyond the bound (a million objects or arrays deep: no walk
// of them may recurse), icons beyond the bound, icons that are no PNG image
// and item lines none of which can be read stop the merge before the vault
// changes, with the reason.
TEST_F(ImportTest, ArchiveItemsAndIconsBeyondTheBoundsAreRefused)
{
    const std::string key = "abcdefghijklmnopqrstuvwxyz012345";
    const auto record = [&](const std::string& name, const std::string& extra = "") {
        std::string json = R"({"rid":"00000000000000AA","cid":"0000000000000000","tid":"0000000000000000",)"
                           R"("notes":"","fav":"0","isCustom":"0","hasAttach":"0")";
        // All ten values are written, the last nine of them empty, so a record is complete and
        // just the part under test can cause a refusal.
        for (int i = 1; i <= 10; ++i)
            json += ",\"f" + std::to_string(i) + "\":\"" + (i == 1 ? name : "") + "\"";
        return "R," + EncipherToBase64(json + extra + "}", key) + "\r\n";
    };
    const std::string customIcon =
        R"(,"isCustom":"1","customType":{"iid":"1001","m":"3","l1":"a","l2":"b","l3":"c","l4":"d","l5":"e",)"
        R"("l6":"f","l7":"g","l8":"h","l9":"i","l10":""})";
    // `args` are the texts put into the message, so a case checks the numbers and names the user
    // is told and not just which message comes.
    struct Case {
        const char* name;
        std::string items;
        std::string icon; // the plain bytes of icon 1001
        int message;
        std::vector<std::wstring> args;
    };
    // Deep enough that a walk calling itself once per level would run out of stack.
    constexpr std::size_t kDeep = 1000000;
    std::string objects;
    for (std::size_t i = 0; i < kDeep; ++i)
        objects += R"({"a":)";
    objects += std::string(kDeep, '}');
    // Brackets inside a text are no nesting.
    const std::string quoted = R"(,"x":"[[[[[[[[[[{{{{{{{{{{ \"[[[[[[[[[[")";
    // For nesting, the argument counts the records refused, 1 and then 2. For damaged lines it is
    // 2 both with a thousand bad lines and with a single one, so it is no count of them. The icon
    // beyond the bound has the eight bytes of the PNG head on top of kMaxImportedIconBytes, so its
    // beginning is in order and its size is the reason.
    const std::vector<Case> cases = {
        {"objects a million deep",
         record("ok") + record("deep", R"(,"x":)" + objects),
         kPngHead + "icon",
         kMsgImportNestedTooDeeply,
         {L"1"}},
        {"arrays a million deep, in two records",
         record("ok") + record("deep", R"(,"x":)" + std::string(kDeep, '[') + std::string(kDeep, ']')) +
             record("deeper", R"(,"x":)" + std::string(kDeep, '[') + std::string(kDeep, ']')),
         kPngHead + "icon",
         kMsgImportNestedTooDeeply,
         {L"2"}},
        {"brackets in a text, then an icon that is no PNG image",
         record("ok", quoted) + record("own", customIcon),
         "GIF89a not a png",
         kMsgImportIconRefused,
         {L"1001", L"1,048,576"}},
        {"an icon that is no PNG image",
         record("ok") + record("own", customIcon),
         "GIF89a not a png",
         kMsgImportIconRefused,
         {L"1001", L"1,048,576"}},
        {"an icon beyond the bound",
         record("own", customIcon),
         kPngHead + std::string(kMaxImportedIconBytes, 'i'),
         kMsgImportIconRefused,
         {L"1001", L"1,048,576"}},
        {"only lines of an unknown letter",
         [&] {
             std::string lines;
             for (int i = 0; i < 1000; ++i)
                 lines += "X," + EncipherToBase64("{}", key) + "\r\n";
             return lines;
         }(),
         kPngHead + "icon",
         kMsgImportDamagedLine,
         {L"2"}},
        {"only records that are no object",
         "R," + EncipherToBase64("[1]", key) + "\r\n",
         kPngHead + "icon",
         kMsgImportDamagedLine,
         {L"2"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string name = "case-" + std::to_string(i);
        auto db = MakeVault(name, false);
        const ImportFolders folders = Folders(name);
        // The vault's bytes before the merge; the comparison below shows that a refusal does not
        // even save the file again.
        const std::string before = ReadFile(db->GetPath());
        const fs::path unpacked = scratch / (name + "-unpacked");
        WriteFile(scratch / "plain-1001", cases[i].icon);
        fs::create_directories(unpacked / "Icons");
        CAttachmentCipher cipher(key, "1001", unpacked);
        ASSERT_TRUE(cipher.EncryptToBase64File(scratch / "plain-1001", unpacked / "Icons" / "1001"));
        ui->messages.clear();
        Counts counts;
        std::vector<std::wstring> texts;
        EXPECT_FALSE(CTwxImporter(db, folders).ImportArchiveData(cases[i].items, unpacked, key, false, counts, texts));
        // Exactly one message is allowed, so the first reason found must end the merge.
        ASSERT_EQ(ui->MessageIds(), std::vector<int>{cases[i].message});
        EXPECT_EQ(ui->messages[0].args, cases[i].args);
        EXPECT_EQ(db->GetRecordList().GetCount(), 0);
        EXPECT_EQ(ReadFile(db->GetPath()), before);
        EXPECT_TRUE(Files(folders.icons).empty());
    }
}

TEST_F(ImportTest, AnArchiveWithoutItemLinesChangesNothing)
{
    auto db = MakeVault("empty", false);
    const fs::path unpacked = scratch / "unpacked";
    WriteFile(unpacked / "data.stwx", "x");
    const std::string before = ReadFile(db->GetPath());
    Counts counts;
    std::vector<std::wstring> texts;
    ASSERT_TRUE(CTwxImporter(db, Folders("empty")).ImportArchiveData("", unpacked, "key", false, counts, texts));
    // Not even the zeros are filled in, unlike after a merge, and the unpacked folder stays: with
    // no lines the call succeeds before it starts on anything.
    EXPECT_TRUE(counts.empty());
    EXPECT_TRUE(fs::exists(unpacked));
    EXPECT_EQ(ReadFile(db->GetPath()), before);
}

// A save that cannot take the database mutex, and a cancelled password:
// the file stays byte for byte, and no attachment or icon arrives.
TEST_F(ArchiveImportTest, AFailedOrCancelledImportLeavesTheVaultAsItWas)
{
    auto target = MakeVault("target", true);
    const ImportFolders folders = Folders("target");
    const std::string before = ReadFile(target->GetPath());
    Counts counts;
    std::vector<std::wstring> texts;

    // No value stands for a prompt that was cancelled, as opposed to an empty password, which is
    // asked for again.
    prompt->passwords = {std::nullopt};
    EXPECT_FALSE(CTwxImporter(target, folders).ImportBackupArchive(15, ExportAndUnpack(), counts, texts, L""));

    // Cancelled in the progress window, after reading and while merging.
    for (const int cancelAt : {2, 3}) {
        // Reset for each round, because the cancel is tied to the number of the progress call: the
        // second comes after reading, the third during the merge.
        ui->cancellableProgressCalls = 0;
        ui->cancelProgressAt = cancelAt;
        prompt->passwords = {password};
        EXPECT_FALSE(CTwxImporter(target, folders).ImportBackupArchive(15, ExportAndUnpack(), counts, texts, L""));
        // The cancelled call must be the last one, so the importer stops at once instead of
        // working on.
        EXPECT_EQ(ui->cancellableProgressCalls, cancelAt);
    }
    // Switched off again, or the next import would end by a cancel and not at the mutex.
    ui->cancelProgressAt = 0;

    {
        CMutexHeldElsewhere held(target->GetPath());
        // A short wait, so the save gives up after a tenth of a second while the other process
        // holds the lock.
        target->SetMutexTimeout(std::chrono::milliseconds(100));
        prompt->passwords = {password};
        EXPECT_FALSE(CTwxImporter(target, folders).ImportBackupArchive(15, ExportAndUnpack(), counts, texts, L""));
    }
    // One check for all the failed runs above: they share the target, so whatever one of them left
    // behind would show here.
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(ReadFile(target->GetPath()), before);
    EXPECT_TRUE(Files(folders.files).empty());
    EXPECT_TRUE(Files(folders.icons).empty());
    for (const auto& entry : fs::directory_iterator(folders.staging))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tw-import")) << entry.path();
}

TEST_F(ImportTest, ArchivesThatAreNotOnesAreRefused)
{
    auto db = MakeVault("vault", false);
    const std::string before = ReadFile(db->GetPath());
    const std::vector<std::pair<std::string, int>> cases = {
        {"", kMsgImportFileUnreadable},                                  // no data file
        {"Tarnwick tWX File -v3.0\r\nF\r\n", kMsgUnsupportedStwxFormat}, // not an archive's data file
    };
    for (const auto& [data, message] : cases) {
        const fs::path folder = scratch / "unpacked";
        // Emptied for each case, so a data file from the case before cannot be read in its place.
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (!data.empty())
            WriteFile(folder / "data.stwx", data);
        ui->messages.clear();
        Counts counts;
        std::vector<std::wstring> texts;
        EXPECT_FALSE(CTwxImporter(db, Folders("vault")).ImportBackupArchive(15, folder, counts, texts, L""));
        EXPECT_EQ(ui->MessageIds(), std::vector<int>{message});
    }
    // Both are refused before a password is asked for.
    EXPECT_TRUE(prompt->prompts.empty());
    EXPECT_EQ(ReadFile(db->GetPath()), before);
}

// Zips made by python's zipfile: too many entries, a deflate bomb that says
// it holds less than it does. The import's caps refuse them and nothing is
// left behind.
TEST_F(ImportTest, HostileImportZipsAreRefusedWhole)
{
    // Entries for no record, beside the 12,000 for icons and folders.
    const CScopedImportCaps caps(0, 256ull << 20);
    // many.zip has 12,001 empty entries, one over the allowance. bomb.zip unpacks to 64 MiB, but
    // the size in its local header and in its directory entry is overwritten with 1 MiB, so the
    // two agree with each other and not with the data.
    const std::string script = "import struct,zipfile,sys\n"
                               "with zipfile.ZipFile(sys.argv[1]+'/many.zip','w') as z:\n"
                               "    [z.writestr('Files/%d.tfa'%i, b'') for i in range(12001)]\n"
                               "p=sys.argv[1]+'/bomb.zip'\n"
                               "with zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED) as z:\n"
                               "    z.writestr('data.stwx', b'\\0'*(64<<20))\n"
                               "d=bytearray(open(p,'rb').read())\n"
                               "for s,a in ((b'PK\\3\\4',22),(b'PK\\1\\2',24)):\n"
                               "    k=d.index(s)+a; d[k:k+4]=struct.pack('<I',1<<20)\n"
                               "open(p,'wb').write(d)\n";
    WriteFile(scratch / "make.py", script);
    // Needs python3 at this path. A script that fails ends the test here, since a missing zip
    // would be refused too and prove nothing.
    ASSERT_EQ(
        std::system(
            ("/usr/bin/python3 '" + (scratch / "make.py").string() + "' '" + scratch.Path().string() + "'").c_str()),
        0);
    for (const char* zip : {"many.zip", "bomb.zip"}) {
        SCOPED_TRACE(zip);
        const fs::path into = scratch / "unpacked";
        std::string error;
        EXPECT_FALSE(SafeUnzip(scratch / zip, into, ImportUnzipLimits(), error));
        EXPECT_FALSE(error.empty());
        // The refused folder is removed whole, which also lets both zips use the same one.
        EXPECT_FALSE(fs::exists(into));
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(scratch.Path()))
        left.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order, so the names are sorted before the comparison. What
    // remains is the script, its two zips and the attachments folder, with no partly unpacked file
    // among them.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"attachments", "bomb.zip", "make.py", "many.zip"}));
}
