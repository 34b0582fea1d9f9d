// The notice about attachments left out of phone syncs: one at a time, however
// many syncs end before the person closes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/RecordList.h"
#include "phonesync/LeftOutFiles.h"
#include "support/FakeDispatchLoop.h"
#include "support/RecordingUIServices.h"

namespace {

using Titles = std::vector<std::wstring>;

CLeftOutNotices::Record Left(const char* key, const wchar_t* title)
{
    return {key, title};
}

// Syncs that end before the window thread gets to the notice make one
// notice naming each of their records once, in the order they came.
TEST(LeftOutNoticesTest, SyncsThatEndBeforeTheNoticeIsShownMakeOneNotice)
{
    CLeftOutNotices notices;
    EXPECT_TRUE(notices.Add({Left("a", L"Bank"), Left("b", L"Mail")}));
    EXPECT_TRUE(notices.Add({Left("a", L"Bank")}));
    EXPECT_TRUE(notices.Add({Left("c", L"Bank"), Left("b", L"Mail")}));
    std::vector<Titles> shown;
    const auto show = [&shown](const Titles& titles) { shown.push_back(titles); };
    notices.ShowPending(show);
    notices.ShowPending(show); // the later posts find nothing left
    ASSERT_EQ(shown.size(), 1u);
    // Two records of one title are two records.
    EXPECT_EQ(shown[0], (Titles{L"Bank", L"Mail", L"Bank"}));
}

// While a notice is on screen, its own event loop runs the posts of syncs
// that end meanwhile: no second notice opens over it; once it is closed, one
// more names only the records it did not.
TEST(LeftOutNoticesTest, SyncsThatEndWhileTheNoticeIsOnScreenMakeOneMoreAfterIt)
{
    struct Case {
        const char* name;
        std::vector<std::vector<CLeftOutNotices::Record>> meanwhile;
        std::vector<Titles> expected;
    };
    const std::vector<Case> cases{
        {"the same record again", {{Left("a", L"Bank")}, {Left("a", L"Bank")}}, {{L"Bank"}}},
        {"new records",
         {{Left("a", L"Bank"), Left("b", L"Mail")}, {Left("c", L"Shop")}},
         {{L"Bank"}, {L"Mail", L"Shop"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CLeftOutNotices notices;
        std::vector<Titles> shown;
        std::function<void(const Titles&)> show = [&](const Titles& titles) {
            shown.push_back(titles);
            if (shown.size() > 1)
                return;
            for (const auto& records : test.meanwhile) {
                (void)notices.Add(records);
                notices.ShowPending(show);
                EXPECT_EQ(shown.size(), 1u);
            }
        };
        ASSERT_TRUE(notices.Add({Left("a", L"Bank")}));
        notices.ShowPending(show);
        EXPECT_EQ(shown, test.expected);
        // Closed: the next sync's records are news again.
        EXPECT_TRUE(notices.Add({Left("a", L"Bank")}));
    }
}

// The program's path: three syncs, each reporting its records, end while
// the window thread is busy; the person meets one notice naming them all.
TEST(LeftOutNoticesTest, ThreeReportsInARowShowOneNotice)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    const CRecordList records;
    ReportLeftOutAttachments("192.0.2.7", {3, 1}, records);
    ReportLeftOutAttachments("192.0.2.7", {1}, records);
    ReportLeftOutAttachments("192.0.2.7", {2}, records);
    dispatcher.Loop().RunPending();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), LeftOutAttachmentsText({L"record 1", L"record 3", L"record 2"}));

    ReportLeftOutAttachments("192.0.2.7", {1}, records);
    dispatcher.Loop().RunPending();
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages[1].args.at(0), LeftOutAttachmentsText({L"record 1"}));
}

} // namespace
