/*
 * Exports record lists under names that lead to a protected archive, a text export or a CSV, and
 * checks what is asked, written and told. A scripted exchange stands in for the password dialog
 * and the writers: replies are queued per operation before the export runs, and the recorded calls
 * show what the command passed on. The recording UI keeps message ids and arguments. Tests on real
 * records make a fixture vault, lower the record cap in the global settings, put it back and
 * release the database.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/ExportCommand.h"
#include "controls/StringTable.h"
#include "exchange/Exchange.h"
#include "exchange/TwxExporter.h"
#include "fixture/FixtureVault.h"
#include "items/AttachmentCipher.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/MessageIds.h"
#include "platform/PathNames.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeServices.h"
#include "support/FileText.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

TEST(ExportCommand, OnlyExactArchiveNamesAreArchives)
{
    // The ending must be exactly ".stwx.zip" in lower case, with at least one character before it
    // in the last path component. So "x.stwx.zip" passes, the bare ".stwx.zip" does not, and a
    // folder called "old.stwx.zip" does not make an archive of the "Export.twx" inside it.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"/home/a/Export.stwx.zip", true}, {"x.stwx.zip", true},           {".stwx.zip", false},
        {"Export.STWX.ZIP", false},        {"Export.stwx.zip.twx", false}, {"old.stwx.zip/Export.twx", false},
        {"Export.twx.zip", false},
    };
    for (const auto& [path, archive] : cases)
        EXPECT_EQ(IsProtectedArchivePath(path), archive) << path;
}

TEST(ExportCommand, AsksThePasswordWritesAndTellsTheOutcome)
{
    CScopedRecordingUI ui;
    CScopedFakeExchange exchange;
    CRecordList records;
    ScriptedReply first, second;
    first.reply = "first";
    second.reply = "second";
    ScriptedReply failed;
    failed.code = 0;
    // Three answers for three exports: two passwords, then code 0, which the command takes as a
    // cancelled dialog. On the write below, code 0 means a failed write instead.
    for (const ScriptedReply& reply : {first, second, ReplyWithCode(0)})
        exchange->script.Script("AskExportPassword", reply);
    exchange->script.Script("WriteProtectedArchive", ScriptedReply());
    exchange->script.Script("WriteProtectedArchive", failed);

    std::filesystem::path path = "/tmp/a.stwx.zip";
    EXPECT_TRUE(ExportProtectedArchive(records, path));
    EXPECT_FALSE(ExportProtectedArchive(records, path));
    EXPECT_FALSE(ExportProtectedArchive(records, path)); // cancelled: nothing written, nothing said

    // 19 tells the success of the first export and 18 the failed write of the second; the
    // cancelled third adds no id.
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{19, 18}));
    EXPECT_TRUE(ui->passwordPrompts.empty());
    const auto calls = exchange->script.Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].args, std::vector<std::wstring>{L"archive"});
    EXPECT_EQ(calls[1].args, (std::vector<std::wstring>{L"/tmp/a.stwx.zip", L"first"}));
    EXPECT_EQ(calls[3].args, (std::vector<std::wstring>{L"/tmp/a.stwx.zip", L"second"}));
    EXPECT_EQ(calls[4].operation, "AskExportPassword");
}

TEST(ExportCommand, OtherNamesGetTheTextExportOfTheDialogsChoice)
{
    CScopedRecordingUI ui;
    CScopedFakeExchange exchange;
    CRecordList records;
    // The flag of the dialog's reply picks the format number handed to the writer: set gives 5,
    // unset gives 4.
    ScriptedReply withFiles;
    withFiles.reply = "pw";
    withFiles.flag = true;
    ScriptedReply plain;
    plain.reply = "pw";
    ScriptedReply cancelled;
    cancelled.code = 0;
    for (const ScriptedReply& reply : {withFiles, plain, cancelled})
        exchange->script.Script("AskExportPassword", reply);

    std::filesystem::path path = "/tmp/Export.twx";
    EXPECT_TRUE(ExportRecordsToFile(records, path));
    EXPECT_TRUE(ExportRecordsToFile(records, path));
    EXPECT_FALSE(ExportRecordsToFile(records, path));
    EXPECT_EQ(exchange->script.Operations(),
              (std::vector<std::string>{"AskExportPassword", "WriteTextExport", "AskExportPassword", "WriteTextExport",
                                        "AskExportPassword"}));
    const auto calls = exchange->script.Calls();
    EXPECT_EQ(calls[0].args, std::vector<std::wstring>{L"text"});
    EXPECT_EQ(calls[1].args, (std::vector<std::wstring>{L"5", L"/tmp/Export.twx", L"key"}));
    EXPECT_EQ(calls[3].args, (std::vector<std::wstring>{L"4", L"/tmp/Export.twx", L"key"}));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{19, 19}));
    EXPECT_TRUE(ui->passwordPrompts.empty());

    // An archive name asks in the dialog's archive mode instead.
    path = "/tmp/Export.stwx.zip";
    exchange->script.Script("AskExportPassword", ReplyWithCode(0));
    EXPECT_FALSE(ExportRecordsToFile(records, path));
    EXPECT_EQ(exchange->script.Calls().back().args, std::vector<std::wstring>{L"archive"});
}

// The writer adds or drops ".zip"; the file dialog asked about the chosen name
// only. An existing file under the name really written is asked about, and
// the success names the file written.
TEST(ExportCommand, AsksBeforeReplacingTheFileReallyWrittenAndNamesIt)
{
    CScopedRecordingUI ui;
    CScopedFakeExchange exchange;
    CScratchFolder scratch;
    CRecordList records;
    // Only these three exist, so "keep.twx.zip", "keep.csv.zip" and "kept.twx" are free names as
    // chosen, and a question can only come from the name the writer derives from them.
    for (const char* name : {"keep.twx", "keep.csv", "kept.twx.zip"})
        std::ofstream(scratch / name) << "older export";
    ScriptedReply v3, v4;
    v3.reply = v4.reply = "pw";
    v4.flag = true;
    struct Case {
        const char* chosen;
        bool csv;
        ScriptedReply choice;
        bool asks;
        UIAnswer answer;
        const char* written; // as the success names it; empty: nothing written
    };
    // Format 4 drops ".zip": "keep.twx.zip" would land on the existing "keep.twx", so the command
    // asks. Format 5 adds it: "kept.twx" would land on "kept.twx.zip". The CSV rows show that
    // ".ZIP" in capitals is treated like ".zip".
    const std::vector<Case> cases = {
        {"keep.twx.zip", false, v3, true, UIAnswer::No, ""},
        {"keep.twx.zip", false, v3, true, UIAnswer::Yes, "keep.twx.zip"},
        {"keep.csv.zip", true, {}, true, UIAnswer::No, ""},
        {"keep.csv.ZIP", true, {}, true, UIAnswer::Yes, "keep.csv.ZIP"},
        {"kept.twx", false, v4, true, UIAnswer::No, ""},
        {"kept.twx.zip", false, v4, false, UIAnswer::Yes, "kept.twx.zip"}, // the dialog asked
        {"keep.twx", false, v3, false, UIAnswer::Yes, "keep.twx"},         // the dialog asked
        {"new.twx.zip", false, v3, false, UIAnswer::Yes, "new.twx.zip"},   // nothing to replace
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Each case starts with no messages and one fresh answer, so an answer left over from a
        // case that asks nothing cannot serve the next.
        ui->messages.clear();
        ui->answers = {c.answer};
        // A CSV export asks for no password; a reply scripted for it would stay queued and be used
        // by a later case.
        if (!c.csv)
            exchange->script.Script("AskExportPassword", c.choice);
        const int writes = exchange->script.Count("WriteTextExport");
        std::filesystem::path path = scratch / c.chosen;
        EXPECT_EQ(c.csv ? ExportCsvToFile(records, path) : ExportRecordsToFile(records, path), *c.written != '\0');
        std::vector<int> ids;
        // The expected ids follow the order in which the user sees them: the question, which
        // carries id 0, then the completion. After a No the question stays alone in the list.
        if (c.asks) {
            ASSERT_FALSE(ui->messages.empty());
            const std::wstring target = PathToWide(ExportedFilePath(c.csv ? 1 : c.choice.flag ? 5 : 4, path));
            EXPECT_EQ(ui->messages[0].args.at(0), target + L" already exists.\nDo you want to replace it?");
            EXPECT_EQ(ui->messages[0].buttons, UIButtons::YesNo);
            ids.push_back(0);
        }
        EXPECT_EQ(exchange->script.Count("WriteTextExport") - writes, *c.written != '\0' ? 1 : 0);
        if (*c.written != '\0') {
            ids.push_back(kMsgExportCompleted);
            EXPECT_EQ(ui->messages.back().args, std::vector<std::wstring>{PathToWide(scratch / c.written)});
            EXPECT_EQ(MessageText(kMsgExportCompleted, ui->messages.back().args),
                      L"Export completed successfully.\n" + PathToWide(scratch / c.written));
        }
        EXPECT_EQ(ui->MessageIds(), ids);
    }
    // Even after a Yes the old file keeps its text: replacing it is left to the writer, which is
    // scripted here, and the command itself neither deletes nor empties it.
    EXPECT_EQ(ReadWholeFile(scratch / "keep.twx"), "older export");
}

// A refusal the real writer tells (more records than an import takes, a file
// it cannot create) is the only message: no general failure follows it.
TEST(ExportCommand, ARefusalTheWriterTellsIsTheOnlyMessage)
{
    CScopedRecordingUI ui;
    CScratchFolder scratch;
    std::string error;
    ASSERT_TRUE(MakeFixtureVault(error)) << error;
    InstallExchange(nullptr);
    const auto db = GetCurrentDatabase();
    const ProgramSettings saved = *GetProgramSettings();
    ProgramSettings lowered = saved;
    lowered.importRecordCap = 2;
    SetProgramSettings(lowered);
    std::filesystem::path path = scratch / "all.csv";
    EXPECT_FALSE(ExportCsvToFile(db->GetRecordList(), path));
    // Restored before the next export; with the cap still at 2 it would be refused for its record
    // count and not reach the missing folder.
    SetProgramSettings(saved);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{kMsgExportTooManyItems});

    ui->messages.clear();
    // The parent folder does not exist, so creating the file fails and the system's text for that
    // error becomes the reason.
    path = scratch / "no such folder" / "all.csv";
    EXPECT_FALSE(ExportCsvToFile(db->GetRecordList(), path));
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{0});
    EXPECT_EQ(ui->messages[0].args.at(0), L"Failed to create CSV.\nReason: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(scratch / "all.csv"));

    // An attached file that cannot be read into the archive is told, with
    // the record it belongs to.
    std::filesystem::path attached;
    std::wstring title;
    {
        // The record pointer is used only while the lock is held; the path and title are copied
        // out for the steps after it.
        const auto lock = db->Lock();
        for (std::int32_t i = 0; i < db->GetRecordList().GetCount() && attached.empty(); ++i)
            if (const CRecord* record = db->GetRecordList().GetRecordAt(i); record->HasAttachment()) {
                attached = GetAttachmentFolder() / record->GetAttachmentFileName();
                title = record->GetFieldValue(0).GetText();
            }
    }
    ASSERT_FALSE(attached.empty());
    std::filesystem::remove(attached);
    // A folder under the attachment's name keeps the path existing but unreadable as a file, so
    // the export fails while reading it.
    std::filesystem::create_directory(attached);
    ui->messages.clear();
    path = scratch / "vault.stwx.zip";
    EXPECT_FALSE(CTwxExporter(db).WriteProtectedArchive(db->GetRecordList(), path, L"archive pass"));
    ASSERT_EQ(ui->MessageIds(), std::vector<int>{0});
    EXPECT_TRUE(ui->messages[0].args.at(0).starts_with(L"The attached file of the record \"" + title + L"\""))
        << WideToUtf8(ui->messages[0].args.at(0));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(ReleaseCurrentDatabase());
}

// More records than an import takes: each export that asks for a password
// refuses before it asks, naming the bound.
TEST(ExportCommand, TheRecordBoundIsCheckedBeforeThePasswordIsAsked)
{
    CScopedRecordingUI ui;
    CScratchFolder scratch;
    std::string error;
    ASSERT_TRUE(MakeFixtureVault(error)) << error;
    CScopedFakeExchange exchange;
    const auto db = GetCurrentDatabase();
    const ProgramSettings saved = *GetProgramSettings();
    ProgramSettings lowered = saved;
    lowered.importRecordCap = 2;
    SetProgramSettings(lowered);
    // The expected text is the format's name as the message gives it; the cap of 2 follows as the
    // second argument.
    const std::vector<std::pair<const char*, const wchar_t*>> cases = {{"all.stwx.zip", L"password-protected archive"},
                                                                       {"all.twx", L"TWX"}};
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        ui->messages.clear();
        std::filesystem::path path = scratch / name;
        EXPECT_FALSE(ExportRecordsToFile(db->GetRecordList(), path));
        ASSERT_EQ(ui->MessageIds(), std::vector<int>{kMsgExportTooManyItems});
        EXPECT_EQ(ui->messages[0].args, (std::vector<std::wstring>{format, L"2"}));
    }
    SetProgramSettings(saved);
    // No reply was scripted for the dialog: zero calls show that the bound is checked first.
    EXPECT_EQ(exchange->script.Count("AskExportPassword"), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch / "all.stwx.zip"));
    ASSERT_TRUE(ReleaseCurrentDatabase());
}
