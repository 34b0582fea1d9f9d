/*
 * Drives the export and import commands from the file dialog to the vault on disk, with scripted
 * doubles for the dialogs, the exchange and the cloud. An export leaves its mail to a worker. An
 * import first plans the file and unpacks an archive into the temporary folder, then runs the
 * importer on a worker that reports through hooks. A test therefore has to wait for the worker,
 * through Told or the registry, before it reads results. The import fixture makes a vault for each
 * test and compares its live records, often again after a reload.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "app/ExchangeCommands.h"
#include "app/ExportCommand.h"
#include "controls/WorkerRegistry.h"
#include "exchange/Exchange.h"
#include "exchange/ImportLimits.h"
#include "exchange/TextFields.h"
#include "exchange/OfflineExchange.h"
#include "exchange/ProtectedArchive.h"
#include "exchange/TwxExporter.h"
#include "fixture/FixtureVault.h"
#include "items/Blowfish.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/FileOps.h"
#include "platform/MessageIds.h"
#include "platform/PathNames.h"
#include "platform/ProgramSettings.h"
#include "platform/SafeUnzip.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "utility/AppUtility.h"
#include "support/FakeCloudClient.h"
#include "support/FakeServices.h"
#include "support/FileText.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Answers each file dialog with the next queued path. An empty queue acts as a cancelled dialog
// and leaves the caller's path untouched. The question is recorded before it is answered, so
// cancelled dialogs appear in asked as well.
class CScriptedChooser final : public IFileChooser {
public:
    struct Asked {
        bool open;
        std::wstring title;
        std::wstring filter;
        fs::path initialFolder;
    };
    bool ChooseFile(bool open, const std::wstring& title, const std::wstring& filter, fs::path& path,
                    const fs::path& initialFolder) override
    {
        asked.push_back({open, title, filter, initialFolder});
        if (answers.empty())
            return false;
        path = answers.front();
        answers.pop_front();
        return true;
    }
    std::deque<fs::path> answers;
    std::vector<Asked> asked;
};

// The name makes a protected archive; the bytes decide whether a file is
// unpacked, so a text export named ".zip" reads as the text it is.
TEST(ExchangeCommandsTest, TheNameDecidesTheKindAndTheBytesTheUnpacking)
{
    struct Case {
        const char* path;
        int kind;
        bool zipBytes;
        int plannedKind;
        bool unpack;
        const wchar_t* folder;
    };
    // The folder name is set only for files that are unpacked, and is the file name without its
    // last extension: Backup.stwx.zip gives Backup.stwx. A name ending in .stwx.zip plans kind 15
    // even if kind 1 was chosen, and even if the bytes are no zip, as in the last row, where only
    // the unpacking is dropped.
    const std::vector<Case> cases = {
        {"/d/Backup.stwx.zip", 13, true, 15, true, L"Backup.stwx"},
        {"/d/Backup.STWX.ZIP", 13, true, 13, true, L"Backup.STWX"}, // the names are case-sensitive
        {"/d/.stwx.zip", 13, true, 13, true, L".stwx"},             // not longer than the suffix
        {"/d/y.zip", 13, true, 13, true, L"y"},
        {"/d/Backup-2024-01-01.twx.zip", 13, true, 13, true, L"Backup-2024-01-01.twx"},
        {"/d/Plain.twx.zip", 13, false, 13, false, L""},
        {"/d/Renamed.twx", 13, true, 13, true, L"Renamed"},
        {"/d/plain.twx", 13, false, 13, false, L""},
        {"/d/list.csv", 1, false, 1, false, L""},
        {"/d/x.stwx.zip", 1, true, 15, true, L"x.stwx"},
        {"/d/x.stwx.zip", 13, false, 15, false, L""},
    };
    for (const Case& c : cases) {
        const ImportPlan plan = PlanImport(c.path, c.kind, c.zipBytes);
        EXPECT_EQ(plan.kind, c.plannedKind) << c.path;
        EXPECT_EQ(plan.unpack, c.unpack) << c.path;
        EXPECT_EQ(plan.folderName, c.folder) << c.path;
    }
    // An entry named data.twx is chosen even in a subfolder and behind a.twx in the list. Without
    // one, the result is built from the archive's name: y.zip and y.twx.zip both give y.twx. That
    // path comes back even if no entry has the name, so the caller still has to find out whether
    // the file is there.
    EXPECT_EQ(ImportFileInFolder("/f", L"y.zip", {"a.twx", "sub/data.twx", "notes.txt"}), "/f/sub/data.twx");
    EXPECT_EQ(ImportFileInFolder("/f", L"y.zip", {"notes.txt"}), "/f/y.twx");
    EXPECT_EQ(ImportFileInFolder("/f", L"y.twx.zip", {}), "/f/y.twx");
}

class ExportRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { CAppPrefMgr::GetInstance()->GetPrefs()->SetAccountEmail(L"robin@example.org"); }
    // The upload worker uses the scripted cloud client. Google Test runs TearDown before it
    // destroys the fixture, so the wait keeps those members alive until the worker has ended.
    void TearDown() override { GetWorkerRegistry().Wait(WorkerKind::MailUpload); }

    CScopedRecordingUI ui;
    CScopedFakeExchange exchange;
    CScopedFakeCloudClient cloud;
    CScriptedChooser chooser;
    CRecordList records;
};

TEST_F(ExportRecordsTest, ArchivesAreOfferedForMailAndYesHandsTheCloudTheFiveTexts)
{
    // Both exports draw from the same queues in order. The first takes Ok and then No to the mail
    // question, the second Ok and then Yes, so two archives lead to a single upload.
    chooser.answers = {"/out/Vault.stwx.zip", "/out/Vault.stwx.zip"};
    ScriptedReply password;
    password.reply = "archive pass";
    exchange->script.Script("AskExportPassword", password);
    exchange->script.Script("AskExportPassword", password);
    ui->answers = {UIAnswer::Ok, UIAnswer::No, UIAnswer::Ok, UIAnswer::Yes};

    EXPECT_TRUE(ExportRecords(5, records, chooser));
    EXPECT_TRUE(ExportRecords(5, records, chooser));
    // The upload runs on its own worker; reading the recorded calls before it has ended could miss
    // the call.
    GetWorkerRegistry().Wait(WorkerKind::MailUpload);

    ASSERT_EQ(chooser.asked.size(), 2u);
    EXPECT_FALSE(chooser.asked[0].open);
    EXPECT_EQ(chooser.asked[0].title, kExportTwxTitle);
    EXPECT_EQ(chooser.asked[0].filter, kExportTwxFilter);
    ASSERT_EQ(ui->messages.size(), 4u);
    // Each export shows two messages, so index 1 is the mail question of the first export, and
    // index 0 is the message before it that was answered with Ok.
    EXPECT_EQ(ui->messages[1].args.at(0), L"Do you want to email this file to robin@example.org?");
    EXPECT_EQ(ui->messages[1].buttons, UIButtons::YesNo);
    const auto calls = cloud->script.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "MailUpload");
    EXPECT_EQ(calls[0].args, (std::vector<std::wstring>{kMailSender, L"robin@example.org", L"/out/Vault.stwx.zip",
                                                        L"Tarnwick backup file", L"Tarnwick backup file"}));
}

TEST_F(ExportRecordsTest, TextExportsAreVersion3Or4ByTheBoxAndNeverOfferedForMail)
{
    // The flag plays the box in the password dialog: without it the file is written as kind 4,
    // with it as kind 5. The third reply, with code 0, acts as a cancelled dialog. The replies are
    // used in the order they are scripted.
    ScriptedReply withFiles;
    withFiles.flag = true;
    exchange->script.Script("AskExportPassword", ScriptedReply());
    exchange->script.Script("AskExportPassword", withFiles);
    exchange->script.Script("AskExportPassword", ReplyWithCode(0));
    // Four paths serve five exports, so the last one finds the queue empty. The upper-case suffix
    // of the first path does not make a protected archive: that file is expected among the text
    // exports.
    chooser.answers = {"/out/Vault.STWX.ZIP", "/out/Vault.twx", "/out/Vault.twx", "/out/list.csv"};

    EXPECT_TRUE(ExportRecords(5, records, chooser));
    EXPECT_TRUE(ExportRecords(5, records, chooser));
    EXPECT_FALSE(ExportRecords(5, records, chooser)); // the password dialog cancelled
    EXPECT_TRUE(ExportRecords(1, records, chooser));
    EXPECT_FALSE(ExportRecords(1, records, chooser)); // the file dialog cancelled

    std::vector<std::vector<std::wstring>> writes;
    // Password questions are recorded in the same script, so the writes are picked out by their
    // operation before they are compared.
    for (const auto& call : exchange->script.Calls())
        if (call.operation == "WriteTextExport")
            writes.push_back(call.args);
    EXPECT_EQ(writes, (std::vector<std::vector<std::wstring>>{{L"4", L"/out/Vault.STWX.ZIP", L"key"},
                                                              {L"5", L"/out/Vault.twx", L"key"},
                                                              {L"1", L"/out/list.csv", L"no key"}}));
    // Index 3 is the CSV dialog because the third export had already asked for its file when its
    // password was cancelled: the file dialog comes before the password.
    EXPECT_EQ(chooser.asked[3].title, kExportCsvTitle);
    EXPECT_EQ(chooser.asked[3].filter, kExportCsvFilter);
    // One message for each export that was written, and none for the two that were cancelled.
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{19, 19, 19}));
    EXPECT_EQ(cloud->script.Count("MailUpload"), 0);
}

// An importer that changes the vault as a real one does, then answers as
// told; it may wait for the test to let it go.
class CVaultImporter final : public IExchange {
public:
    // Fail returns false and saves nothing. Empty saves a record but does not name it in the
    // result list. OneRecord saves a record and names it. Throw leaves the importer by an
    // exception.
    enum class Outcome { Fail, Empty, OneRecord, Throw };
    Outcome outcome = Outcome::Fail;
    // A test sets this before it starts the import; once the worker runs, it is cleared through
    // Release, because the worker reads it under m_mutex.
    bool hold = false;
    std::vector<fs::path> paths;
    int summaries = 0;

    // Clears the hold and wakes the worker that waits in ImportTextFile. Without the notification
    // the worker could sleep on, and every later wait for the import worker with it. Calling it
    // when nothing is held does no harm.
    void Release()
    {
        std::lock_guard lock(m_mutex);
        hold = false;
        m_changed.notify_all();
    }
    // Returns as soon as a path is recorded, or false after 20 seconds, so that an import that
    // does not start fails the test instead of hanging it. A test that runs the importer more than
    // once has to empty paths in between, or this returns at once for the older call.
    bool WaitUntilCalled()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return !paths.empty(); });
    }

    bool WriteTextExport(const CRecordList&, TextExportKind, fs::path&, const CBlowfish*) override { return false; }
    bool WriteProtectedArchive(const CRecordList&, fs::path&, std::wstring_view) override { return false; }
    bool ImportTextFile(int, const fs::path& path, CRecordList& records, const std::wstring&,
                        const UnpackImportRest& rest) override
    {
        {
            // The path is recorded and announced before the worker blocks on the hold, and the
            // wait gives the mutex back so that the test can get in. The block ends before the
            // vault is touched, so this mutex is not held together with the database lock.
            std::unique_lock lock(m_mutex);
            Unpacked(path.parent_path(), rest);
            paths.push_back(path);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !hold; });
        }
        if (outcome == Outcome::Throw)
            throw std::runtime_error("importer fault");
        // A failing importer saves nothing: its merge goes into a copy.
        if (outcome == Outcome::Fail)
            return false;
        const auto db = GetCurrentDatabase();
        const auto lock = db->Lock();
        // The new record is a copy of the first one without its local id and uid, so that the
        // insert does not carry the identity of the original. This needs a vault with at least one
        // record.
        auto record = std::make_unique<CRecord>(*db->GetRecordList().GetRecordAt(0));
        record->SetLocalId(0);
        record->SetUid({});
        (void)record->SetFieldValue(0, L"Imported");
        // Taken before the insert, which is handed the unique_ptr itself and may leave it empty.
        CRecord* raw = record.get();
        if (!db->InsertRecord(record))
            return false;
        if (outcome == Outcome::OneRecord)
            records.AddItem(raw);
        return true;
    }
    // Lists the unpacked files like the text import but then always reports failure. It looks at
    // neither outcome nor hold, so a test cannot pause an import here.
    bool ImportBackupArchive(int, const fs::path& folder, std::map<std::string, int>&, std::vector<std::wstring>&,
                             const std::wstring&, const UnpackImportRest& rest) override
    {
        std::lock_guard lock(m_mutex);
        Unpacked(folder, rest);
        paths.push_back(folder);
        m_changed.notify_all();
        return false;
    }
    bool ImportSampleData() override { return false; }
    std::optional<ExportPasswordChoice> AskExportPassword(UIWindowId, bool) override { return std::nullopt; }
    bool ConfirmDuplicates(UIWindowId, const std::vector<const CRecord*>&) override { return false; }
    void ShowImportSummary(UIWindowId, const std::map<std::string, int>&, const std::vector<std::wstring>&) override
    {
        ++summaries;
    }

    // The files beside the import file when the importer was called, and in
    // the folder of the rest once it asked for it, as "before:" and "rest:"
    // names.
    std::vector<std::string> unpacked;

private:
    // Lists the files beside the import file first and asks for the rest only afterwards, so the
    // two tags show what was on disk at each moment. Without a rest function it stops after the
    // first list; an empty answer is noted as "rest refused". Both callers hold m_mutex.
    void Unpacked(const fs::path& folder, const UnpackImportRest& rest)
    {
        // The iterator reports errors through the error code, so a folder that does not exist,
        // such as the made-up /in, gives an empty list and no exception. Names are relative to the
        // root with forward slashes, as in "rest:Files/1.tfa".
        const auto list = [this](const fs::path& root, const std::string& tag) {
            std::error_code error;
            for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
                if (it->is_regular_file())
                    unpacked.push_back(tag + fs::relative(it->path(), root).generic_string());
        };
        list(folder, "before:");
        if (!rest)
            return;
        if (const std::optional<fs::path> more = rest({}))
            list(*more, "rest:");
        else
            unpacked.push_back("rest refused");
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The descriptions of the live records, as the file holds them.
std::vector<std::wstring> LiveDescriptions()
{
    // Reads the list held in memory, under the database lock. A test that wants to know what was
    // saved calls Load first. The names are sorted, so comparisons do not depend on the order of
    // the records.
    const auto db = GetCurrentDatabase();
    const auto lock = db->Lock();
    std::vector<std::wstring> names;
    for (std::int32_t i = 0; i < db->GetRecordList().GetCount(); ++i)
        if (const CRecord* record = db->GetRecordList().GetRecordAt(i); !record->IsDeleted())
            names.push_back(record->GetFieldDisplayText(0, false));
    std::sort(names.begin(), names.end());
    return names;
}

// The entries are names separated by semicolons, and "|link" after a name makes it a symbolic
// link: "data.twx;link.twx|link" gives one file and one link. Other entries contain "data of " and
// their name. The names are written unchecked, which is what allows "../x". Paths and entries
// stand in single quotes on the command line, so they must not contain one.
void MakeZip(const fs::path& zip, const std::string& entries)
{
    // Python's zipfile writes what our own writer refuses to.
    const std::string script = "import zipfile,sys\n"
                               "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                               "for e in sys.argv[2].split(';'):\n"
                               "  n,_,k=e.partition('|')\n"
                               "  i=zipfile.ZipInfo(n)\n"
                               "  if k=='link':\n"
                               "    i.create_system=3; i.external_attr=0o120777<<16\n"
                               "  z.writestr(i,'target' if k=='link' else 'data of '+n)\n"
                               "z.close()\n";
    const fs::path py = zip.parent_path() / "make_zip.py";
    std::ofstream(py) << script;
    const std::string command = Python3() + " '" + py.string() + "' '" + zip.string() + "' '" + entries + "'";
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class ImportRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        InstallExchange(importer);
        // The hooks only note that they were called, so the tests can compare which steps an
        // import takes and in what order.
        hooks.setBusy = [this](bool busy) { Tell(busy ? "busy" : "idle"); };
        hooks.refresh = [this] { Tell("refresh"); };
        hooks.sendChanges = [this] { Tell("send"); };
        hooks.deleteDuplicates = [this] { Tell("duplicates"); };
        // The baseline for the comparisons, taken after the vault is made and before any import;
        // it is not refreshed later.
        before = LiveDescriptions();
    }
    // The order matters. A test that stopped at a failed ASSERT may have left the importer held,
    // and the wait for the worker would then not end, so Release comes first. The exchange and the
    // database are taken away only once the worker no longer uses them.
    void TearDown() override
    {
        importer->Release();
        GetWorkerRegistry().Wait(WorkerKind::Import);
        InstallExchange(nullptr);
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }
    // Locked because the hooks can be called from the import worker while the test's own thread
    // uses the list.
    void Tell(const std::string& what)
    {
        std::lock_guard lock(m_toldMutex);
        told.push_back(what);
    }
    // Waits for the import worker before it copies the list, so the steps are complete. Some tests
    // call it for the wait alone and drop the result. A held importer has to be released first, or
    // the wait does not end.
    std::vector<std::string> Told()
    {
        GetWorkerRegistry().Wait(WorkerKind::Import);
        std::lock_guard lock(m_toldMutex);
        return told;
    }
    static fs::path TempFolder() { return CAppPrefMgr::GetInstance()->GetTempFolder(); }
    // What an import left in the program's temporary folder, by name.
    static std::vector<std::string> LeftInTempFolder()
    {
        // The iterator returns folders as well as files, so even an empty folder left behind makes
        // the list differ from the empty one the tests expect.
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(TempFolder()))
            left.push_back(fs::relative(entry.path(), TempFolder()).string());
        return left;
    }

    CScopedRecordingUI ui;
    std::shared_ptr<CVaultImporter> importer = std::make_shared<CVaultImporter>();
    CScriptedChooser chooser;
    CScratchFolder scratch;
    ExchangeFrameHooks hooks;
    std::vector<std::wstring> before;
    std::vector<std::string> told;

private:
    std::mutex m_toldMutex;
};

TEST_F(ImportRecordsTest, ATextImportShowsTheSummaryLooksForDuplicatesAndSends)
{
    importer->outcome = CVaultImporter::Outcome::OneRecord;
    // Nothing needs to exist at this path: the scripted importer records it without opening it.
    chooser.answers = {"/in/records.twx"};
    EXPECT_TRUE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    // The search for duplicates is told only here, where the import named a record; the failed and
    // empty imports in the next test go straight to "send".
    EXPECT_EQ(Told(), (std::vector<std::string>{"busy", "duplicates", "send", "refresh", "idle"}));
    EXPECT_EQ(importer->summaries, 1);
    EXPECT_EQ(importer->paths, (std::vector<fs::path>{"/in/records.twx"}));
    EXPECT_EQ(chooser.asked.at(0).title, kImportTwxTitle);
    EXPECT_TRUE(chooser.asked.at(0).open);
    EXPECT_EQ(LiveDescriptions().size(), before.size() + 1);
}

// A failed import leaves the vault as it was; one that saved but names no
// record keeps its save: no copy from before it is put back over what
// another writer may have committed since. The sync put off while it ran
// follows it whatever its end.
TEST_F(ImportRecordsTest, AFailedOrEmptyImportLeavesTheVaultAsItsImporterSavedIt)
{
    // Fail has to run first: the record that Empty saves stays in the vault, while the baseline is
    // not taken again. The caller sees the same steps for both, and only the reloaded records tell
    // them apart.
    for (const auto outcome : {CVaultImporter::Outcome::Fail, CVaultImporter::Outcome::Empty}) {
        importer->outcome = outcome;
        chooser.answers = {"/in/records.csv"};
        told.clear();
        EXPECT_TRUE(ImportRecords(kImportCsvKind, false, chooser, hooks));
        EXPECT_EQ(Told(), (std::vector<std::string>{"busy", "send", "refresh", "idle"}));
        auto expected = before;
        if (outcome == CVaultImporter::Outcome::Empty) {
            expected.push_back(L"Imported");
            std::sort(expected.begin(), expected.end());
        }
        // Reads the file again, so the comparison is with what was saved and not with what happens
        // to be in memory.
        ASSERT_EQ(GetCurrentDatabase()->Load(), CDatabaseObj::kLoadOk);
        EXPECT_EQ(LiveDescriptions(), expected);
    }
    EXPECT_EQ(importer->summaries, 0);
}

// A receive commits while an import waits for its person; the import then
// fails. The receive's record stays: the copy from before the import is not
// put back over it.
TEST_F(ImportRecordsTest, AFailedImportKeepsWhatAReceiveCommittedMeanwhile)
{
    importer->outcome = CVaultImporter::Outcome::Fail;
    // Set before the import starts; otherwise the worker could pass its wait and fail before the
    // record below is inserted.
    importer->hold = true;
    chooser.answers = {"/in/records.csv"};
    ASSERT_TRUE(ImportRecords(kImportCsvKind, false, chooser, hooks));
    ASSERT_TRUE(importer->WaitUntilCalled());
    {
        // Plays the receive with an insert of its own. The database lock is given back at the end
        // of this block, before the importer is let go.
        const auto db = GetCurrentDatabase();
        const auto lock = db->Lock();
        auto record = std::make_unique<CRecord>(*db->GetRecordList().GetRecordAt(0));
        record->SetLocalId(0);
        record->SetUid({});
        ASSERT_TRUE(record->SetFieldValue(0, L"Received meanwhile"));
        ASSERT_TRUE(db->InsertRecord(record));
    }
    importer->Release();
    EXPECT_EQ(Told(), (std::vector<std::string>{"busy", "send", "refresh", "idle"}));
    ASSERT_EQ(GetCurrentDatabase()->Load(), CDatabaseObj::kLoadOk);
    auto expected = before;
    expected.push_back(L"Received meanwhile");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(LiveDescriptions(), expected);
}

TEST_F(ImportRecordsTest, ARestoreWhosePasswordIsCancelledLeavesEveryRecordLive)
{
    CScopedFakeExchange cancelled; // every import fails, as a cancelled prompt does
    cancelled->script.SetDefault(ReplyWithCode(0));
    // A restore opens its file dialog in the backup folder, which the recorded initial folder
    // confirms below.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetBackupFolderSetting(PathToWide(scratch.Path()));
    chooser.answers = {"/in/Backup-2024-01-01.twx"};
    EXPECT_TRUE(ImportRecords(kImportTwxKind, true, chooser, hooks));
    (void)Told();
    EXPECT_EQ(chooser.asked.at(0).initialFolder, scratch.Path());
    EXPECT_EQ(cancelled->script.Calls().at(0).args.at(2), kTwxImportPrompt);
    // Compared twice: first the records in memory as the import left them, then the same after a
    // reload from the file.
    EXPECT_EQ(LiveDescriptions(), before);
    ASSERT_EQ(GetCurrentDatabase()->Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(LiveDescriptions(), before);
    // The preferences are one instance for the whole process, so the setting must not keep
    // pointing at this test's scratch folder.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetBackupFolderSetting(L"");
}

// While a restore runs the file holds no mark of it (its marks are made in
// the copy it saves whole); an importer's fault leaves the vault as it was
// and frees the window.
TEST_F(ImportRecordsTest, ARestoreMarksNothingInTheFileWhileItRuns)
{
    const fs::path marker = FileRestoreMarkerPath(*GetCurrentDatabase());
    // Throw runs first because it leaves the vault equal to the baseline, which the second round
    // compares with again before its importer is released.
    for (const auto outcome : {CVaultImporter::Outcome::Throw, CVaultImporter::Outcome::OneRecord}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        importer->outcome = outcome;
        importer->hold = true;
        told.clear();
        chooser.answers = {"/in/Backup.twx"};
        ASSERT_TRUE(ImportRecords(kImportTwxKind, true, chooser, hooks));
        ASSERT_TRUE(importer->WaitUntilCalled());
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_EQ(LiveDescriptions(), before);
        {
            // A second database object loads the file while the importer is held. The current
            // object could only show its own list in memory, not what the file holds at that
            // moment.
            CDatabaseObj file(GetCurrentDatabase()->GetPath());
            ASSERT_EQ(file.Load(), CDatabaseObj::kLoadOk);
            std::vector<std::wstring> live;
            for (std::int32_t i = 0; i < file.GetRecordList().GetCount(); ++i)
                if (const CRecord* record = file.GetRecordList().GetRecordAt(i); !record->IsDeleted())
                    live.push_back(record->GetFieldDisplayText(0, false));
            std::sort(live.begin(), live.end());
            EXPECT_EQ(live, before);
        }
        importer->Release();
        const auto steps = Told();
        // A path left from this round would let WaitUntilCalled return at once in the next one,
        // before its importer was reached. The worker has ended by now, so the list can be changed
        // without the mutex.
        importer->paths.clear();
        EXPECT_EQ(steps.back(), "idle");
        EXPECT_FALSE(fs::exists(marker));
        ASSERT_EQ(GetCurrentDatabase()->Load(), CDatabaseObj::kLoadOk);
        if (outcome == CVaultImporter::Outcome::Throw)
            EXPECT_EQ(LiveDescriptions(), before);
        else
            EXPECT_NE(std::find(steps.begin(), steps.end(), "send"), steps.end());
    }
}

// A restore cut off by the end of the program left the file with every
// record marked deleted: the next start puts the copy from before it back.
TEST_F(ImportRecordsTest, ARestoreCutOffIsUndoneAtTheNextStart)
{
    const auto db = GetCurrentDatabase();
    EXPECT_TRUE(RecoverUnfinishedFileRestore(*db)); // nothing to recover
    // Rebuilds the state of an interrupted restore in its order: the backup copy is made while the
    // records are still live, then the marker is written, and only then are the records marked
    // deleted. An empty file is enough as a marker, and WriteFileAtomically returns 0 on success.
    ASSERT_TRUE(db->MakeBackupCopy());
    ASSERT_TRUE(WriteFileAtomically(FileRestoreMarkerPath(*db), {}, 0600) == 0);
    ASSERT_TRUE(db->MarkAllDeleted());
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    ASSERT_TRUE(LiveDescriptions().empty());

    EXPECT_TRUE(RecoverUnfinishedFileRestore(*db));
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(LiveDescriptions(), before);
    // The marker has to go with the recovery, since it is what stands for an unfinished restore.
    EXPECT_FALSE(fs::exists(FileRestoreMarkerPath(*db)));
}

TEST_F(ImportRecordsTest, AnImportOrRestoreWhileOneRunsIsRefusedBeforeAnyChange)
{
    importer->hold = true;
    chooser.answers = {"/in/first.twx", "/in/second.twx", "/in/third.twx"};
    ASSERT_TRUE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    ASSERT_TRUE(importer->WaitUntilCalled());
    EXPECT_FALSE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    EXPECT_FALSE(ImportRecords(kImportTwxKind, true, chooser, hooks));
    // Three paths were queued but only one dialog was shown, so the refusal comes before the user
    // is asked for a file.
    EXPECT_EQ(chooser.asked.size(), 1u);
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages[0].args.at(0), kImportBusyText);
    // The restore marked nothing deleted.
    {
        const auto db = GetCurrentDatabase();
        const auto lock = db->Lock();
        EXPECT_FALSE(db->GetRecordList().GetRecordAt(0)->IsDeleted());
    }
    importer->Release();
    (void)Told();
    EXPECT_EQ(LiveDescriptions(), before);
}

TEST_F(ImportRecordsTest, ArchivesUnpackIntoAPrivateFolderThatGoesAfterwards)
{
    const fs::path withEntry = scratch / "y.zip";
    const fs::path namedEntry = scratch / "z" / "y.twx.zip";
    fs::create_directories(namedEntry.parent_path());
    MakeZip(withEntry, "readme.txt;data.twx");
    MakeZip(namedEntry, "readme.txt;y.twx");
    chooser.answers = {withEntry, namedEntry, scratch / "missing.stwx.zip"};

    EXPECT_TRUE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    (void)Told();
    // The second import may start only because Told has waited for the first worker; while one
    // runs, another is refused.
    EXPECT_TRUE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    (void)Told();
    ASSERT_EQ(importer->paths.size(), 2u);
    EXPECT_EQ(importer->paths[0].filename(), "data.twx");
    EXPECT_EQ(importer->paths[0].parent_path().filename(), "y");
    EXPECT_EQ(importer->paths[1].filename(), "y.twx"); // no ".twx" entry but the archive's own name
    // The import file lies at temporary folder / a folder of this import / the archive's name /
    // the file, so three steps up from it lead back to the temporary folder.
    EXPECT_TRUE(importer->paths[0].parent_path().parent_path().parent_path() == TempFolder());
    // Only the text until the importer asks for the rest, which holds no
    // second copy of it.
    EXPECT_EQ(importer->unpacked,
              (std::vector<std::string>{"before:data.twx", "rest:readme.txt", "before:y.twx", "rest:readme.txt"}));
    EXPECT_EQ(LeftInTempFolder(), std::vector<std::string>{});

    // A missing archive unpacks nothing and changes nothing.
    EXPECT_FALSE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{43}));
    EXPECT_EQ(importer->paths.size(), 2u);
    EXPECT_EQ(LiveDescriptions(), before);
}

// Each archive that is not unpacked, or lacks the file its import reads,
// says why, and the importer never runs; a text export under a ".zip" name
// reads as text.
TEST_F(ImportRecordsTest, ArchivesThatAreNotUnpackedSayWhy)
{
    std::ofstream(scratch / "text.stwx.zip", std::ios::binary) << "Tarnwick sTWX File -v1.0,a,b,c\r\n";
    MakeZip(scratch / "damaged.zip", "data.twx");
    {
        // The entry's bytes no longer match its CRC.
        std::string bytes = ReadWholeFile(scratch / "damaged.zip");
        // zipfile stores entries uncompressed unless told otherwise, so the text can be found in
        // the archive. Changing one letter in place keeps every length and offset, and only the
        // checksum fails.
        const std::size_t data = bytes.find("data of data.twx");
        ASSERT_NE(data, std::string::npos);
        bytes[data] = 'D';
        std::ofstream(scratch / "damaged.zip", std::ios::binary) << bytes;
    }
    // An archive entry for every record an import takes and 12,000 more.
    ProgramSettings fewRecords = *GetProgramSettings();
    const ProgramSettings saved = fewRecords;
    // With the record cap at 0 the limit is 12,000 entries, so the 12,001 written below are one
    // too many and the archive stays small. The settings are global and are put back after the
    // cases.
    fewRecords.importRecordCap = 0;
    SetProgramSettings(fewRecords);
    const std::string many = "import zipfile,sys\n"
                             "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                             "    [z.writestr('Files/%d.tfa'%i, b'') for i in range(12001)]\n";
    std::ofstream(scratch / "many.py") << many;
    ASSERT_EQ(std::system((Python3() + " '" + (scratch / "many.py").string() + "' '" +
                           (scratch / "many.stwx.zip").string() + "'")
                              .c_str()),
              0);
    // Each of the four archives is intact but lacks the file its name calls for. The two called
    // renamed hold data.stwx under a name that does not end in .stwx.zip, and they get a message
    // of their own instead of the one about a missing data file.
    MakeZip(scratch / "no-text.zip", "readme.txt");
    MakeZip(scratch / "no-data.stwx.zip", "Files/1.tfa");
    MakeZip(scratch / "renamed.twx", "Files/1.tfa;data.stwx");
    MakeZip(scratch / "renamed.twx.zip", "data.stwx");
    struct Case {
        fs::path zip;
        int message;
        std::vector<std::wstring> args;
    };
    const std::vector<Case> cases = {
        {scratch / "text.stwx.zip", kMsgImportNotZip, {}},
        {scratch / "damaged.zip", kMsgImportDamagedZip, {}},
        {scratch / "many.stwx.zip",
         0,
         {L"The import file many.stwx.zip was not imported: the archive holds more than "}},
        {scratch / "no-text.zip", kMsgImportNoDataFile, {L"no-text.twx"}},
        {scratch / "no-data.stwx.zip", kMsgImportNoDataFile, {L"data.stwx"}},
        {scratch / "renamed.twx", kMsgImportRenamedArchive, {L"renamed.twx"}},
        {scratch / "renamed.twx.zip", kMsgImportRenamedArchive, {L"renamed.twx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip.filename().string());
        // The ids are compared as a whole list, so messages of the case before must be gone.
        ui->messages.clear();
        chooser.answers = {c.zip};
        EXPECT_FALSE(ImportRecords(kImportTwxKind, false, chooser, hooks));
        ASSERT_EQ(ui->MessageIds(), std::vector<int>{c.message});
        if (c.message == 0) // a text of its own, which begins so
            EXPECT_TRUE(ui->messages[0].args.at(0).starts_with(c.args.at(0))) << WideToUtf8(ui->messages[0].args.at(0));
        else
            EXPECT_EQ(ui->messages[0].args, c.args);
    }
    SetProgramSettings(saved);
    EXPECT_TRUE(importer->paths.empty());
    EXPECT_EQ(LeftInTempFolder(), std::vector<std::string>{});

    std::ofstream(scratch / "Plain.twx.zip", std::ios::binary) << "Tarnwick tWX File -v3.0\r\nF\r\n";
    chooser.answers = {scratch / "Plain.twx.zip"};
    EXPECT_TRUE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    (void)Told();
    // The importer gets the chosen path itself and not a copy in the temporary folder, because
    // nothing was unpacked.
    EXPECT_EQ(importer->paths, std::vector<fs::path>{scratch / "Plain.twx.zip"});
}

// A protected archive of the vault with two more record lines nested a
// million levels deep, objects in one, arrays in the other: the real import,
// on its worker, refuses the file with its message, leaves the vault as it
// was and nothing in the temporary folder.
TEST_F(ImportRecordsTest, ADeeplyNestedArchiveIsRefusedOnTheImportThreadAndLeavesNothing)
{
    const std::wstring password = L"archive pass";
    fs::path exported = scratch / "plain.stwx.zip";
    const auto db = GetCurrentDatabase();
    // Starts from an archive made by the real exporter, so that the header, the key and the other
    // record lines are ones the import can read.
    ASSERT_TRUE(CTwxExporter(db).WriteProtectedArchive(db->GetRecordList(), exported, password));
    const fs::path staging = scratch / "nested.stwx";
    std::string error;
    ASSERT_TRUE(SafeUnzip(exported, staging, ImportUnzipLimits(), error)) << error;
    std::string data = ReadWholeFile(staging / kArchiveDataName);
    const auto header = SplitArchiveHeader(data.substr(0, data.find("\r\n")));
    // The second header field holds the content key, enciphered with the password. The added lines
    // are enciphered with that same key, so they decipher like the exported ones and the import
    // gets as far as their nesting.
    const std::string key = DecipherFromBase64(header[1], CBlowfish(ArchivePasswordBytes(password)));
    // At this depth a parser that called itself once per level would run out of stack on the
    // worker thread.
    constexpr std::size_t kDeep = 1000000;
    std::string objects;
    // A depth of 2 would give {"a":{"a":1}}: the loop writes the openings, the next line the
    // innermost value and as many closing braces.
    for (std::size_t i = 0; i < kDeep; ++i)
        objects += R"({"a":)";
    objects += "1" + std::string(kDeep, '}');
    for (const std::string& nested : {objects, std::string(kDeep, '[') + std::string(kDeep, ']')})
        data += "R," + EncipherToBase64(R"({"rid":"00000000000000AA","x":)" + nested + "}", key) + "\r\n";
    std::ofstream(staging / kArchiveDataName, std::ios::binary) << data;
    ASSERT_TRUE(CAppUtility::GetInstance().CreateExportZip(staging, scratch / "nested.stwx.zip"));
    fs::remove_all(staging);

    // From here the offline exchange with its real import replaces the scripted importer that
    // SetUp installed.
    InstallExchange(std::make_shared<COfflineExchange>());
    ui->passwords = {password};
    chooser.answers = {scratch / "nested.stwx.zip"};
    ASSERT_TRUE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    EXPECT_EQ(Told(), (std::vector<std::string>{"busy", "send", "refresh", "idle"}));
    // The archive is of this account: "Overwrite same records?" comes first.
    ASSERT_EQ(ui->MessageIds(), (std::vector<int>{0, kMsgImportNestedTooDeeply}));
    EXPECT_EQ(ui->messages[0].args.at(0), kOverwriteSameRecordsQuestion);
    EXPECT_EQ(ui->messages[1].args, std::vector<std::wstring>{L"2"});
    EXPECT_EQ(LeftInTempFolder(), std::vector<std::string>{});
    EXPECT_EQ(LiveDescriptions(), before);
    ASSERT_EQ(GetCurrentDatabase()->Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(LiveDescriptions(), before);
}

// An archive whose attachments declare more than the data folder's disk has
// free (its data file first, then 64 MiB of zeros stored as they are)
// is refused with its own message, naming the room asked and free, before
// anything is written; a folder with room unpacks the data file, and the
// attachments only when the importer asks for them after the password.
TEST_F(ImportRecordsTest, AnArchiveBeyondTheFreeSpaceIsRefusedBeforeAnythingIsWritten)
{
    const std::string bomb = "import zipfile,sys\n"
                             "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                             "    z.writestr('data.stwx', b'Tarnwick sTWX File -v1.0,k,c,a\\r\\n')\n"
                             "    z.writestr('Files/1.tfa', bytes(64<<20), zipfile.ZIP_STORED)\n";
    std::ofstream(scratch / "bomb.py") << bomb;
    const fs::path zip = scratch / "bomb.stwx.zip";
    ASSERT_EQ(std::system((Python3() + " '" + (scratch / "bomb.py").string() + "' '" + zip.string() + "'").c_str()), 0);
    std::vector<fs::path> asked;
    // 32 MiB is 33,554,432 bytes, too little for the attachment of 67,108,864. The query captures
    // this variable by reference, so raising it to 128 MiB further down changes the answer without
    // installing the query again.
    std::uint64_t free = 32 << 20;
    SetFreeSpaceQuery([&](const fs::path& folder) -> std::optional<std::uint64_t> {
        asked.push_back(folder);
        return free;
    });
    chooser.answers = {zip, zip};
    EXPECT_FALSE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportNoRoom});
    const fs::path data = CAppPrefMgr::GetInstance()->GetDataFolder();
    // Its whole blocks and its name in its folder, and the room the vault
    // takes for the records of the data file.
    std::error_code sized;
    // The expected figure is put together with the program's own helpers, since the growth depends
    // on the current size of the vault file. Of the 67,108,891 bytes, 67,108,864 are the
    // attachment's 64 MiB and 27 come on top.
    const std::uint64_t dataRoom = RoomForEntry("data.stwx", 33, false, 4096);
    const std::uint64_t growth = VaultGrowthRoom(dataRoom, fs::file_size(GetCurrentDatabase()->GetPath(), sized));
    EXPECT_EQ(ui->messages[0].args, (std::vector<std::wstring>{PathToWide(data), kImportRestAndRecordsShownText,
                                                               GroupedNumber(67'108'891 + growth), L"33,554,432"}));
    // At least one query has to name a folder directly inside the data folder, which shows that
    // its disk was measured and not just that of the temporary folder.
    EXPECT_TRUE(
        std::any_of(asked.begin(), asked.end(), [&](const fs::path& folder) { return folder.parent_path() == data; }));
    EXPECT_TRUE(importer->paths.empty());
    EXPECT_EQ(LeftInTempFolder(), std::vector<std::string>{});

    free = 128 << 20;
    EXPECT_TRUE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    (void)Told();
    // The query is global and refers to local variables of this test, so it has to be removed
    // before they go out of scope.
    SetFreeSpaceQuery(nullptr);
    EXPECT_EQ(importer->unpacked, (std::vector<std::string>{"before:data.stwx", "rest:Files/1.tfa"}));
    EXPECT_EQ(LeftInTempFolder(), std::vector<std::string>{});
}

// An archive whose attached files do not fit the data folder's disk is
// refused whole before the password is asked, naming them: nothing of it is
// imported and nothing of it is left on either disk.
TEST_F(ImportRecordsTest, AnArchiveWhoseFilesDoNotFitTheDataFolderIsRefusedWhole)
{
    fs::path exported = scratch / "vault.stwx.zip";
    const auto db = GetCurrentDatabase();
    ASSERT_TRUE(CTwxExporter(db).WriteProtectedArchive(db->GetRecordList(), exported, L"archive pass"));
    const fs::path data = CAppPrefMgr::GetInstance()->GetDataFolder();
    // Lists files and folders below the data folder with relative names, sorted so that the lists
    // from before and after the import can be compared directly.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(data))
            names.push_back(fs::relative(entry.path(), data).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> dataBefore = listing();
    SetFreeSpaceQuery([&](const fs::path& folder) -> std::optional<std::uint64_t> {
        // Only folders directly inside the data folder report 1,000 free bytes; any other gets no
        // figure. The refusal therefore has to come from the data folder's side.
        return folder.parent_path() == data ? std::optional<std::uint64_t>(1000) : std::nullopt;
    });
    InstallExchange(std::make_shared<COfflineExchange>());
    ui->passwords = {L"archive pass"};
    chooser.answers = {exported};
    EXPECT_FALSE(ImportRecords(kImportTwxKind, false, chooser, hooks));
    SetFreeSpaceQuery(nullptr);
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgImportNoRoom});
    const std::vector<std::wstring>& args = ui->messages[0].args;
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], PathToWide(data));
    EXPECT_EQ(args[1], kImportRestAndRecordsShownText);
    EXPECT_EQ(args[3], L"1,000");
    EXPECT_EQ(ui->passwords.size(), 1u) << "refused before the password";
    EXPECT_EQ(LeftInTempFolder(), std::vector<std::string>{});
    EXPECT_EQ(listing(), dataBefore);
    EXPECT_EQ(LiveDescriptions(), before);
}

TEST_F(ImportRecordsTest, EntriesThatLeaveTheFolderRefuseTheWholeArchive)
{
    const fs::path outside = scratch / "outside";
    // Three ways out of the folder: a parent path, an absolute path and a symbolic link. Each
    // archive also holds data.twx, so it cannot be refused for lacking its import file.
    const std::vector<std::string> archives = {"data.twx;../x", "data.twx;" + outside.string(),
                                               "data.twx;link.twx|link"};
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const fs::path zip = scratch / ("bad" + std::to_string(i) + ".zip");
        MakeZip(zip, archives[i]);
        chooser.answers = {zip};
        EXPECT_FALSE(ImportRecords(kImportTwxKind, false, chooser, hooks)) << archives[i];
    }
    // The parentheses build three copies of the one id, one for each archive; braces would make a
    // list of two different numbers.
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>(3, kMsgImportUnsafeEntry)));
    EXPECT_EQ(ui->messages[0].args,
              std::vector<std::wstring>{L"entry \"../x\" has a name that points outside the folder"});
    EXPECT_TRUE(importer->paths.empty());
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(TempFolder() / "x"));
    EXPECT_EQ(LeftInTempFolder(), std::vector<std::string>{});
    EXPECT_EQ(LiveDescriptions(), before);
}

} // namespace
