#include <gtest/gtest.h>

#include "exchange/Exchange.h"
#include "exchange/OfflineExchange.h"
#include "items/RecordList.h"
#include "platform/MessageIds.h"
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

// Imports reach the importer (here: files that are missing, no resources);
// the dialogs not built yet say so and fail.
TEST(OfflineExchangeTest, ImportsAreReadAndMissingDialogsSaySo)
{
    CScopedRecordingUI ui;
    InstallExchange(nullptr);
    const auto exchange = GetExchange();
    CRecordList records;
    std::map<std::string, int> counts;
    std::vector<std::wstring> items;

    EXPECT_FALSE(exchange->ImportTextFile(13, "/nonexistent/in.twx", records, L"prompt", {}));
    EXPECT_FALSE(exchange->ImportBackupArchive(15, "/nonexistent/in", counts, items, L"prompt", {}));
    EXPECT_FALSE(exchange->ImportSampleData());
    EXPECT_EQ(exchange->AskExportPassword(0, true), std::nullopt);

    EXPECT_EQ(ui->MessageIds(),
              (std::vector<int>{kMsgImportFileUnreadable, kMsgImportFileUnreadable, kMsgUnsupportedTwxFormat, 0}));
    EXPECT_EQ(ui->messages[3].args.at(0), kExchangeNotAvailableText);
    EXPECT_EQ(records.GetCount(), 0);
    EXPECT_TRUE(ui->passwordPrompts.empty());
}

TEST(OfflineExchangeTest, DuplicatesAreConfirmedByAQuestionWithTheirCount)
{
    CScopedRecordingUI ui;
    InstallExchange(nullptr);
    const std::vector<const CRecord*> two(2, nullptr);
    ui->answers = {UIAnswer::No, UIAnswer::Yes};
    EXPECT_FALSE(GetExchange()->ConfirmDuplicates(0, two));
    EXPECT_TRUE(GetExchange()->ConfirmDuplicates(0, two));
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages[0].buttons, UIButtons::YesNo);
    EXPECT_EQ(ui->messages[0].args,
              (std::vector<std::wstring>{L"2 duplicate item(s) found. Do you want to delete these item(s)?",
                                         L"Duplicate Records"}));
}

TEST(ImportPasswordPromptTest, TheArchivePromptAsksToOverwriteOnlyForTheSameAccount)
{
    CScopedRecordingUI ui;
    InstallImportPasswordPrompt(nullptr);
    const auto prompt = GetImportPasswordPrompt();
    ui->passwords = {L"one", L"two", std::nullopt};
    ui->answers = {UIAnswer::Yes};

    const auto other = prompt->AskArchivePassword(L"p", false);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->password, L"one");
    EXPECT_FALSE(other->overwrite);
    EXPECT_TRUE(ui->messages.empty());
    const auto same = prompt->AskArchivePassword(L"p", true);
    ASSERT_TRUE(same.has_value());
    EXPECT_TRUE(same->overwrite);
    EXPECT_EQ(ui->messages.size(), 1u);
    EXPECT_FALSE(prompt->AskArchivePassword(L"p", true).has_value());
    EXPECT_EQ(ui->messages.size(), 1u);
}

} // namespace
