/*
 * Checks the arithmetic for display scale, font sizes and window placement, then the update prompt
 * and the clipboard guard. The first group are plain functions tried against tables of numbers.
 * The guard and the preferences are shared by the whole process, so the tests that change them put
 * them back before they end. Time-outs run on a recording UI that holds its timers until the test
 * releases them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "controls/AppMetrics.h"
#include "controls/ClipboardGuard.h"
#include "prefs/AppPrefMgr.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

namespace {

TEST(AppMetrics, ScaleIsTheWholeQuotientOfTheDpiBy96)
{
    // The quotient is cut, not rounded: 191 / 96 gives 1 and 287 / 96 gives 2. The result never
    // drops below 1 here, even for a DPI of 0.
    const std::pair<int, int> cases[] = {{96, 1}, {120, 1}, {144, 1}, {191, 1}, {192, 2}, {287, 2}, {288, 3}, {0, 1}};
    for (const auto& [dpi, scale] : cases)
        EXPECT_EQ(ScaleFromDpi(dpi), scale) << dpi;
}

TEST(AppMetrics, UserInterfaceFontsAreTruncatedTenths)
{
    // The middle value is the size times ten; the outer ones are five sixths and five quarters of
    // it. For 9 that is 75, 90 and 112.5, cut to 112.
    EXPECT_EQ(UiFontTenths(12), (std::array<int, 3>{100, 120, 150}));
    EXPECT_EQ(UiFontTenths(10), (std::array<int, 3>{83, 100, 125}));
    EXPECT_EQ(UiFontTenths(9), (std::array<int, 3>{75, 90, 112}));
}

TEST(AppMetrics, RectanglesArePushedIntoOrCentredInTheArea)
{
    const ScreenRect area{0, 0, 1920, 1040};
    struct Case {
        ScreenRect rect;
        int flags;
        ScreenRect expected;
    };
    // Pushing keeps the size when it fits: 1800 to 2200 is 400 wide, so the left edge becomes 1920
    // - 400 = 1520. Centring a width of 401 gives (1920 - 401) / 2 = 759, with the half dropped.
    const Case cases[] = {
        {{100, 100, 500, 400}, kFitWorkArea, {100, 100, 500, 400}},       // inside: unchanged
        {{1800, 900, 2200, 1200}, kFitWorkArea, {1520, 740, 1920, 1040}}, // off the bottom right
        {{-300, -50, 100, 250}, kFitWorkArea, {0, 0, 400, 300}},          // off the top left
        {{0, 0, 400, 2000}, kFitWorkArea, {0, 0, 400, 1040}},             // taller than the area: cut
        {{10, 10, 411, 311}, kFitCentre, {759, 369, 1160, 670}},          // centred in integer halves
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitRectToArea(c.rect, area, c.flags), c.expected);
}

// The main window's placement: never larger than the work area, never
// reaching past it (a first window centred on the set-up dialog at 0,0; a
// window stored wider than the screen).
TEST(AppMetrics, WindowsAreFittedWholeIntoTheArea)
{
    const ScreenRect area{0, 0, 1280, 994};
    struct Case {
        ScreenRect rect;
        ScreenRect expected;
    };
    // Each axis is fitted on its own. The second window is 1778 wide and is cut to 1280, yet keeps
    // its top at 50. The fourth is 1024 wide and moves left to 1280 - 1024 = 256, while its height
    // of 1400 is cut to 994.
    const Case cases[] = {
        {{-324, -154, 700, 614}, {0, 0, 1024, 768}},      // centred on a corner dialog
        {{100, 50, 1878, 760}, {0, 50, 1280, 760}},       // wider than the screen
        {{200, 100, 1224, 868}, {200, 100, 1224, 868}},   // inside: unchanged
        {{300, 500, 1324, 1900}, {256, 0, 1280, 994}},    // taller and off the bottom right
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitWindowToArea(c.rect, area), c.expected);
}

TEST(AppMetrics, UpdateMayCloseOnNoOrOnYesWithAnExportMade)
{
    struct Case {
        UIAnswer answer;
        bool hasMainWindow;
        bool exported;
        bool mayClose;
    };
    // Yes needs both a main window and a finished export. No closes without either, and Cancel
    // keeps the program open even when both are there.
    const Case cases[] = {
        {UIAnswer::Yes, true, true, true},  {UIAnswer::Yes, true, false, false},   {UIAnswer::Yes, false, true, false},
        {UIAnswer::No, false, false, true}, {UIAnswer::Cancel, true, true, false},
    };
    for (const Case& c : cases) {
        int exports = 0;
        // The callback counts its calls, so the next check can prove that an export is tried once
        // for Yes with a main window and not at all otherwise.
        EXPECT_EQ(AnswerUpdateShutdown(c.answer, c.hasMainWindow, [&] { return ++exports, c.exported; }), c.mayClose);
        EXPECT_EQ(exports, c.answer == UIAnswer::Yes && c.hasMainWindow ? 1 : 0);
    }

    CScopedRecordingUI ui;
    ui->answers = {UIAnswer::Yes};
    EXPECT_TRUE(CanShutdownForUpdate([] { return true; }, [] { return true; }));
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_NE(ui->messages[0].args[0].find(L"We recommend taking a backup"), std::wstring::npos);
    EXPECT_EQ(ui->messages[0].args[1], L"Backup and Upgrade");
    EXPECT_EQ(ui->messages[0].buttons, UIButtons::YesNoCancel);
}

TEST(ClipboardGuard, RecognisesOnlyTheTextRegisteredLast)
{
    // The guard is one object for the process, so the first check needs it empty; Forget at the
    // end leaves it so for later tests.
    CClipboardGuard& guard = CClipboardGuard::Get();
    EXPECT_FALSE(guard.HoldsOurText(L"anything"));
    guard.Register(L"s3cret");
    EXPECT_TRUE(guard.HoldsOurText(L"s3cret"));
    EXPECT_FALSE(guard.HoldsOurText(L"s3cret "));
    guard.Register(L"other");
    EXPECT_FALSE(guard.HoldsOurText(L"s3cret"));
    guard.Forget();
    EXPECT_FALSE(guard.HoldsOurText(L"other"));
}

TEST(ClipboardGuard, ClearsAfterTheTimeSetOnlyWhenNoLaterCopyCame)
{
    using namespace std::chrono_literals;
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    struct Case {
        const char* name;
        int seconds;       // key84
        int copies;        // each registered and cleared later
        int clears;        // clears that ran once every timer had run
        std::vector<std::chrono::milliseconds> delays;
    };
    // With two copies both timers run, but the first finds its text replaced and leaves the
    // clipboard alone, so only one clear is counted. With 0 seconds no timer is started at all,
    // hence no delays.
    const Case cases[] = {
        {"default", 30, 1, 1, {30s}},
        {"set shorter", 5, 1, 1, {5s}},
        {"a second copy gets its own full time", 30, 2, 1, {30s, 30s}},
        {"off: only lock and exit clear", 0, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->SetClipboardClearSeconds(c.seconds);
        CScopedFakeTime time;
        CScopedRecordingUI ui;
        // Timers are held back so that the second copy is registered while the first one's timer
        // is still waiting.
        ui->runTimersAtOnce = false;
        int clears = 0;
        for (int i = 0; i < c.copies; ++i) {
            CClipboardGuard::Get().Register(L"copy " + std::to_wstring(i));
            CClipboardGuard::Get().ClearLater([&clears] { ++clears; });
        }
        EXPECT_EQ(ui->timerDelays, c.delays);
        // Each call runs one waiting timer and returns false when none is left.
        while (ui->RunNextTimer()) {
        }
        EXPECT_EQ(clears, c.clears);
    }
    // These preferences outlive the test, so the 30 seconds are put back after the last case set
    // 0.
    prefs->SetClipboardClearSeconds(30);
    CClipboardGuard::Get().Forget();
    // Without the key: 30 s.
    const CINIAppPrefs fresh(prefs->GetFilePath().parent_path() / "fresh.ini");
    EXPECT_EQ(fresh.GetClipboardClearSeconds(), 30);
}

} // namespace
