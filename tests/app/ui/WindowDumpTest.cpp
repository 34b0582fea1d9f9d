#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "app/ui/WindowDump.h"
#include "controls/ModalStack.h"
#include "support/ui/EventPump.h"
#include "support/ui/UserInput.h"

namespace {

// A message box of the toolkit runs outside our windows; the picture still
// tells it from the modal stack, its buttons as a person reads them.
TEST(WindowDumpTest, AnOpenMessageBoxShowsWithItsMessageAndButtons)
{
    wxMessageDialog box(nullptr, "Would you like to save your changes?", "Tarnwick Vault",
                        wxYES_NO | wxCANCEL | wxICON_QUESTION);
    const std::string question = "wxMessageDialog title=\"Tarnwick Vault\" message=\"Would you like to save your "
                                 "changes?\" buttons=\"Yes|No|Cancel\" modal";
    EXPECT_EQ(DescribeShownWindows().find("wxMessageDialog"), std::string::npos);
    ASSERT_TRUE(CModalStack::Get().Enter(static_cast<wxWindow*>(&box)));
    EXPECT_NE(DescribeShownWindows().find(question), std::string::npos) << DescribeShownWindows();
    CModalStack::Get().Exit(static_cast<wxWindow*>(&box));
    EXPECT_EQ(DescribeShownWindows().find("wxMessageDialog"), std::string::npos);
}

// The open popup menu shows with its entries and the highlighted one, a
// submenu after it, and nothing once it closed.
TEST(WindowDumpTest, TheOpenMenuShowsItsEntriesAndHighlight)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "tw-window-dump-test.txt";
    setenv("TW_TEST_WINDOW_DUMP", file.c_str(), 1);
    InstallWindowDumpOnSignal();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Menus");
    wxMenu menu;
    auto* sub = new wxMenu;
    sub->Append(wxID_ANY, "CSV");
    menu.AppendSubMenu(sub, "Import");
    menu.AppendSeparator();
    const int exitId = menu.Append(wxID_ANY, "E&xit")->GetId();
    const auto send = [frame](wxEventType type, int id, wxMenu* which) {
        wxMenuEvent event(type, id, which);
        frame->HandleWindowEvent(event);
    };
    send(wxEVT_MENU_OPEN, -1, &menu);
    send(wxEVT_MENU_HIGHLIGHT, exitId, &menu);
    EXPECT_NE(DescribeShownWindows().find("menu entries=\"Import|Exit\" highlighted=\"Exit\""), std::string::npos)
        << DescribeShownWindows();
    send(wxEVT_MENU_OPEN, -1, sub);
    EXPECT_NE(DescribeShownWindows().find("menu entries=\"CSV\""), std::string::npos);
    send(wxEVT_MENU_CLOSE, -1, &menu);
    EXPECT_EQ(DescribeShownWindows().find("menu entries"), std::string::npos);
    StopWindowDump();
    unsetenv("TW_TEST_WINDOW_DUMP");
    std::filesystem::remove(file.string() + ".ready");
    frame->Destroy();
}

// "focused" names the control its window gives the keys even while another
// window holds the keyboard; "active" tells which window that is, so a test
// types only once its keys will arrive.
TEST(WindowDumpTest, OnlyTheWindowHoldingTheKeyboardShowsActive)
{
    auto* first = new wxFrame(nullptr, wxID_ANY, "First");
    auto* second = new wxFrame(nullptr, wxID_ANY, "Second");
    ASSERT_TRUE(ShowAtCorner(first));
    ASSERT_TRUE(ShowAtCorner(second));
    const auto holds = [](const char* title, const char* other) {
        const std::string picture = DescribeShownWindows();
        return picture.find("title=\"" + std::string(title) + "\" active") != std::string::npos &&
               picture.find("title=\"" + std::string(other) + "\" active") == std::string::npos;
    };
    for (const auto& [top, title, other] :
         {std::tuple{first, "First", "Second"}, std::tuple{second, "Second", "First"}}) {
        top->Raise();
        const char* const mine = title;
        const char* const theirs = other;
        EXPECT_TRUE(PumpUntil([&] { return holds(mine, theirs); })) << DescribeShownWindows();
    }
    first->Destroy();
    second->Destroy();
}

// Runs a real event loop, asleep in its wait for input between events as
// the program's is, until `done` holds; false when the guard ends it first.
bool RunLoopUntil(const std::function<bool()>& done)
{
    class CCheck final : public wxTimer {
    public:
        explicit CCheck(std::function<void()> check) : m_check(std::move(check)) {}
        void Notify() override { m_check(); }

    private:
        std::function<void()> m_check;
    };
    wxGUIEventLoop loop;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool held = false;
    CCheck check([&] {
        held = done();
        if (held || std::chrono::steady_clock::now() > guard)
            loop.Exit();
    });
    check.Start(10);
    loop.Run();
    return held;
}

// A thread that waits and takes signals, on one core with the window
// thread and run only when nothing else there wants the core: whatever its
// signal handler does to wake the window thread, the window thread runs at
// once, before the rest of the handler.
class CIdleSignalTaker {
public:
    explicit CIdleSignalTaker(const cpu_set_t& core)
        : m_thread([this, core] {
              (void)pthread_setaffinity_np(pthread_self(), sizeof core, &core);
              const sched_param none{};
              const bool idle = pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) == 0;
              std::unique_lock lock(m_mutex);
              m_ready = idle ? 1 : -1;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_stop; });
          })
    {
    }
    ~CIdleSignalTaker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    bool Ready()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready != 0; });
        return m_ready > 0;
    }
    void Signal() { (void)pthread_kill(m_thread.native_handle(), SIGUSR1); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_ready = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// The signal for a picture goes to the process, and the kernel hands it to
// any thread that does not block it (one that was just starting, or while
// the window thread blocked signals to start a thread). Every signal brings
// its picture, whichever thread took it and however the threads interleave.
TEST(WindowDumpTest, EverySignalBringsAPictureWhicheverThreadTakesIt)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("tw-window-dump-thread-" + std::to_string(getpid()) + ".txt");
    setenv("TW_TEST_WINDOW_DUMP", file.c_str(), 1);
    InstallWindowDumpOnSignal();
    cpu_set_t before;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
    cpu_set_t core;
    CPU_ZERO(&core);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &core);
            break;
        }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof core, &core), 0);
    {
        CIdleSignalTaker taker(core);
        ASSERT_TRUE(taker.Ready());
        for (int round = 0; round < 20; ++round) {
            std::filesystem::remove(file);
            taker.Signal();
            ASSERT_TRUE(RunLoopUntil([&] { return std::filesystem::exists(file); }))
                << "no picture for the signal of round " << round;
        }
        // One taken by the window thread itself, after the others.
        std::filesystem::remove(file);
        ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
        EXPECT_TRUE(RunLoopUntil([&] { return std::filesystem::exists(file); }));
    }
    EXPECT_EQ(pthread_setaffinity_np(pthread_self(), sizeof before, &before), 0);
    StopWindowDump();
    unsetenv("TW_TEST_WINDOW_DUMP");
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".ready");
}

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A handler on another thread may have read the pipe's descriptor just as
// the hook stops; its byte must land in that pipe, never in a file that got
// the number after a close. So stopping closes nothing, starting again takes
// the same pipe, and the signal still brings its picture.
TEST(WindowDumpTest, StoppingKeepsThePipeAndStartingAgainReusesIt)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("tw-window-dump-again-" + std::to_string(getpid()) + ".txt");
    setenv("TW_TEST_WINDOW_DUMP", file.c_str(), 1);
    InstallWindowDumpOnSignal();
    const std::size_t open = OpenDescriptors();
    StopWindowDump();
    EXPECT_EQ(OpenDescriptors(), open);
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0); // ignored once stopped
    InstallWindowDumpOnSignal();
    EXPECT_EQ(OpenDescriptors(), open);
    std::filesystem::remove(file);
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    EXPECT_TRUE(RunLoopUntil([&] { return std::filesystem::exists(file); }));
    StopWindowDump();
    unsetenv("TW_TEST_WINDOW_DUMP");
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".ready");
}

} // namespace
