#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/scrolwin.h>

#include "records/ui/RecordsViews.h"
#include "records/RecordEditModel.h"

class CAttachmentFieldWnd;
class CDescriptionWnd;
class CDropListButton;
class CFieldWnd;
class IRecordsHost;
class CNotesFieldWnd;
class wxBitmapButton;
class wxStaticText;

// The right column of the records view: the record chosen in the list, read
// only until a click into it starts an edit; new records and duplicates
// start in edit mode. The rows are made once and refilled for each record;
// the decisions are the CRecordEditModel's.
class CRecordDetailsForm : public wxScrolledWindow, public IRecordDetailsView {
public:
    enum {
        kIconButtonId = 1058,
        kLastModifiedId = 1090,
        kCategoryId = 1101,
        kTypeId = 1102,
        kDescriptionId = 2100,
        kFirstRowId = 2101, // rows 2 to 7; row 1 is 2087, row 8 2107
        kAttachmentId = 2109,
        kAttachmentValueId = 2084,
        kNotesId = 1002,
        kNotesValueId = 2085,
    };

    CRecordDetailsForm(wxWindow* parent, IRecordsHost& frame);
    ~CRecordDetailsForm() override;

    // IRecordDetailsView
    bool ShowRecord(CRecord* record, bool editing, wxWindow* clicked) override;
    void NewRecord() override;
    void DuplicateRecord(CRecord* source) override;
    void OnSave() override;
    bool DiscardEdits() override;
    bool PromptSaveChanges(bool refresh) override;
    void RefreshFavoriteMark() override;
    void ToggleFavouriteInEdit() override;
    void CloseDropListsOnClick(int x, int y) override;
    void OnEditSelectAll() override;
    bool IsEditing() const override { return m_model.IsEditing(); }
    CRecord* GetRecord() const override { return m_model.GetRecord(); }
    void SetToolbar(IRecordToolbarView* toolbar) override { m_toolbar = toolbar; }

    [[nodiscard]] bool SaveRecord();
    // Escape: leaves edit mode without asking.
    void LeaveEditMode();
    // A sync finished during the edit: the vault holds what the lists lack.
    static bool SyncedDuringEdit();
    // A click into a row (null: a choice that starts an edit).
    void OnFieldClicked(wxWindow* control);
    void OnCopyField(int rowId);
    void OnToggleMask(int rowId);
    void OnGeneratePassword(int rowId);
    void OnTypeChosen(int row);
    void OnCategoryChosen(int row);
    void OnOpenAttachment();
    void OnSaveAttachmentAs();
    // Tab and Shift+Tab during an edit.
    void MoveFocus(bool forward);

    // What the rows hold now.
    RowTexts ReadRows() const;
    CRecordEditModel& GetModel() { return m_model; }
    CDescriptionWnd* GetDescriptionRow() const { return m_description; }
    CFieldWnd* GetFieldRow(int row) const { return m_rows[static_cast<std::size_t>(row - 1)]; }
    CAttachmentFieldWnd* GetAttachmentRow() const { return m_attachment; }
    CNotesFieldWnd* GetNotesRow() const { return m_notes; }
    CDropListButton* GetCategoryButton() const { return m_category; }
    CDropListButton* GetTypeButton() const { return m_type; }
    wxStaticText* GetLastModified() const { return m_lastModified; }
    wxBitmapButton* GetIconButton() const { return m_iconButton; }
    const std::vector<wxWindow*>& GetTabOrder() const { return m_tabOrder; }

    // Where the dialogs come from; tests answer them themselves.
    using PasswordSource = std::function<std::optional<std::wstring>()>;
    void SetPasswordSource(PasswordSource source) { m_passwordSource = std::move(source); }
    void SetIconChooser(std::function<std::optional<int>(int current)> chooser) { m_iconChooser = std::move(chooser); }
    void SetSaveAsChooser(std::function<std::optional<std::filesystem::path>(const std::wstring& name)> chooser)
    {
        m_saveAsChooser = std::move(chooser);
    }
    void SetOpener(std::function<bool(const std::filesystem::path&)> opener) { m_opener = std::move(opener); }

private:
    void CreateContent();
    void ClearForm();
    // Shows the new record or duplicate the model holds, focus in its description.
    void StartEditingNew();
    // Asks to save a changed edit before `target` (may be null) is shown or
    // used; false keeps the edit. When the save read the vault again,
    // `reloaded` is set, `target` is found anew by DUID (null: gone) and the
    // list is rebuilt around it, or around the saved record.
    bool SaveBeforeLeaving(CRecord*& target, bool& reloaded);
    void ShowToolbarState();
    void FillDropLists();
    void SelectChoices();
    void SetIcon(int id);
    void ShowFieldRow(int row);
    // Places every shown row from the top and sets the scroll height.
    void PlaceRows();
    void PlaceRow(wxWindow* row, int& y, int x);
    void LayOut(wxWindow* row);
    void RelayoutRows();
    void ScrollIntoView(const wxWindow* control);
    void KeepCaretInView();
    void ScrollToY(int y);
    // Scrolling moves the shown rows to their scrolled places.
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;
    int RowIndexOf(int rowId) const;
    wxWindow* FocusedTabStop() const;
    wxTextCtrl* FocusedText() const;
    void OnCharHook(wxKeyEvent& event);
    void OnEditCommand(wxCommandEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnChooseIcon();

    IRecordsHost& m_frame;
    CRecordEditModel m_model;
    IRecordToolbarView* m_toolbar = nullptr;
    wxBitmapButton* m_iconButton = nullptr;
    CDropListButton* m_category = nullptr;
    CDropListButton* m_type = nullptr;
    wxStaticText* m_lastModified = nullptr;
    CDescriptionWnd* m_description = nullptr;
    std::vector<CFieldWnd*> m_rows;
    CAttachmentFieldWnd* m_attachment = nullptr;
    CNotesFieldWnd* m_notes = nullptr;
    std::vector<ChoiceRow> m_categoryRows;
    std::vector<ChoiceRow> m_typeRows;
    std::vector<wxWindow*> m_tabOrder;
    int m_rowGap = 5;
    int m_margin = 10;
    bool m_iconsReloaded = false;
    PasswordSource m_passwordSource;
    std::function<std::optional<int>(int)> m_iconChooser;
    std::function<std::optional<std::filesystem::path>(const std::wstring&)> m_saveAsChooser;
    std::function<bool(const std::filesystem::path&)> m_opener;
};
