/*
 * Checks the progress window through its handle, from the window thread and from workers. A
 * CProgressHandle opens the window, passes texts to it and closes it; the tests see the effect
 * through GetWindow or by walking the toolkit's list of top-level windows. Tests with a worker
 * wait by pumping events, so that work handed to the window thread can run meanwhile. The last
 * test runs a slow load behind CWorkerLoadVault, and that load polls the bar's pulse count through
 * the dispatcher.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "controls/ui/ProgressDlg.h"
#include "app/ui/WxStartupPlatform.h"
#include "platform/Dispatcher.h"
#include "support/ui/EventPump.h"

namespace {

// Every progress window that exists now.
int OpenProgressWindows()
{
    int count = 0;
    // Destroying a top-level window only schedules its deletion, so it can stay in this list for a
    // while; IsBeingDeleted keeps it out of the count.
    for (wxWindow* window : wxTopLevelWindows)
        count += dynamic_cast<CProgressDlg*>(window) != nullptr && !window->IsBeingDeleted() ? 1 : 0;
    return count;
}

TEST(ProgressDlgTest, ShowsTheLastTextItWasGivenAndCloses)
{
    CProgressHandle progress(true);
    ASSERT_NE(progress.GetWindow(), nullptr);
    EXPECT_TRUE(progress.GetWindow()->IsShown());
    EXPECT_TRUE(progress.GetWindow()->GetTitle().StartsWith("Tarnwick Vault "));
    std::wstring text = L"Opening Vault of ann@example.org ...";
    progress.SetText(text);
    text.assign(text.size(), L'x'); // the window keeps its own copy
    EXPECT_EQ(progress.GetWindow()->GetText(), L"Opening Vault of ann@example.org ...");
    progress.SetText(L"second");
    EXPECT_EQ(progress.GetWindow()->GetText(), L"second");

    progress.Close();
    PumpPending();
    EXPECT_EQ(progress.GetWindow(), nullptr);
    EXPECT_TRUE(PumpUntil([] { return OpenProgressWindows() == 0; }));
    progress.SetText(L"after close"); // does nothing
    progress.Close();

    // A new window per use, without a title when asked.
    CProgressHandle next(false);
    ASSERT_NE(next.GetWindow(), nullptr);
    EXPECT_TRUE(next.GetWindow()->GetTitle().empty());
}

TEST(ProgressDlgTest, FromAWorkerAWindowClosedBeforeItShowedNeverAppears)
{
    auto worker = std::async(std::launch::async, [] {
        CProgressHandle progress(false);
        progress.SetText(L"never shown");
        progress.Close();
        progress.SetText(L"ignored");
    });
    // A zero wait only polls the future. Blocking on it would keep this thread from handling
    // events while the worker runs.
    ASSERT_TRUE(PumpUntil([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    PumpPending();
    EXPECT_EQ(OpenProgressWindows(), 0);

    // And a worker's text reaches a window that is shown.
    std::unique_ptr<CProgressHandle> shown;
    // The worker writes `shown`, and this thread reads it only once the future is ready, so the
    // two never use it at the same time.
    auto opener = std::async(std::launch::async, [&] {
        shown = std::make_unique<CProgressHandle>(false);
        shown->SetText(L"from a worker");
    });
    ASSERT_TRUE(PumpUntil([&] { return opener.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(
        PumpUntil([&] { return shown->GetWindow() != nullptr && shown->GetWindow()->GetText() == "from a worker"; }));
    shown->Close();
}

// A vault load that ends only after the bar has moved a few times: the
// window thread must keep running its timer while the load works.
class SlowVault final : public IStartupVault {
public:
    explicit SlowVault(CProgressHandle& progress) : m_progress(progress) {}
    int LoadAndApplySort() override
    {
        // 2000 tries with 10 ms between them give the bar at least 20 seconds; after that -1 fails
        // the test instead of hanging it.
        for (int tries = 0; tries < 2000; ++tries) { // a guard only
            // The window is looked up and read on the window thread, while this worker waits. A
            // call that brings no value counts as 0 pulses and the polling goes on.
            const auto pulses = GetDispatcher()->InvokeAndWait([this]() -> std::uint64_t {
                CProgressDlg* window = m_progress.GetWindow();
                return window != nullptr ? window->GetPulseCount() : 0;
            });
            if (pulses.value_or(0) >= 5)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    bool CreateDefaultContent() override { return true; }
    bool ImportSampleData() override { return true; }
    ConversionStage ConvertPreviousGeneration(ConversionStage) override { return ConversionStage::Done; }
    void CheckUser() override {}

private:
    // Not owned: the handle must outlive this vault.
    CProgressHandle& m_progress;
};

TEST(ProgressDlgTest, TheBarMovesWhileTheVaultLoadsOnAWorker)
{
    CProgressHandle progress(true);
    SlowVault slow(progress);
    CWorkerLoadVault vault(slow);
    EXPECT_EQ(vault.LoadAndApplySort(), 0);
    EXPECT_GE(progress.GetWindow()->GetPulseCount(), 5u);
    progress.Close();
}

} // namespace
