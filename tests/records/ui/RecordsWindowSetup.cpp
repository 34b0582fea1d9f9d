/*
 * Builds a shown main window on a fixture vault for window tests and takes it apart again. SetUp
 * makes the vault, installs the resources, then opens the frame and casts its middle and right
 * panes; TearDown destroys the frame first and releases the database last. The preferences, the
 * resources and the session state outlive a single test, so they are reset here.
 */
#include "records/ui/RecordsWindowSetup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "controls/EditFieldState.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/IconImageLists.h"
#include "app/ui/MainFrame.h"
#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "items/Uid.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordListModel.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/RecordListPane.h"
#include "storage/CurrentDatabase.h"
#include "support/ui/EventPump.h"

void PrepareRecordsWindows()
{
    InstallResources(GetProgramResources());
    CAppResources& resources = CAppResources::Get();
    resources.CreateUIFonts();
    EXPECT_TRUE(resources.CreateAppFonts());
    // Loaded once per process: the details form shows record icons.
    CIconImageLists& icons = resources.GetIconLists();
    if (icons.GetIconList64().GetCount() == 0) {
        EXPECT_TRUE(LoadIconImageLists(icons, std::filesystem::path(TW_RESOURCES_DIR) / "icons", {}));
    }
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetKey76(L"");
    prefs->SetCategoryFilter(kNoFilterUid);
    prefs->SetTypeFilter(kNoFilterUid);
}

void ForgetRecordsWindows()
{
    InstallResources({});
}

void ShowRecordsFrame(CMainFrame& frame)
{
    frame.SetSize(1024, 768);
    frame.Move(0, 0);
    frame.Show();
    EXPECT_TRUE(PumpUntil([&] { return frame.IsShownOnScreen(); }));
    for (int i = 0; i < 10; ++i)
        PumpPending();
}

CMainFrame* OpenRecordsFrame()
{
    auto* frame = new CMainFrame(CMainFrame::Options{1, 1});
    ShowRecordsFrame(*frame);
    return frame;
}

CRecord* SelectShownRecord(CRecordListPane& pane, const std::function<bool(const CRecord&)>& test)
{
    // This is a reference into the model, so the record pointer is copied out before the selection
    // and the pumping; a change to the list during them cannot alter what is returned.
    const auto& shown = pane.GetModel()->Shown();
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (test(*shown[i])) {
            CRecord* record = shown[i];
            pane.GetModel()->SelectRow(static_cast<int>(i));
            pane.RefreshRecordList(record);
            for (int pump = 0; pump < 10; ++pump)
                PumpPending();
            return record;
        }
    return nullptr;
}

void RecordsFrameTest::SetUp()
{
    std::string error;
    ASSERT_TRUE(MakeFixtureVault(error)) << error;
    PrepareRecordsWindows();
    m_frame = OpenRecordsFrame();
    m_pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
    m_form = dynamic_cast<CRecordDetailsForm*>(m_frame->GetRightPane());
    ASSERT_NE(m_pane, nullptr);
    ASSERT_NE(m_form, nullptr);
}

void RecordsFrameTest::TearDown()
{
    // GoogleTest runs TearDown even when a fatal assertion ended SetUp, so the frame may still be
    // null here.
    if (m_frame != nullptr)
        m_frame->Destroy();
    // wxWidgets defers the deletion of a destroyed top-level window to the event loop; pumping
    // lets it go while the resources and the database still exist.
    PumpPending();
    g_bEditingField = false;
    CSessionState::GetInstance().reloadAfterEdit = 0;
    ForgetRecordsWindows();
    ASSERT_TRUE(ReleaseCurrentDatabase());
}
