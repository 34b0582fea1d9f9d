#include <gtest/gtest.h>

#include <chrono>

#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/splitter.h>
#include <wx/weakref.h>

#include "app/IdleLock.h"
#include "controls/ModalStack.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ColumnSplitter.h"
#include "app/ui/MainFrame.h"
#include "app/ui/RemovedDrive.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "support/FakeTime.h"
#include "support/ui/EventPump.h"

namespace {

using namespace std::chrono_literals;

class MainFrameLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallResources(GetProgramResources());
        wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
        prefs->SetPaneWidths(180, 320, 500);
        prefs->SetAutoLockEnabled(true);
        prefs->SetAutoLockMinutes(1);
        prefs->SetSyncMethod(3);
        m_frame = new CMainFrame(CMainFrame::Options{.scaleX = 1, .scaleY = 1, .recordsView = false});
        m_frame->SetSize(wxSize(1024, 768));
        m_frame->Show();
        EXPECT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
        PumpPending();
    }
    void TearDown() override
    {
        CMainFrame::SetLockSheet(nullptr);
        if (m_frame)
            m_frame->Destroy();
        PumpPending();
        prefs->SetAutoLockMinutes(10);
        prefs->SetSyncMethod(0);
        InstallResources({});
    }

    // No input for the idle period, then the timer fires.
    void GoIdle()
    {
        m_frame->ResetIdleTimer();
        time.Clock().Advance(60s);
        m_frame->OnIdleTimer();
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScopedFakeTime time;
    wxWeakRef<CMainFrame> m_frame;
};

TEST_F(MainFrameLockTest, IdleLocksHiddenUntilTheUnlockAndCtrlLWaits)
{
    int sheets = 0;
    bool hiddenDuringSheet = false;
    bool appLocked = false;
    CMainFrame::SetLockSheet([&](wxWindow* owner) {
        ++sheets;
        EXPECT_EQ(owner, m_frame.get());
        hiddenDuringSheet = !m_frame->IsShown();
        appLocked = CAppResources::Get().IsLocked();
        // Ctrl+L while the sheet shows locks nothing more.
        m_frame->OnLockNow();
        PumpPending();
        return true;
    });
    // Input before the period passed: the timer waits for the rest.
    m_frame->ResetIdleTimer();
    time.Clock().Advance(30s);
    m_frame->ResetIdleTimer();
    time.Clock().Advance(30s);
    m_frame->OnIdleTimer();
    PumpPending();
    EXPECT_EQ(sheets, 0);

    time.Clock().Advance(30s);
    m_frame->OnIdleTimer();
    ASSERT_TRUE(PumpUntil([&] { return sheets > 0; }));
    PumpPending();
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(hiddenDuringSheet);
    EXPECT_TRUE(appLocked);
    EXPECT_TRUE(m_frame->IsShown());
    EXPECT_FALSE(CAppResources::Get().IsLocked());

    // Unlocked, Ctrl+L locks again.
    m_frame->OnLockNow();
    EXPECT_TRUE(PumpUntil([&] { return sheets == 2; }));
}

TEST_F(MainFrameLockTest, CancelClosesAndKeepsThePaneWidths)
{
    m_frame->GetSplitterB().SetSashPosition(360);
    wxSplitterEvent dragged(wxEVT_SPLITTER_SASH_POS_CHANGED, &m_frame->GetSplitterB());
    dragged.SetSashPosition(360);
    m_frame->GetSplitterB().ProcessWindowEvent(dragged);
    PumpPending();
    CMainFrame::SetLockSheet([](wxWindow*) { return false; });
    GoIdle();
    EXPECT_TRUE(PumpUntil([&] { return !m_frame; }));
    int navigation = 0, middle = 0, right = 0;
    prefs->GetPaneWidths(navigation, middle, right);
    EXPECT_EQ(middle, 360);
}

// A question open over the window when the lock comes, nested in a dialog
// of ours: both end as Cancel, innermost first, and only then the sheet
// shows; the callers find the window still there.
TEST_F(MainFrameLockTest, LockEndsOpenDialogsAsCancelBeforeTheSheetShows)
{
    for (const bool unlock : {true, false}) {
        SCOPED_TRACE(unlock ? "unlocked" : "unlock cancelled");
        int sheets = 0;
        bool dialogsOpenDuringSheet = true;
        CMainFrame::SetLockSheet([&](wxWindow*) {
            ++sheets;
            dialogsOpenDuringSheet = CModalStack::Get().AnyOpen();
            return unlock;
        });
        UIAnswer answer = UIAnswer::Yes;
        bool lockedButThereAfterTheBox = false;
        {
            // Scoped: a dialog of the frame goes before the frame may.
            wxDialog outer(m_frame, wxID_ANY, "Outer");
            outer.CallAfter([&] {
                // Comes while the question below waits for the person.
                m_frame->CallAfter([&] { m_frame->OnLockNow(); });
                answer = GetUIServices()->ShowMessageText(L"Are you sure?", L"", UIButtons::YesNo);
                lockedButThereAfterTheBox = m_frame && CAppResources::Get().IsLocked() && sheets == 0;
            });
            EXPECT_EQ(outer.ShowModal(), wxID_CANCEL);
        }
        EXPECT_EQ(answer, UIAnswer::Cancel);
        EXPECT_TRUE(lockedButThereAfterTheBox);
        EXPECT_EQ(sheets, 0);
        ASSERT_TRUE(PumpUntil([&] { return sheets == 1; }));
        EXPECT_FALSE(dialogsOpenDuringSheet);
        if (unlock) {
            PumpPending();
            EXPECT_TRUE(m_frame->IsShown());
            EXPECT_FALSE(CAppResources::Get().IsLocked());
        } else {
            EXPECT_TRUE(PumpUntil([&] { return !m_frame; }));
        }
    }
}

// A close asked for while a dialog is open (a worker's quit) waits until the
// dialog has returned to its caller.
TEST_F(MainFrameLockTest, CloseWhileADialogIsOpenEndsItFirst)
{
    {
        wxDialog dialog(m_frame, wxID_ANY, "Open");
        dialog.CallAfter([&] { m_frame->CloseDiscardingEdits(); });
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
        EXPECT_TRUE(m_frame);
    }
    EXPECT_TRUE(PumpUntil([&] { return !m_frame; }));
}

// The program's drive went away: an open dialog ends as Cancel and the
// window closes, nothing asked.
TEST_F(MainFrameLockTest, RemovedDriveClosesTheWindowAfterItsDialogs)
{
    {
        wxDialog dialog(m_frame, wxID_ANY, "Open");
        dialog.CallAfter([] { EndProgramForRemovedDrive(); });
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    }
    EXPECT_TRUE(PumpUntil([&] { return !m_frame; }));
}

// Before the main window: the unlock is cancelled, which ends start-up.
TEST(RemovedDrive, WithoutTheMainWindowTheOpenDialogIsCancelled)
{
    wxDialog unlock(nullptr, wxID_ANY, "Unlock");
    unlock.CallAfter([] { EndProgramForRemovedDrive(); });
    EXPECT_EQ(unlock.ShowModal(), wxID_CANCEL);
}

TEST_F(MainFrameLockTest, IdleLockWaitsUntilEveryBusyWorkHasEnded)
{
    int sheets = 0;
    CMainFrame::SetLockSheet([&](wxWindow*) {
        ++sheets;
        return true;
    });
    m_frame->SetBusy(BusyKind::PhoneSync, true);
    m_frame->SetBusy(BusyKind::Import, true);
    m_frame->SetBusy(BusyKind::Import, false);
    GoIdle();
    PumpPending();
    EXPECT_EQ(sheets, 0);
    // Re-armed for the postponement, still busy with the phone.
    EXPECT_EQ(m_frame->PostponeIdleLock(), kIdleTimerId);
    time.Clock().Advance(10s);
    m_frame->OnIdleTimer();
    PumpPending();
    EXPECT_EQ(sheets, 0);

    m_frame->SetBusy(BusyKind::PhoneSync, false);
    time.Clock().Advance(10s);
    m_frame->OnIdleTimer();
    EXPECT_TRUE(PumpUntil([&] { return sheets == 1; }));
}

} // namespace
