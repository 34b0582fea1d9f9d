#pragma once

#include <functional>
#include <memory>

#include <wx/stattext.h>

#include "records/AttachmentRowModel.h"
#include "records/ui/FieldWnd.h"

// The top row: the description in the large font, the favourite star and,
// for web logins, Login. No separator, label or buttons. The star and Login
// reach the main window as wxEVT_BUTTON 366 and 338.
class CDescriptionWnd : public CFieldWnd {
public:
    bool Create(wxWindow* parent, wxWindowID id, const wxRect& rect);
    bool Layout() override;

    // Repaints at once; returns the previous state.
    bool SetFavoriteMark(bool favourite);
    bool GetFavoriteMark() const;
    void ShowLoginButton();
    void HideLoginButton();
    CToggleButton* GetStar() const { return m_star; }
    CColorBGButton* GetLoginButton() const { return m_login; }

private:
    CToggleButton* m_star = nullptr;
    CColorBGButton* m_login = nullptr;
};

// The last row: "Notes" above a framed value never under three lines, on white.
class CNotesFieldWnd : public CFieldWnd {
public:
    bool CreateRow(wxWindow* parent, wxWindowID rowId, wxWindowID valueId, const wxRect& rect,
                   bool withButtons = false) override;
    bool Layout() override;
};

// The attachment: Attach File when there is none, else its name as a link
// with Delete and Save. It only collects the choice; the form's save makes it
// the record's file.
class CAttachmentFieldWnd : public CFieldWnd {
public:
    CAttachmentFieldWnd();

    bool CreateRow(wxWindow* parent, wxWindowID rowId, wxWindowID valueId, const wxRect& rect,
                   bool withButtons = false) override;
    // The stored name; empty shows Attach File. Forgets a pending file.
    void SetValue(const wxString& name) override;
    wxString GetValue() const override;
    bool Layout() override;

    const std::filesystem::path& GetPendingFile() const { return m_model.GetPendingFile(); }
    void SetPendingFile(const std::filesystem::path& path) { m_model.SetPendingFile(path); }
    bool IsChanged() const { return m_model.IsChanged(); }
    void HideSaveButton(bool hide);

    // The file-open dialog; tests answer it themselves.
    void SetFileChooser(std::function<std::optional<std::filesystem::path>()> chooser);
    // The width of the main window's details column; the parent's by default.
    void SetColumnWidthSource(std::function<int()> source) { m_columnWidth = std::move(source); }

    wxStaticText* GetLink() const { return m_link; }
    CColoredButton* GetAttachButton() const { return m_attach; }
    CColoredButton* GetDeleteButton() const { return m_delete; }
    CColoredButton* GetSaveButton() const { return m_save; }

private:
    void ShowShape();
    std::optional<std::filesystem::path> ChooseFile();

    std::function<std::optional<std::filesystem::path>()> m_chooser;
    std::function<int()> m_columnWidth;
    CAttachmentRowModel m_model;
    wxStaticText* m_link = nullptr;
    CColoredButton* m_attach = nullptr;
    CColoredButton* m_delete = nullptr;
    CColoredButton* m_save = nullptr;
};
