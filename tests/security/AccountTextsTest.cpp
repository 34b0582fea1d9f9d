#include <gtest/gtest.h>

#include "support/RecordingUIServices.h"

#include "platform/CivilTime.h"
#include "security/AccountTexts.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"

namespace {

TEST(AccountTextsTest, SyncMethodTexts)
{
    const std::pair<int, const wchar_t*> cases[] = {{1, L"Cloud Sync"}, {2, L"WiFi Sync"}, {3, L"No Sync"},
                                                    {0, L"Not Set"},    {4, L"Not Set"},   {-1, L"Not Set"}};
    for (const auto& [method, text] : cases)
        EXPECT_EQ(SyncMethodText(method), text) << method;
}

TEST(AccountTextsTest, TheCopyrightEndsWithTheYearButNeverBefore2016)
{
    for (const auto& [year, last] : {std::pair{2010, L"2016"}, std::pair{2016, L"2016"}, std::pair{2031, L"2031"}}) {
        // The factor turns seconds into nanoseconds, and noon on 1 June is far enough from New
        // Year that no time zone changes the year.
        const CScopedFakeTime time(CivilToSeconds(year, 6, 1, 12, 0, 0) * 1'000'000'000);
        const std::wstring notice = CopyrightNotice();
        EXPECT_TRUE(notice.find(std::wstring(L"2016-") + last) != std::wstring::npos) << notice;
    }
}

TEST(AccountTextsTest, OnlyAnAcceptedAnswerEndsTheActivationDialog)
{
    CScopedFakeCloudClient cloud;
    CScopedRecordingUI ui;
    using enum ActivationCheck;
    // A check that failed is told; it never counts as an activation.
    for (const auto& [code, check] : {std::pair{10, Waiting}, std::pair{1, Activated}, std::pair{12, Activated},
                                      std::pair{-2, Failed}, std::pair{500, Failed}, std::pair{7, Failed}}) {
        // Emptied for each code, so that the count below is this check's own: 1 for 500, 0 for 12.
        ui->messages.clear();
        cloud->script.Script("CheckUser", ReplyWithCode(code));
        EXPECT_EQ(RecheckActivation(), check) << code;
        EXPECT_EQ(ui->messages.size(), check == Failed ? 1u : 0u) << code;
    }
    EXPECT_EQ(cloud->script.Count("CheckUser"), 6);
}

} // namespace
