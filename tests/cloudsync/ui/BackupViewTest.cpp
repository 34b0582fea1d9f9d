/*
 * Drives the backup view in a real frame, from an empty cached list through the worker's fetch to
 * a button's request. The local service delivers its list by writing it into the shared
 * preferences, not by returning it, so the test empties that cache before the view is made and
 * again at the end. Button colours are compared as well as enabled flags, because a control can
 * refuse clicks while still looking active.
 */
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "cloudsync/ui/BackupView.h"
#include "cloudsync/ui/ProgramCloudSyncViews.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"
#include "support/ui/Pixels.h"

namespace {

// The colour of the button's face near its corner as it paints in `state`.
std::string PaintedFace(const CFlatButton& button, const FlatButtonState& state)
{
    wxBitmap bitmap(button.GetSize());
    {
        // The inner block ends the DC's life first: a bitmap must not be read while it is still
        // selected into a memory DC.
        wxMemoryDC dc(bitmap);
        button.PaintTo(dc, state);
    }
    const wxImage image = bitmap.ConvertToImage();
    return PixelAt(image, 3, 3);
}

// The locked id is "f2", the entry under "1", so choosing row 1 must offer to unlock it.
constexpr wchar_t kListed[] =
    LR"({"intStatus":1,"bkupList":{"backups":"2","lastBackupTime":"","lockedFileId":"f2",)"
    LR"("0":{"fid":"f1","ts":"2023-11-14 22:13:20","recs":"12"},"1":{"fid":"f2","ts":"2023-11-15 08:00:00","recs":"3"}}})";

// The service's list comes from the worker; the buttons' requests are counted.
class CListingService final : public IBackupService {
public:
    int GetBackupList() override
    {
        CAppPrefMgr::GetInstance()->GetPrefs()->SetBackupListCache(kListed);
        return 1;
    }
    int BackupRecords() override { return 1; }
    int LockBackup(const std::string& fileId, int lock) override
    {
        locks.push_back(fileId + " " + std::to_string(lock));
        return 1;
    }
    int DownloadBackup(const std::string&, const std::filesystem::path&) override { return 1; }
    std::function<bool()> RestoreBackup(const std::string&) override
    {
        return [] { return true; };
    }
    std::optional<std::filesystem::path> ChooseFolder(const std::wstring&, const std::filesystem::path&) override
    {
        return std::nullopt;
    }
    std::vector<std::string> locks;
};

TEST(BackupViewTest, ListsSelectsAndEnablesItsButtons)
{
    CModalRecorder person;
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // Starting from an empty cache means the two rows awaited below can come only from
    // GetBackupList.
    prefs->SetBackupListCache(L"");
    prefs->SetKey65(2);
    const auto service = std::make_shared<CListingService>();
    // The factory hands out the same shared service, so the test can read its recorded locks
    // afterwards.
    CProgramCloudSyncViews views([service](wxWindow*) { return service; });
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(700, 500));
    auto* view = dynamic_cast<CBackupView*>(views.CreateBackupView(frame));
    ASSERT_NE(view, nullptr);
    frame->Show();

    auto* list = dynamic_cast<wxVListBox*>(view->FindWindow(CBackupView::kListId));
    auto* toggle = dynamic_cast<CFlatButton*>(view->FindWindow(CBackupView::kToggleMasterId));
    auto* restore = dynamic_cast<CFlatButton*>(view->FindWindow(CBackupView::kRestoreId));
    ASSERT_TRUE(list && toggle && restore);
    ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 2; }));
    EXPECT_TRUE(list->IsShown());
    // With nothing chosen the buttons look disabled, not only act so.
    EXPECT_FALSE(restore->IsEnabled());
    EXPECT_NE(PaintedFace(*restore, {}), PaintedFace(*restore, {.disabled = true}));
    EXPECT_FALSE(view->FindWindow(CBackupView::kStatusId)->IsShown());

    list->SetSelection(1);
    // SetSelection in code sends no list event, so the one a person's click would cause is sent by
    // hand.
    wxCommandEvent select(wxEVT_LISTBOX, CBackupView::kListId);
    select.SetInt(1);
    list->GetEventHandler()->ProcessEvent(select);
    EXPECT_TRUE(restore->IsEnabled());
    EXPECT_EQ(toggle->GetLabel(), "UNLOCK");
    wxCommandEvent click(wxEVT_BUTTON, CBackupView::kToggleMasterId);
    toggle->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(service->locks, std::vector<std::string>{"f2 0"});
    EXPECT_TRUE(person.shown.empty());

    frame->Destroy();
    // Destroy only schedules a frame's deletion; pumping lets it finish before the preferences
    // change again.
    PumpPending();
    prefs->SetBackupListCache(L"");
}

} // namespace
