#include <gtest/gtest.h>

#include "exchange/Exchange.h"
#include "exchange/OfflineExchange.h"
#include "items/RecordList.h"
#include "support/RecordingUIServices.h"

namespace {

TEST(ImportPasswordPromptTest, ThePlainPromptAsksThroughTheUIServices)
{
    CScopedRecordingUI ui;
    ui->passwords.push_back(L"file password");
    ui->passwords.push_back(std::nullopt);
    InstallImportPasswordPrompt(nullptr);
    const auto prompt = GetImportPasswordPrompt();

    EXPECT_EQ(prompt->AskImportPassword(L"Enter the password for this TWX file"),
              std::optional<std::wstring>(L"file password"));
    EXPECT_EQ(prompt->AskImportPassword(L"Enter the password for this STWX file"), std::nullopt);
    ASSERT_EQ(ui->passwordPrompts.size(), 2u);
    EXPECT_EQ(ui->passwordPrompts[0].first, L"Enter the password for this TWX file");
}

TEST(OfflineExchangeTest, OperationsNotBuiltSayItIsNotAvailableAndFail)
{
    CScopedRecordingUI ui;
    InstallExchange(nullptr);
    const auto exchange = GetExchange();
    CRecordList records;
    std::map<std::string, int> counts;
    std::vector<std::wstring> items;

    EXPECT_FALSE(exchange->ImportTextFile(13, "/tmp/in.twx", records, L"prompt"));
    EXPECT_FALSE(exchange->ImportBackupArchive(15, "/tmp/in", counts, items, L"prompt"));
    EXPECT_FALSE(exchange->ImportSampleData());
    EXPECT_EQ(exchange->AskExportPassword(0, true), std::nullopt);
    EXPECT_FALSE(exchange->ConfirmDuplicates(0, {}));

    EXPECT_EQ(ui->messages.size(), 5u);
    for (const auto& message : ui->messages)
        EXPECT_EQ(message.args.at(0), kExchangeNotAvailableText);
    EXPECT_EQ(records.GetCount(), 0);
    EXPECT_TRUE(ui->passwordPrompts.empty());
}

} // namespace
