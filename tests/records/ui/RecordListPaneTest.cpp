#include <gtest/gtest.h>

#include <string>

#include <wx/uiaction.h>

#include "app/ProgramResources.h"
#include "app/ui/AppResources.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/DropListButton.h"
#include "app/ui/Edits.h"
#include "app/ui/MainFrame.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
#include "records/RecordToolbarLayout.h"
#include "records/ui/RecordListCtrl.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordsViews.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "records/ui/RecordsWindowSetup.h"
#include "support/ui/EventPump.h"

namespace {

class RecordListPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        PrepareRecordsWindows();
        m_frame = OpenRecordsFrame();
        m_pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
        ASSERT_NE(m_pane, nullptr);
    }
    void TearDown() override
    {
        m_frame->Destroy();
        PumpPending();
        ForgetRecordsWindows();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    int LiveRecords() const { return GetCurrentDatabase()->GetRecordList().CountMatching(kNoFilterUid, kNoFilterUid); }
    static int CountIn(const wxString& text) { return std::stoi(text.AfterLast('(').ToStdWstring()); }
    wxPoint RowPoint(int row, bool mark = false) const
    {
        CRecordListCtrl* list = m_pane->GetList();
        const wxRect rect =
            mark ? list->GetMarkRect(static_cast<std::size_t>(row)) : list->GetItemRect(static_cast<std::size_t>(row));
        return list->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    }
    void Click(wxPoint where, int button = wxMOUSE_BTN_LEFT)
    {
        wxUIActionSimulator mouse;
        mouse.MouseMove(where);
        PumpPending();
        mouse.MouseClick(button);
        for (int i = 0; i < 5; ++i)
            PumpPending();
    }

    CMainFrame* m_frame = nullptr;
    CRecordListPane* m_pane = nullptr;
};

TEST_F(RecordListPaneTest, ShowsTheVaultAndFollowsSearchFilterAndSort)
{
    CRecordListModel& model = *m_pane->GetModel();
    EXPECT_EQ(static_cast<int>(m_pane->GetRowCount()), LiveRecords());
    EXPECT_EQ(m_frame->GetRecordListView()->GetCurrentRecord(), model.Shown().front());
    EXPECT_EQ(CountIn(m_pane->GetCategoryButton()->GetLabel()), LiveRecords());

    m_pane->GetSearch()->SetValue("portal");
    ASSERT_TRUE(PumpUntil([&] { return model.IsSearchActive(); }));
    EXPECT_LT(m_pane->GetRowCount(), static_cast<std::size_t>(LiveRecords()));
    EXPECT_EQ(CountIn(m_pane->GetTypeButton()->GetLabel()), static_cast<int>(m_pane->GetRowCount()));
    m_pane->GetSearch()->SetValue("");
    ASSERT_TRUE(PumpUntil([&] { return !model.IsSearchActive(); }));

    // Choosing the "Favorites" row of the category list.
    const int favourites = m_pane->GetCategoryButton()->GetList().GetCount() - 2;
    wxCommandEvent chosen(TW_EVT_DROP_LIST_CHOSEN, CRecordListPane::kCategoryId);
    chosen.SetInt(favourites);
    m_pane->GetCategoryButton()->ProcessWindowEvent(chosen);
    for (const CRecord* r : model.Shown())
        EXPECT_TRUE(r->IsFavorite());
    EXPECT_TRUE(m_pane->GetCategoryButton()->GetLabel().StartsWith("Favorites ("))
        << m_pane->GetCategoryButton()->GetLabel();

    const bool descending = model.GetSortDescending();
    m_pane->OnSortChoice(model.GetSortField());
    EXPECT_NE(model.GetSortDescending(), descending);
}

TEST_F(RecordListPaneTest, RightClickSelectsChecksMoveAndTheFavouriteMark)
{
    CRecordListModel& model = *m_pane->GetModel();
    Click(RowPoint(1), wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(model.IsSelectMode());
    EXPECT_TRUE(m_pane->GetList()->IsCheckMode());
    Click(RowPoint(1));
    Click(RowPoint(2));
    EXPECT_EQ(model.CountChecked(), 2);
    EXPECT_TRUE(m_pane->GetList()->IsItemChecked(2));
    CRecord* first = model.Shown()[1];
    CRecord* second = model.Shown()[2];
    m_pane->OnMoveChoice(5000 + 2);
    const UID type = GetCurrentDatabase()->GetTypesList().GetLiveUidAt(2);
    EXPECT_EQ(first->GetTypeUid(), type);
    EXPECT_EQ(second->GetTypeUid(), type);
    EXPECT_FALSE(model.IsSelectMode());

    // A click on a mark flips the favourite and recounts the row.
    const auto favouritesOf = [&] {
        return CountIn(
            m_pane->GetCategoryButton()->GetList().GetItemText(m_pane->GetCategoryButton()->GetList().GetCount() - 2));
    };
    const int before = favouritesOf();
    CRecord* record = model.Shown()[3];
    const bool was = record->IsFavorite();
    Click(RowPoint(3, true));
    EXPECT_NE(record->IsFavorite(), was);
    EXPECT_EQ(favouritesOf(), before + (was ? -1 : 1));
    EXPECT_EQ(GetCurrentDatabase()->GetRecordList().FindByDUID(record->GetLocalId()), record);
    Click(RowPoint(3), wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(model.IsSelectMode());
    Click(RowPoint(3), wxMOUSE_BTN_RIGHT);
    EXPECT_FALSE(model.IsSelectMode());
}

TEST(RecordToolbarLayoutTest, FacesAndQuarters)
{
    EXPECT_STREQ(MakeLocalFace(false, 1).text, L"Make Local");
    EXPECT_EQ(MakeLocalFace(true, 1).image, 356);
    EXPECT_STREQ(MakeLocalFace(true, 1).text, L"Sync To Cloud");
    EXPECT_STREQ(MakeLocalFace(true, 2).text, L"Sync To Device");
    EXPECT_STREQ(MakeLocalFace(true, 0).text, L"Sync To Device");

    std::array<ToolbarRect, kToolbarButtons> rects{};
    // No sync: Make Local hidden, the others close up from the left.
    ASSERT_TRUE(LayoutToolbar(400, 41, 1, 1, 1, {false, true, true, true}, rects));
    EXPECT_EQ(rects[kDuplicate], (ToolbarRect{1, 0, 100, 41}));
    EXPECT_EQ(rects[kShare], (ToolbarRect{102, 0, 100, 41}));
    EXPECT_EQ(rects[kTrash], (ToolbarRect{203, 0, 100, 41}));
    ASSERT_TRUE(LayoutToolbar(400, 82, 1, 2, 2, {true, true, true, true}, rects));
    EXPECT_EQ(rects[kMakeLocal], (ToolbarRect{1, 0, 100, 82}));
    EXPECT_EQ(rects[kDuplicate], (ToolbarRect{101, 0, 100, 82}));
    EXPECT_EQ(rects[kSave], (ToolbarRect{200, 5, 80, 72}));
    EXPECT_EQ(rects[kCancel], (ToolbarRect{300, 5, 80, 72}));
    rects = {};
    EXPECT_FALSE(LayoutToolbar(3, 41, 1, 1, 1, {true, true, true, true}, rects));
    EXPECT_EQ(rects[kMakeLocal], ToolbarRect{});
}

} // namespace
