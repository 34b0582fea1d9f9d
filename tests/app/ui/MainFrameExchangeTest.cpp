/*
 * Drives the main window through its menu commands against a fixture vault and checks what a
 * backup and a duplicate search leave behind. The vault and resources are set up before the
 * window, and the window goes before the database is released. Each test creates its modal
 * recorder before sending a command, so the message boxes that follow are captured and can be
 * compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <wx/config.h>

#include "security/BackupPruning.h"
#include "controls/MainCommands.h"
#include "controls/ProgramResources.h"
#include "controls/WorkerRegistry.h"
#include "app/ui/MainFrame.h"
#include "exchange/Exchange.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/Resources.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace fs = std::filesystem;

namespace {

class MainFrameExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        InstallResources(GetProgramResources());
        wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
        // Cleared here and in TearDown, because the backup test expects exactly one file and a
        // leftover would make it two.
        fs::remove_all(LocalBackupFolder());
        m_frame = new CMainFrame(CMainFrame::Options{.scaleX = 1, .scaleY = 1, .recordsView = false});
        m_frame->SetSize(1024, 768);
        m_frame->Show();
        PumpPending();
    }
    void TearDown() override
    {
        // Wait for the workers first: the window and the database they may still be using are
        // taken away below.
        EXPECT_TRUE(PumpUntil([] { return !GetWorkerRegistry().IsAnyRunning(); }));
        m_frame->Destroy();
        PumpPending();
        InstallResources({});
        fs::remove_all(LocalBackupFolder());
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    void Command(int command)
    {
        // The event is handled before ProcessWindowEvent returns, and the result is false when no
        // handler took it, so an unbound command fails here.
        wxCommandEvent event(wxEVT_MENU, WindowIdOfCommand(command));
        event.SetEventObject(m_frame);
        EXPECT_TRUE(m_frame->ProcessWindowEvent(event));
    }

    int LiveRecords() const
    {
        const auto db = GetCurrentDatabase();
        // Held for the whole loop, so the count and the indexes describe the same list. Deleted
        // records stay in the list and add 0: three records with one deleted give 2.
        const auto lock = db->Lock();
        int live = 0;
        for (std::int32_t i = 0; i < db->GetRecordList().GetCount(); ++i)
            live += db->GetRecordList().GetRecordAt(i)->IsDeleted() ? 0 : 1;
        return live;
    }

    CMainFrame* m_frame = nullptr;
};

TEST_F(MainFrameExchangeTest, BackupFromTheMenuWritesTheFileAndSaysSo)
{
    CModalRecorder person;
    Command(cmd::kBackup);
    ASSERT_EQ(person.shown.size(), 1u);
    EXPECT_EQ(person.shown[0].text, L"Backup successful");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(LocalBackupFolder()))
        files.push_back(entry.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(IsLocalBackupName(files[0])) << files[0];
}

TEST_F(MainFrameExchangeTest, TheDuplicateQuestionComesOnTheWindowThreadAndNoKeepsEverything)
{
    {
        const auto db = GetCurrentDatabase();
        const auto lock = db->Lock();
        auto copy = std::make_unique<CRecord>(*db->GetRecordList().GetRecordAt(0));
        // With its ids cleared the copy differs from record 0 in identity but not in content,
        // which makes the one duplicate the question must count.
        copy->SetLocalId(0);
        copy->SetUid({});
        ASSERT_TRUE(db->InsertRecord(copy));
    }
    // Taken after the insert, so it includes the copy; answering No must leave this same number.
    const int live = LiveRecords();
    CModalRecorder person;
    person.answers = {{wxID_NO, {}}};
    Command(cmd::kDeDupe);
    ASSERT_TRUE(PumpUntil([] { return !GetWorkerRegistry().IsRunning(WorkerKind::Dedupe); }));
    // The worker's end can leave events queued for the window; they are handled before the results
    // are read.
    PumpPending();
    ASSERT_EQ(person.shown.size(), 1u);
    EXPECT_EQ(person.shown[0].text, DuplicateCountText(1));
    EXPECT_EQ(person.shown[0].caption, kDuplicateRecordsCaption);
    EXPECT_TRUE(person.shown[0].onMainThread);
    EXPECT_EQ(LiveRecords(), live);
    EXPECT_FALSE(m_frame->IsBusy());
}

} // namespace
