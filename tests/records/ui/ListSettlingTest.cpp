/*
 * Types into the search box above a list of some 3000 records and checks that the list repaints
 * for each key and then comes to rest. The fixture fills the vault and opens the records frame;
 * the test names the list as the watched area and counts the toolkit's invalidations there through
 * a handler on the frame's window. WaitForFrames separates the two halves of each check: repaints
 * before it belong to the key, and after the counter is reset there must be none. The GTK, GDK and
 * cairo functions needed are looked up by name at run time, so Found must succeed first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>

#include <wx/uiaction.h>

#include "app/ui/MainFrame.h"
#include "controls/ui/ToolkitCall.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "records/RecordListModel.h"
#include "records/ui/RecordListCtrl.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordsWindowSetup.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/ui/EventPump.h"
#include "support/ui/UserInput.h"

namespace {

using namespace std::chrono_literals;

// What the toolkit repaints: every region invalidated in the frame's window
// (or its children) that meets the watched rectangle is counted.
struct CairoRect {
    // Passed by address to cairo, so the four ints must keep the order and size of
    // cairo_rectangle_int_t.
    int x, y, width, height;
};
using InvalidateHandler = void (*)(void* window, const void* region);
struct PaintCalls {
    void (*setInvalidateHandler)(void*, InvalidateHandler) = nullptr;
    void* (*widgetWindow)(void*) = nullptr;
    int (*regionContains)(const void*, const CairoRect*) = nullptr;
    void* (*vscrollbar)(void*) = nullptr;
    void* (*parentWindow)(void*) = nullptr;
    int (*isVisible)(void*) = nullptr;
    int (*overlay)(void*) = nullptr;
    void* (*frameClock)(void*) = nullptr;
    void (*requestPhase)(void*, int) = nullptr;
    unsigned long (*connect)(void*, const char*, void (*)(void*, void*), void*, void*, int) = nullptr;
    void (*disconnect)(void*, unsigned long) = nullptr;
    // Fills the pointers and stops at the first name that can't be found. The ones after it stay
    // null, so nothing here may be called unless this returned true.
    bool Found()
    {
        return FindToolkitCall(setInvalidateHandler, "gdk_window_set_invalidate_handler") &&
               FindToolkitCall(widgetWindow, "gtk_widget_get_window") &&
               FindToolkitCall(regionContains, "cairo_region_contains_rectangle") &&
               FindToolkitCall(vscrollbar, "gtk_scrolled_window_get_vscrollbar") &&
               FindToolkitCall(parentWindow, "gtk_widget_get_parent_window") &&
               FindToolkitCall(isVisible, "gdk_window_is_visible") &&
               FindToolkitCall(overlay, "gtk_scrolled_window_get_overlay_scrolling") &&
               FindToolkitCall(frameClock, "gtk_widget_get_frame_clock") &&
               FindToolkitCall(requestPhase, "gdk_frame_clock_request_phase") &&
               FindToolkitCall(connect, "g_signal_connect_data") &&
               FindToolkitCall(disconnect, "g_signal_handler_disconnect");
    }
};
// Global because the invalidate handler has no argument for user data; CountPaint finds the region
// call and the watched rectangle here.
PaintCalls g_calls;
CairoRect g_watched{};
int g_paints = 0;

int g_frames = 0;

void CountFrame(void*, void*)
{
    ++g_frames;
}

void CountPaint(void*, const void* region)
{
    // Cairo's value for no overlap at all. A region that covers the rectangle wholly or in part
    // gives another value and is counted.
    constexpr int kRegionOverlapOut = 1;
    if (g_calls.regionContains(region, &g_watched) != kRegionOverlapOut)
        ++g_paints;
}

class ListSettlingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_calls.Found());
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        AddRecords(3000);
        PrepareRecordsWindows();
        m_frame = OpenRecordsFrame();
        m_pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
        ASSERT_NE(m_pane, nullptr);
    }
    // Takes the handler off before the frame goes, so no invalidation during its destruction calls
    // back into the test. The null check covers a SetUp that stopped before the frame was opened.
    void TearDown() override
    {
        if (m_frame != nullptr) {
            g_calls.setInvalidateHandler(g_calls.widgetWindow(m_frame->GetHandle()), nullptr);
            m_frame->Destroy();
        }
        PumpPending();
        ForgetRecordsWindows();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // Records whose descriptions are random words: a letter narrows the list.
    static void AddRecords(int count)
    {
        CDatabaseObj& db = *GetCurrentDatabase();
        // The fixture's own records already use some ids; the loop below steps over them, since
        // each record needs its own.
        std::unordered_set<std::int32_t> taken = db.TakenRecordDUIDs();
        std::int32_t next = 1;
        // A fixed seed gives the same words in each run, so the same rows match the typed letters.
        std::mt19937 gen(7);
        const auto word = [&](int length) {
            std::wstring text;
            for (int i = 0; i < length; ++i)
                text.push_back(static_cast<wchar_t>(L'a' + gen() % 26));
            return text;
        };
        for (int i = 0; i < count; ++i) {
            auto record = std::make_unique<CRecord>();
            while (taken.contains(next))
                ++next;
            record->SetLocalId(next++);
            record->SetTypeItem(db.GetTypesList().GetTypeAt(i % db.GetTypesList().GetCount()));
            ASSERT_TRUE(record->SetFieldValue(0, word(6) + L" " + word(5)));
            ASSERT_NE(db.AddRecordItem(std::move(record)), nullptr);
        }
    }

    // The toolkit reports regions in the coordinates of the frame's whole window, while
    // ScreenToClient counts from the client area. Adding the client origin makes up the
    // difference, such as the height of a menu bar. The rectangle is fixed at this moment, so a
    // moved or resized list must be watched again.
    void Watch(wxWindow& window)
    {
        void* top = g_calls.widgetWindow(m_frame->GetHandle());
        const wxPoint origin = m_frame->GetClientAreaOrigin();
        const wxRect rect(m_frame->ScreenToClient(window.GetScreenPosition()) + origin, window.GetSize());
        g_watched = {rect.x, rect.y, rect.width, rect.height};
        g_calls.setInvalidateHandler(top, &CountPaint);
    }
    // Runs the window thread until the frame's window has drawn `count`
    // whole frames: what the last input changed is laid out and painted.
    void WaitForFrames(int count)
    {
        // GDK's flag for the paint phase. Asking for it makes a frame run even when nothing is
        // waiting to be drawn, so the wait can't hang on a quiet window.
        constexpr int kPaintPhase = 1 << 4;
        void* clock = g_calls.frameClock(m_frame->GetHandle());
        ASSERT_NE(clock, nullptr);
        const unsigned long handler = g_calls.connect(clock, "after-paint", &CountFrame, nullptr, nullptr, 0);
        for (int i = 0; i < count; ++i) {
            // Read before the request, so the frame asked for is sure to count as a new one.
            const int seen = g_frames;
            g_calls.requestPhase(clock, kPaintPhase);
            EXPECT_TRUE(PumpUntil([&] { return g_frames > seen; }, 10s));
        }
        g_calls.disconnect(clock, handler);
        SettleDisplay();
    }
    // The overlay bar of the list, shown: it fades out later.
    bool OverlayIndicatorShown()
    {
        // With overlay scrolling off, the bar is an ordinary one that does not fade, so there is
        // nothing to wait for.
        if (g_calls.overlay(m_pane->GetList()->GetHandle()) == 0)
            return false;
        void* bar = g_calls.vscrollbar(m_pane->GetList()->GetHandle());
        void* window = bar != nullptr ? g_calls.parentWindow(bar) : nullptr;
        return window != nullptr && g_calls.isVisible(window) != 0;
    }

    CMainFrame* m_frame = nullptr;
    CRecordListPane* m_pane = nullptr;
    wxUIActionSimulator m_sim;
};

} // namespace

// Typing at a large list moves it to the selected record; once the display
// has caught up, nothing in the list repaints again. The toolkit's overlay
// scroll bar would show at each move and fade for seconds after: an
// indicator shown when the list has settled is such a fade to come.
TEST_F(ListSettlingTest, ABackSpaceAtALargeListLeavesNoRepaintAfterTheIndicatorSettles)
{
    CRecordListModel& model = *m_pane->GetModel();
    ASSERT_TRUE(ClickMiddle(m_pane->GetSearch()));
    Watch(*m_pane->GetList());
    struct Key {
        int code;
        const wchar_t* text;
    };
    // Each key with the search text it must leave: "k", "ke", then "k" and "" as the two
    // backspaces take the letters away. The list narrows and widens again, ending at its full
    // length.
    const Key keys[] = {{'k', L"k"}, {'e', L"ke"}, {WXK_BACK, L"k"}, {WXK_BACK, L""}};
    for (const Key& key : keys) {
        SCOPED_TRACE(key.code);
        g_paints = 0;
        ASSERT_TRUE(m_sim.Char(key.code));
        // The text alone is not enough: work put off until the typing pause ends would repaint the
        // list later and spoil the second count.
        ASSERT_TRUE(
            PumpUntil([&] { return model.GetLastSearchText() == key.text && !m_pane->IsTypingPausePending(); }, 10s));
        WaitForFrames(2);
        EXPECT_GT(g_paints, 0); // the list showed the key
        g_paints = 0;
        EXPECT_FALSE(OverlayIndicatorShown());
        // Two more frames give a late repaint the chance to show up in the counter.
        WaitForFrames(2);
        EXPECT_EQ(g_paints, 0);
    }
}
