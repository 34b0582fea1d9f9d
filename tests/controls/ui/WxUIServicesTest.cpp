/*
 * Checks that calls made on worker threads show their boxes, captions, progress and wait cursor on
 * the window thread and bring the answer back. The worker blocks while the test thread pumps
 * events in its place as the window thread, and a recorder answers the boxes from a prepared
 * queue. Results posted to windows travel by registered id, so a window closed in the meantime
 * gets none. The last test closes a dispatcher of its own to see what a late caller is told.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/utils.h>
#include <wx/thread.h>

#include "controls/StringTable.h"
#include "controls/ui/WindowRegistry.h"
#include "controls/ui/WxDispatchLoop.h"
#include "controls/ui/WxUIServices.h"
#include "platform/Dispatcher.h"
#include "platform/UIServices.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace {

// Runs `work` on a worker thread while the window thread pumps events, as a
// real worker runs beside the program's event loop.
template <typename Work> auto RunOnWorker(Work work)
{
    // The worker may be waiting for the window thread, which is this one, so a plain get() here
    // would leave both waiting for each other. The zero wait asks for the state without blocking,
    // and events are pumped between the questions.
    auto done = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return done.get();
}

TEST(WxUIServicesTest, AWorkersMessageIsShownOnTheWindowThreadAndAnswered)
{
    CModalRecorder person;
    // The answer has to be queued before the call, since the box is answered as soon as it is
    // shown.
    person.answers.push_back({wxID_NO, {}});
    const UIAnswer answer =
        RunOnWorker([] { return GetUIServices()->ShowMessage(57, UIButtons::YesNo, {L"/srv/vault"}); });

    EXPECT_EQ(answer, UIAnswer::No);
    ASSERT_EQ(person.shown.size(), 1u);
    const auto& box = person.shown[0];
    EXPECT_TRUE(box.onMainThread);
    EXPECT_EQ(box.kind, L"message");
    EXPECT_EQ(box.text, L"Tarnwick database was not found at /srv/vault. Do you want to proceed with creating a new "
                        L"database?");
    EXPECT_EQ(box.caption, std::wstring(kApplicationTitle));
    EXPECT_TRUE(box.style & wxYES_NO);
    EXPECT_TRUE(box.style & wxICON_QUESTION);
}

TEST(WxUIServicesTest, ButtonsIconsAndAnswersOfMessageBoxes)
{
    // `pressed` is the button the recorder presses and `expected` what the caller must get for it.
    // `expectedStyle` lists flags that must be present; others may be set as well.
    struct Case {
        int id;
        UIButtons buttons;
        int pressed;
        long expectedStyle;
        UIAnswer expected;
    };
    const Case cases[] = {
        {19, UIButtons::Ok, wxID_OK, wxOK | wxICON_INFORMATION, UIAnswer::Ok},
        {18, UIButtons::Ok, wxID_OK, wxOK | wxICON_WARNING, UIAnswer::Ok},
        {79, UIButtons::Ok, wxID_OK, wxOK | wxICON_ERROR, UIAnswer::Ok},
        {26, UIButtons::YesNoCancel, wxID_CANCEL, wxYES_NO | wxCANCEL, UIAnswer::Cancel},
        {55, UIButtons::OkCancel, wxID_CANCEL, wxOK | wxCANCEL, UIAnswer::Cancel},
        // A Yes/No box closed without a choice answers No.
        {13, UIButtons::YesNo, wxID_CANCEL, wxYES_NO, UIAnswer::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A recorder for each case, so `shown` holds that case's box alone and no answer is left
        // over from the case before.
        CModalRecorder person;
        person.answers.push_back({c.pressed, {}});
        EXPECT_EQ(GetUIServices()->ShowMessage(c.id, c.buttons, {}), c.expected);
        ASSERT_EQ(person.shown.size(), 1u);
        // Compared with the whole mask, because wxYES_NO is two bits and a plain truth test would
        // pass with one of them.
        EXPECT_EQ(person.shown[0].style & c.expectedStyle, c.expectedStyle);
        EXPECT_EQ(person.shown[0].text, MessageText(c.id));
    }
}

TEST(WxUIServicesTest, PasswordPromptGivesTheTypedTextOrNothing)
{
    CModalRecorder person;
    person.answers.push_back({wxID_OK, L"s3cret pass"});
    // Text comes with the cancel too, and must be dropped: the caller gets no value, not this
    // text.
    person.answers.push_back({wxID_CANCEL, L"typed then cancelled"});

    const auto typed = RunOnWorker([] { return GetUIServices()->AskPassword(L"Password of the file:", L"Import"); });
    // Asked from the window thread itself, where the first prompt came from a worker. The empty
    // caption is replaced by the application's title.
    const auto cancelled = GetUIServices()->AskPassword(L"Password of the file:", {});

    EXPECT_EQ(typed, std::optional<std::wstring>(L"s3cret pass"));
    EXPECT_EQ(cancelled, std::nullopt);
    ASSERT_EQ(person.shown.size(), 2u);
    EXPECT_EQ(person.shown[0].kind, L"password");
    EXPECT_TRUE(person.shown[0].onMainThread);
    EXPECT_EQ(person.shown[0].text, L"Password of the file:");
    EXPECT_EQ(person.shown[0].caption, L"Import");
    EXPECT_EQ(person.shown[1].caption, std::wstring(kApplicationTitle));
}

TEST(WxUIServicesTest, ResultsReachOnlyWindowsThatStillExist)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "kept");
    auto* pane = new wxPanel(frame);
    // The worker is given ids, not pointers, as a pointer would dangle once the window is closed.
    const UIWindowId frameId = CWindowRegistry::Get().Register(frame);
    const UIWindowId paneId = CWindowRegistry::Get().Register(pane);

    std::atomic<int> delivered{0};
    std::thread worker([&] {
        PostToWindow<wxFrame>(frameId, [&](wxFrame& target) {
            EXPECT_TRUE(wxThread::IsMain());
            target.SetTitle("result");
            ++delivered;
        });
        PostToWindow<wxPanel>(paneId, [&](wxPanel&) { ++delivered; });
    });
    // Joined without pumping, so both results are queued but not yet run when the pane goes. That
    // puts its closing exactly between posting and delivery.
    worker.join();
    pane->Destroy(); // closed before the posted results run
    EXPECT_TRUE(PumpUntil([&] { return delivered > 0; }));
    // Lets the pane's result run as well, if it were going to; without this a wrong second
    // delivery could come too late to be counted.
    PumpPending();

    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(frame->GetTitle(), "result");
    EXPECT_EQ(CWindowRegistry::Get().Find(paneId), nullptr);
    frame->Destroy();
    // Destroying a frame is put off until the event loop is idle, so the registry forgets it after
    // some pumping, not at once.
    EXPECT_TRUE(PumpUntil([&] { return CWindowRegistry::Get().Find(frameId) == nullptr; }));
}

TEST(WxUIServicesTest, CaptionsProgressAndTheWaitCursorFromAWorker)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
    auto* button = new wxButton(frame, wxID_OK, "OK");
    const UIWindowId buttonId = CWindowRegistry::Get().Register(button);

    // The worker returns what it saw and the checks follow on the test's thread, after the wait
    // cursor has been ended.
    const auto seen = RunOnWorker([&] {
        auto services = GetUIServices();
        services->SetCaption(buttonId, L"Wait (5 sec)");
        services->BeginWaitCursor();
        // Asked between the begin and the end of the wait cursor, and on the window thread, which
        // holds that state. No answer counts as not busy and fails the check below.
        const bool busy = GetDispatcher()->InvokeAndWait([] { return wxIsBusy(); }).value_or(false);
        services->EndWaitCursor();
        services->ShowProgress(40, L"Importing...");
        const bool progressShown = GetDispatcher()
                                       ->InvokeAndWait([] {
                                           for (const wxWindow* window : wxTopLevelWindows)
                                               if (dynamic_cast<const wxGenericProgressDialog*>(window))
                                                   return true;
                                           return false;
                                       })
                                       .value_or(false);
        services->ShowProgress(100, {});
        return std::make_pair(busy, progressShown);
    });

    EXPECT_EQ(button->GetLabel(), "Wait (5 sec)");
    EXPECT_TRUE(seen.first);
    EXPECT_FALSE(wxIsBusy());
    EXPECT_TRUE(seen.second);
    frame->Destroy();
    PumpPending();
}

TEST(WxUIServicesTest, CallAfterRunsOnceOnTheWindowThread)
{
    // These outlive the worker, which may finish before the timer fires; the callback writes to
    // them from the window thread.
    std::atomic<int> runs{0};
    std::atomic<bool> onMain{false};
    RunOnWorker([&] {
        GetUIServices()->CallAfter(std::chrono::milliseconds(5), [&] {
            // Set before the count goes up, so whoever sees a run also sees the thread it ran on.
            onMain = wxThread::IsMain();
            ++runs;
        });
        return 0;
    });
    EXPECT_TRUE(PumpUntil([&] { return runs > 0; }));
    // Four times the delay of 5 ms, then one more pump: a timer that repeats would show a second
    // run.
    wxMilliSleep(20);
    PumpPending();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(onMain);
}

TEST(WxUIServicesTest, AfterShutdownAWorkerGetsTheHarmlessAnswerWithoutABox)
{
    // Services of their own, so the installed ones stay open for other tests.
    auto dispatcher = std::make_shared<CDispatcher>(std::make_shared<CWxDispatchLoop>());
    auto services = std::make_shared<CWxUIServices>(dispatcher);
    CModalRecorder person;
    // Closed before the worker calls, so nothing can be handed to the window thread. The question
    // must come back as No and the password as missing, without waiting for a box.
    dispatcher->Close();

    const auto answers = RunOnWorker([&] {
        return std::make_pair(services->ShowMessage(16, UIButtons::YesNo, {}),
                              services->AskPassword(L"Password:", {}).has_value());
    });
    EXPECT_EQ(answers.first, UIAnswer::No);
    EXPECT_FALSE(answers.second);
    EXPECT_TRUE(person.shown.empty());
}

} // namespace
