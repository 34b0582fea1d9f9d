#include <gtest/gtest.h>

#include "app/ExportCommand.h"
#include "controls/StringTable.h"
#include "items/RecordList.h"
#include "support/FakeServices.h"
#include "support/RecordingUIServices.h"

TEST(ExportCommand, OnlyExactArchiveNamesAreArchives)
{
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
    for (const ScriptedReply& reply : {first, second, ReplyWithCode(0)})
        exchange->script.Script("AskExportPassword", reply);
    exchange->script.Script("WriteProtectedArchive", ScriptedReply());
    exchange->script.Script("WriteProtectedArchive", failed);

    std::filesystem::path path = "/tmp/a.stwx.zip";
    EXPECT_TRUE(ExportProtectedArchive(records, path));
    EXPECT_FALSE(ExportProtectedArchive(records, path));
    EXPECT_FALSE(ExportProtectedArchive(records, path)); // cancelled: nothing written, nothing said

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
