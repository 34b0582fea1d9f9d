#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include <wx/dialog.h>

class CIconGridCtrl;
class CResourceImageList;
class wxButton;

// "Choose Icon": the 48-pixel icons as a grid that scrolls down; adds custom icons from image
// files and deletes custom icons that nothing uses. The icon lists of the
// program are reloaded at once, whether the dialog ends with OK or not.
class CChooseIconDlg : public wxDialog {
public:
    enum { kIconsId = 1144, kAddId = 1142, kDeleteId = 1143 };
    static constexpr int kBuiltInIcons = 330;

    explicit CChooseIconDlg(wxWindow* parent);

    void SetInitialIcon(int iconId);
    int GetSelectedIconId() const;
    int GetSelectedIndex() const { return m_selected; }

    // The files to add; a file dialog by default. Tests answer it.
    using FileChooser = std::function<std::vector<std::filesystem::path>()>;
    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    // Frees and loads the program's icon lists again; from beside the
    // program by default. Tests load them from elsewhere.
    using IconReloader = std::function<void()>;
    void SetIconReloader(IconReloader reloader) { m_reloader = std::move(reloader); }

    void AddIcons();
    void DeleteIcon();
    CIconGridCtrl* GetIconView() const { return m_view; }
    wxButton* GetDeleteButton() const { return m_delete; }

private:
    void FillIcons();
    void ReloadIcons();
    void SelectIndex(int index);
    std::vector<std::filesystem::path> ChooseFiles();

    CResourceImageList& m_icons;
    CIconGridCtrl* m_view = nullptr;
    wxButton* m_delete = nullptr;
    int m_selected = 0;
    FileChooser m_chooser;
    IconReloader m_reloader;
};

// Writes a 96 x 96 PNG icon of the picture in `from`; false when it is no
// picture or could not be written.
bool MakeIconFile(const std::filesystem::path& from, const std::filesystem::path& to);
