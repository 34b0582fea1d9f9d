/*
 * Checks the sync progress dialogs end to end: notifications sent through a controller reach the
 * real windows, which are found again by session id and inspected. Notifications may come from
 * another thread, so the tests pump pending events until the expected result appears instead of
 * reading it at once. The fixture connects one window collection to a stub controller, and each
 * test creates its own sessions. The last test bypasses that path and drives a single dialog
 * directly, to measure its layout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/WindowRegistry.h"
#include "phonesync/SyncController.h"
#include "phonesync/SyncSession.h"
#include "phonesync/ui/WiFiSyncProgressDlg.h"
#include "support/ui/EventPump.h"

namespace {

std::vector<CWiFiSyncProgressDlg*> OpenWindows()
{
    // wxWidgets can keep a destroyed top-level window in its list until its delayed deletion runs,
    // so dialogs already being deleted are left out. Waiting for this list to become empty
    // therefore means no live dialog is left.
    std::vector<CWiFiSyncProgressDlg*> open;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<CWiFiSyncProgressDlg*>(window); dialog && !dialog->IsBeingDeleted())
            open.push_back(dialog);
    return open;
}

// Gives null when the session has no live dialog. The pointer goes stale once that dialog closes,
// so look it up again after pumping events that may close it.
CWiFiSyncProgressDlg* WindowOf(int session)
{
    for (auto* window : OpenWindows())
        if (window->GetSession() == session)
            return window;
    return nullptr;
}

// Fills in the base class's abstract work with stubs that do nothing, so no data is exchanged and
// the tests alone decide which notifications are sent.
class CController final : public CSyncController {
public:
    CController() : CSyncController(PhoneFamily::iPhone) {}
    bool ReceiveAndMerge(CSyncSession&) override { return false; }
    void EndSession(CSyncSession&) override {}
    void HandleConnection(CSyncSession&) override {}
};

class WiFiSyncProgressDlgTest : public ::testing::Test {
protected:
    // The member initializers have already run when this body does, so the window collection
    // exists by the time it is added.
    WiFiSyncProgressDlgTest() { controller.AddWindow(windows); }
    ~WiFiSyncProgressDlgTest() override
    {
        // Closing finishes through the event loop, so the destructor pumps until no dialog is
        // left; otherwise one test's windows would be counted by the next.
        windows->CloseAll();
        PumpUntil([] { return OpenWindows().empty(); });
    }

    CController controller;
    std::shared_ptr<CSyncProgressWindows> windows = std::make_shared<CSyncProgressWindows>(MakeWiFiSyncProgressView);
};

TEST_F(WiFiSyncProgressDlgTest, ASyncOnAnotherThreadOpensItsWindowOverTheMainWindowAndClosesIt)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 80), wxSize(800, 600));
    frame->Show();
    // The dialog is expected to centre on the window registered under this id, so the frame must
    // be shown and registered before the session opens.
    CWindowRegistry::Get().Register(kMainFrameWindowId, frame);
    PumpPending();

    CSyncSession session("10.0.0.1");
    // The thread is joined before any pumping, so both notifications are already sent when the
    // main thread first handles events.
    std::thread([&] {
        controller.Windows().NotifyOpened(session);
        controller.Windows().NotifyState(&session, kSessionReceiving);
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return WindowOf(session.GetId()) != nullptr; }));
    CWiFiSyncProgressDlg* window = WindowOf(session.GetId());
    EXPECT_TRUE(window->IsShown());
    // The first state is not lost: the window was there before it.
    EXPECT_TRUE(PumpUntil([&] { return window->GetText() == "Getting data from handheld"; }));
    EXPECT_EQ(window->GetTitle(), "Sync progress");
    // The bar runs while the sync does.
    EXPECT_TRUE(PumpUntil([&] { return window->GetPulseCount() >= 3; }));
    // Compares the centres, position plus half the size, on screen. The two pixels of tolerance
    // absorb rounding from the integer halving.
    const wxPoint middle = window->GetScreenRect().GetPosition() + window->GetSize() / 2;
    const wxPoint frameMiddle = frame->GetScreenRect().GetPosition() + frame->GetSize() / 2;
    EXPECT_LE(std::abs(middle.x - frameMiddle.x), 2);
    EXPECT_LE(std::abs(middle.y - frameMiddle.y), 2);

    // Two failures arrive in a row. The text must still name the first, the password mismatch, and
    // not the read failure that follows it.
    std::thread([&] {
        controller.Windows().NotifyDeviceInfo(session);
        controller.Windows().NotifyState(&session, kSessionPasswordMismatch);
        controller.Windows().NotifyState(&session, kSessionReadFailed);
    }).join();
    EXPECT_TRUE(PumpUntil([&] { return window->GetTitle() == "Synchronizing with device"; }));
    EXPECT_EQ(window->GetText(), "Sync aborted due to password mismatch");
    // Failed: the bar stands still and gives way to a Close button.
    EXPECT_FALSE(window->IsPulsing());
    EXPECT_FALSE(window->FindWindow(CWiFiSyncProgressDlg::kGaugeId)->IsShown());
    const wxWindow* close = window->FindWindow(CWiFiSyncProgressDlg::kCloseId);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->IsShown());
    // The Close button must fit inside the client area and start no higher than the text ends, so
    // the swapped-in button is neither cut off nor overlapping.
    EXPECT_LE(close->GetRect().GetBottom(), window->GetClientSize().y);
    EXPECT_LE(window->FindWindow(CWiFiSyncProgressDlg::kTextId)->GetRect().GetBottom(), close->GetRect().GetTop());

    controller.Windows().NotifySessionEnded(session, false);
    EXPECT_TRUE(PumpUntil([] { return OpenWindows().empty(); }));

    // Unregistered before it is destroyed, so the registry does not keep a pointer to a dead
    // frame. The last pump lets the delayed deletion happen.
    CWindowRegistry::Get().Unregister(kMainFrameWindowId);
    frame->Destroy();
    PumpPending();
}

// Two sessions show that closing one dialog affects only that one: later events for the first
// session must neither reopen its window nor disturb the second.
TEST_F(WiFiSyncProgressDlgTest, AWindowItsUserClosedTakesNoMoreEventsAndTheSyncGoesOn)
{
    CSyncSession first("10.0.0.1"), second("10.0.0.2");
    controller.Windows().NotifyOpened(first);
    controller.Windows().NotifyOpened(second);
    ASSERT_TRUE(PumpUntil([] { return OpenWindows().size() == 2; }));
    WindowOf(first.GetId())->Close();
    ASSERT_TRUE(PumpUntil([] { return OpenWindows().size() == 1; }));

    controller.Windows().NotifyState(&first, kSessionComparing);
    controller.Windows().NotifyState(&second, kSessionDatabaseTooOld);
    controller.Windows().NotifySessionEnded(first, true);
    ASSERT_TRUE(PumpUntil([&] { return WindowOf(second.GetId())->GetText().StartsWith("In order to sync"); }));
    EXPECT_EQ(OpenWindows().size(), 1u);
    EXPECT_EQ(windows->OpenCount(), 1u);
    EXPECT_EQ(WindowOf(second.GetId())->GetText(),
              "In order to sync with this version, you need to update the handheld version to 6.2 or later.");

    // Its Close button closes it; the sync still ends on its own.
    wxCommandEvent click(wxEVT_BUTTON, CWiFiSyncProgressDlg::kCloseId);
    // The event is handed to the button's own handler; as a command event it travels up to the
    // dialog from there, as a real click would.
    WindowOf(second.GetId())->FindWindow(CWiFiSyncProgressDlg::kCloseId)->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(PumpUntil([] { return OpenWindows().empty(); }));
    // The session ends after its window has gone. This must be harmless and leave the open count
    // at zero.
    controller.Windows().NotifySessionEnded(second, false);
    PumpPending();
    EXPECT_EQ(windows->OpenCount(), 0u);
}

TEST_F(WiFiSyncProgressDlgTest, EveryStateTextWrapsInsideItsControlAndTheWindowGrowsForIt)
{
    // The long text must stay last, because the height check after the loop looks at whatever text
    // was set last.
    std::vector<wxString> texts;
    for (std::int32_t state = 0; state <= kSessionDatabaseTooOld; ++state)
        if (auto text = SyncStateText(state))
            texts.emplace_back(*text);
    // More lines than any state needs.
    wxString longText;
    for (int i = 0; i < 8; ++i)
        longText += L"Several words that go on ";
    texts.push_back(longText + L"and on.");

    // In the program's own font, as the program shows it.
    ASSERT_TRUE(CAppResources::Get().CreateAppFonts());
    auto* window = new CWiFiSyncProgressDlg(SyncProgressModel(1));
    window->Show();
    PumpPending();
    // The baseline is taken before any text is set; both the growth and the return to normal size
    // are compared with it.
    const int drawnHeight = window->GetClientSize().y;
    auto* label = dynamic_cast<wxStaticText*>(window->FindWindow(CWiFiSyncProgressDlg::kTextId));
    auto* gauge = dynamic_cast<wxGauge*>(window->FindWindow(CWiFiSyncProgressDlg::kGaugeId));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(gauge, nullptr);
    // Measured apart from the window, as the label will draw its lines.
    wxBitmap bitmap(8, 8);
    // A memory DC needs a bitmap selected before it can measure text. Nothing is drawn, so 8 by 8
    // pixels is enough.
    wxMemoryDC dc(bitmap);
    dc.SetFont(label->GetFont());
    for (const wxString& text : texts) {
        window->SetText(text);
        PumpPending();
        EXPECT_EQ(window->GetText(), text);
        wxCoord width = 0, height = 0;
        // This call breaks lines only at newlines in the string, so it measures the label's
        // wrapped string, while GetText must still return the original text without added breaks.
        dc.GetMultiLineTextExtent(label->GetLabel(), &width, &height);
        EXPECT_LE(width, label->GetClientSize().x) << text;
        EXPECT_LE(height, label->GetClientSize().y) << text;
        EXPECT_LE(label->GetRect().GetBottom(), gauge->GetRect().GetTop()) << text;
        EXPECT_LE(gauge->GetRect().GetBottom(), window->GetClientSize().y) << text;
    }
    // The last text needs more lines than the window was drawn for.
    EXPECT_GT(window->GetClientSize().y, drawnHeight);
    // The height is read without pumping events, so SetText must redo the layout before it
    // returns, and must shrink the window as well as grow it.
    window->SetText(L"Sync completed");
    EXPECT_EQ(window->GetClientSize().y, drawnHeight);
    window->Destroy();
    PumpPending();
}

} // namespace
