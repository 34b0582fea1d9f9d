/*
 * Registers the windows for records, categories, types, password generation and icon choice under
 * fixed names. Each name gets a function that builds its window only when called, not at
 * registration. The main windows all come from OpenRecordFrame, which first reloads the sort and
 * clears the filters, because the database and preferences are shared by all these windows.
 * Callbacks then select a row, start an edit or switch a mode on the finished panes, and the
 * window is returned to the caller.
 */
#include "app/ui/RecordScreens.h"

#include <functional>
#include <vector>

#include <wx/listbox.h>
#include <wx/textctrl.h>

#include "controls/MainCommands.h"
#include "app/ui/AnchorPane.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ColumnSplitter.h"
#include "controls/ui/Edits.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ScreenSyncMethod.h"
#include "controls/ui/ScreenRegistry.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/ui/ChooseIconDlg.h"
#include "records/ui/GeneratePasswordDlg.h"
#include "records/ui/ItemsListPane.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordToolbar.h"
#include "records/ui/RecordsViews.h"
#include "records/ui/SpecialRows.h"
#include "records/ui/TypesDetailsPane.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

const wxSize kRecordScreenSize(1024, 768);

// A main window on the fixture's records as a new run shows them: the vault
// as its file holds it (a picture before may have changed records in
// memory), no search kept, no filters; `prepare` runs on its pane and
// toolbar.
CMainFrame* OpenRecordFrame(const std::function<void(CRecordListPane&, CRecordToolbar&)>& prepare = {})
{
    (void)GetCurrentDatabase()->LoadAndApplySort();
    // These preferences outlive a single window, so they are reset before the frame is made and
    // whatever it reads while being built is already the cleared state.
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetKey76(L"");
    prefs->SetCategoryFilter(kNoFilterUid);
    prefs->SetTypeFilter(kNoFilterUid);
    auto* frame = new CMainFrame();
    frame->SetSize(kRecordScreenSize);
    auto* pane = dynamic_cast<CRecordListPane*>(frame->GetMiddlePane());
    auto* toolbar = dynamic_cast<CRecordToolbar*>(frame->GetToolbarRow());
    // Both casts must succeed for `prepare` to run. Otherwise the frame is still returned, only
    // without the prepared state.
    if (prepare && pane != nullptr && toolbar != nullptr)
        prepare(*pane, *toolbar);
    return frame;
}

// A main window with a web login chosen in the list; `prepare` runs on its
// details form.
CMainFrame* OpenWebLoginFrame(const std::function<void(CMainFrame&, CRecordDetailsForm&)>& prepare = {})
{
    CMainFrame* frame = OpenRecordFrame([](CRecordListPane& pane, CRecordToolbar&) {
        const auto& shown = pane.GetModel()->Shown();
        // Takes the first record of type 18 whose first field is shorter than 40 characters: 39
        // passes, 40 is skipped. With no match nothing is selected here and the frame opens as it
        // is.
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i]->GetTypeUid() == MakeUidFromNumber(18) && shown[i]->GetFieldValue(0).GetText().size() < 40) {
                pane.GetModel()->SelectRow(static_cast<int>(i));
                // The refresh is given the record as well as the row, so the list settles on the
                // same choice. The loop must end right after it, since a refresh may replace the
                // list that `shown` refers to.
                pane.RefreshRecordList(shown[i]);
                break;
            }
    });
    // The form is fetched after OpenRecordFrame returns, so the selection has been made by the
    // time `prepare` works on it.
    auto* form = dynamic_cast<CRecordDetailsForm*>(frame->GetRightPane());
    if (prepare && form != nullptr)
        prepare(*frame, *form);
    return frame;
}

// The Categories (Types) view as the navigation puts it together.
CMainFrame* OpenItemsView(bool types)
{
    // Chosen in the navigation, as a person opens it.
    CMainFrame* frame = OpenRecordFrame();
    // The entry number is the NavMode value itself, so the navigation's entries and NavMode have
    // to stay in step.
    frame->GetAnchorPane()->ChooseEntry(static_cast<int>(types ? NavMode::Types : NavMode::Categories));
    return frame;
}

} // namespace

void RegisterRecordScreens()
{
    RegisterScreen("record-view", [] { return OpenWebLoginFrame(); });
    RegisterScreen(
        "generator",
        [] {
            auto* dialog = new CGeneratePasswordDlg(nullptr);
            // Generates once before the dialog is returned, so its list is filled without a click.
            dialog->OnGenerate();
            return dialog;
        },
        // Its list holds fresh passwords every time.
        [](wxTopLevelWindow& dialog) {
            std::vector<wxWindow*> lists;
            // GetChildren gives direct children only; a list box placed inside a nested panel
            // would not be found here.
            for (wxWindow* child : dialog.GetChildren())
                if (dynamic_cast<wxListBox*>(child) != nullptr)
                    lists.push_back(child);
            return lists;
        });
    RegisterScreen("record-edit", [] {
        // Goes through the same handler as a click into the value box of field row 2, so the form
        // enters edit mode by its usual path.
        return OpenWebLoginFrame(
            [](CMainFrame&, CRecordDetailsForm& form) { form.OnFieldClicked(form.GetFieldRow(2)->GetValueEdit()); });
    });
    RegisterScreen("record-new",
                   [] { return OpenWebLoginFrame([](CMainFrame& frame, CRecordDetailsForm&) { frame.NewRecord(); }); });
    RegisterScreen("record-duplicate", [] {
        CMainFrame* frame = OpenRecordFrame([](CRecordListPane& pane, CRecordToolbar&) {
            const auto& shown = pane.GetModel()->Shown();
            // Looks for the first record with an attachment, so the copy is made from a record
            // that has one.
            for (std::size_t i = 0; i < shown.size(); ++i)
                if (shown[i]->HasAttachment()) {
                    pane.GetModel()->SelectRow(static_cast<int>(i));
                    pane.RefreshRecordList(shown[i]);
                    break;
                }
        });
        // Works on the current selection, so it has to follow the callback above that makes it.
        frame->DuplicateSelectedRecord();
        return frame;
    });
    RegisterScreen("categories-view", [] { return OpenItemsView(false); });
    RegisterScreen("types-view-edit", [] {
        CMainFrame* frame = OpenItemsView(true);
        // The right pane holds the types editor only after the Types view was chosen. With any
        // other pane the frame is returned unedited.
        if (auto* editor = dynamic_cast<CTypesDetailsPane*>(frame->GetRightPane())) {
            editor->ShowItem(editor->GetModel()->GetType(), true);
            // The type must be shown in edit mode before its box is changed, since showing it
            // comes with its own contents. ChangeValue, unlike SetValue, sends no text event in
            // wxWidgets. Nothing is saved here, so the new name stays in the box.
            editor->GetFieldBox(3)->ChangeValue("Renamed field");
        }
        return frame;
    });
    RegisterScreen("choose-icon", [] {
        // Two custom icons made from built-in pictures.
        const auto folder = CAppPrefMgr::GetInstance()->GetIconsFolder();
        const CResourceImageList& icons = CAppResources::Get().GetIconLists().GetIconList64();
        std::error_code error;
        // The error_code form does not throw, and a folder that already exists is not an error.
        std::filesystem::create_directories(folder, error);
        for (const int id : {1001, 1002}) {
            // Icon 40 becomes 1001.png and icon 90 becomes 1002.png, both scaled to 96 by 96. An
            // icon that is absent or has no bitmap is skipped, and files from an earlier run are
            // written over.
            const CResourceImage* image = icons.GetAt(static_cast<std::size_t>(id == 1001 ? 40 : 90));
            if (image != nullptr && image->GetBitmap() != nullptr)
                (void)image->GetBitmap()->ConvertToImage().Scale(96, 96).SaveFile(
                    wxString((folder / (std::to_string(id) + ".png")).wstring()), wxBITMAP_TYPE_PNG);
        }
        // The lists are freed and loaded again only once the files are written. `icons` refers
        // into the old lists and must not be used after this.
        CAppResources::Get().FreeIconImageLists();
        (void)CAppResources::Get().LoadIconImageLists();
        auto* dialog = new CChooseIconDlg(nullptr);
        // Chooses the second of the two icons written above, so that file has to exist by now.
        dialog->SetInitialIcon(1002);
        return dialog;
    });
    RegisterScreen("record-list", [] { return OpenRecordFrame(); });
    // The records view as it comes back after the other views, chosen as
    // the navigation chooses them.
    RegisterScreen("record-list-after-round-trip", [] {
        // Goes from records to categories, types, records, categories and records, then asks for
        // records once more while they are already shown. That covers both coming back and a
        // repeated choice.
        CMainFrame* frame = OpenRecordFrame();
        frame->ShowCategoriesView();
        frame->ShowTypesView();
        (void)frame->ShowRecordsView(0);
        frame->ShowCategoriesView();
        (void)frame->ShowRecordsView(0);
        (void)frame->ShowRecordsView(0);
        return frame;
    });
    RegisterScreen("record-list-compact", [] {
        const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        // The setting is on only while the frame is being made, so windows opened later do not
        // inherit it.
        prefs->SetCompactView(1);
        CMainFrame* frame = OpenRecordFrame();
        prefs->SetCompactView(0);
        return frame;
    });
    RegisterScreen("record-list-search", [] {
        // SetValue sends a text event in wxWidgets where ChangeValue would not, so the search
        // reacts as it does to typing.
        return OpenRecordFrame([](CRecordListPane& pane, CRecordToolbar&) { pane.GetSearch()->SetValue("portal"); });
    });
    RegisterScreen("record-list-select", [] {
        return OpenRecordFrame([](CRecordListPane& pane, CRecordToolbar&) {
            // Select mode is switched on before any row is checked. Rows 1 and 2 are neighbours
            // and 4 stands apart, so the picture has both a run and a gap.
            pane.ToggleSelectMode();
            for (int row : {1, 2, 4})
                pane.CheckRow(row);
        });
    });
    RegisterScreen("record-list-weak", [] {
        // The fixture's weak passwords, as the dashboard counts them.
        return OpenRecordFrame([](CRecordListPane& pane, CRecordToolbar&) {
            // The analysis runs first, so the audit list is built from fresh results for the vault
            // just loaded.
            GetCurrentDatabase()->AnalyzePasswordHealth();
            pane.ShowPasswordAudit(2);
        });
    });
    RegisterScreen("record-toolbar-view", [] {
        // With cloud sync chosen, a local-only record offers to sync.
        CScreenSyncMethod cloud(1);
        // The sync method is already switched when the frame is built. Keep passes the switching
        // back to the frame, so the method lasts after `cloud` goes out of scope and until the
        // window is destroyed.
        return cloud.Keep(OpenRecordFrame([](CRecordListPane& pane, CRecordToolbar& toolbar) {
            toolbar.ShowViewState(false);
            const auto& shown = pane.GetModel()->Shown();
            for (std::size_t i = 0; i < shown.size(); ++i)
                if (shown[i]->IsLocalOnly()) {
                    // The first local-only record is selected; without one the toolbar keeps the
                    // state it had.
                    pane.GetModel()->SelectRow(static_cast<int>(i));
                    pane.RefreshRecordList(shown[i]);
                    break;
                }
        }));
    });
    RegisterScreen("record-toolbar-edit", [] {
        // A click into a field starts the edit; the toolbar then offers Save and Cancel.
        CMainFrame* frame = OpenRecordFrame();
        // No row is selected here, so the click lands on whatever record the new frame shows by
        // itself.
        if (auto* form = dynamic_cast<CRecordDetailsForm*>(frame->GetRightPane()))
            form->OnFieldClicked(form->GetFieldRow(1)->GetValueEdit());
        return frame;
    });
}
