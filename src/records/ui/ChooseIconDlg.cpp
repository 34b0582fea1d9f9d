/*
 * Lets the person pick a record icon from a grid, and add or delete custom icons. The selection is
 * kept as a grid row in m_selected and translated to an icon id at the edges: in a row below
 * kBuiltInIcons the row number is the id, while later rows take the id from their image. Adding
 * and deleting change the icon files first, then reload the image lists and the grid, and last set
 * the selection again, because rows may have moved.
 */
#include "records/ui/ChooseIconDlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/ResourceImage.h"
#include "cloud/CloudClient.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/CustomIcons.h"
#include "records/ui/IconGridCtrl.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kIconPixels = 96;
constexpr int kCloudSync = 1;

} // namespace

bool MakeIconFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // A file that is no picture is only skipped; wx would tell of it.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(wxString(PathToWide(from))) || !image.IsOk())
        return false;
    // Both sides are forced to 96 pixels without keeping the proportions, so a 200 by 100 picture
    // is stretched to a square.
    image.Rescale(kIconPixels, kIconPixels, wxIMAGE_QUALITY_HIGH);
    // The resolution options must be set before SaveFile, which writes them into the PNG.
    image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    image.SetOption(wxIMAGE_OPTION_RESOLUTION, kIconPixels);
    return image.SaveFile(wxString(PathToWide(to)), wxBITMAP_TYPE_PNG);
}

CChooseIconDlg::CChooseIconDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Choose Icon", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_icons(CAppResources::Get().GetIconLists().GetIconList48())
{
    SetFont(CAppResources::Get().GetFont(8));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Choose an icon to associate:"), 0, wxALL, 8);
    m_view = new CIconGridCtrl(this, kIconsId, m_icons, wxSize(520, 360));
    sizer->Add(m_view, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, kAddId, "Add icon"), 0, wxRIGHT, 4);
    m_delete = new wxButton(this, kDeleteId, "Delete icon");
    buttons->Add(m_delete, 0);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 4);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);

    m_view->SetOnSelect([this](int index) {
        m_selected = index;
        // Only rows from kBuiltInIcons on hold custom icons, so Delete is off for the built-in
        // ones.
        m_delete->Enable(m_selected >= kBuiltInIcons);
    });
    // Activating an icon selects it and closes the dialog as OK does.
    m_view->SetOnActivate([this](int index) {
        m_selected = index;
        EndModal(wxID_OK);
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { AddIcons(); }, kAddId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteIcon(); }, kDeleteId);
    // Comes last because it selects a row, which needs both the grid and the Delete button.
    FillIcons();
}

void CChooseIconDlg::SetInitialIcon(int iconId)
{
    if (iconId > kBuiltInIcons) {
        // A custom id is looked up to find its row; one not in the list leaves the selection as it
        // was.
        if (const CResourceImage* image = m_icons.FindById(iconId))
            m_selected = m_icons.IndexOf(image);
    } else {
        m_selected = iconId;
    }
    FillIcons();
}

// The reverse of SetInitialIcon. A row with no image behind it is returned as it stands.
int CChooseIconDlg::GetSelectedIconId() const
{
    if (m_selected >= kBuiltInIcons)
        if (const CResourceImage* image = m_icons.GetAt(static_cast<std::size_t>(m_selected)))
            return image->GetId();
    return m_selected;
}

void CChooseIconDlg::FillIcons()
{
    m_view->Reload();
    SelectIndex(m_selected);
}

void CChooseIconDlg::SelectIndex(int index)
{
    m_selected = index;
    m_view->SetSelection(index);
    // Set here as well as in the select handler, so the button is right after a selection made by
    // code.
    m_delete->Enable(m_selected >= kBuiltInIcons);
}

void CChooseIconDlg::ReloadIcons()
{
    // A reloader, when set, replaces the reload of the shared image lists; the grid is reloaded
    // either way.
    if (m_reloader) {
        m_reloader();
    } else {
        auto& resources = CAppResources::Get();
        resources.FreeIconImageLists();
        (void)resources.LoadIconImageLists();
    }
    m_view->Reload();
}

std::vector<std::filesystem::path> CChooseIconDlg::ChooseFiles()
{
    // A chooser, when set, supplies the files and no file dialog opens.
    if (m_chooser)
        return m_chooser();
    wxFileDialog dialog(this, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString, "Image Files (*.*)|*.*",
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    std::vector<std::filesystem::path> files;
    // Cancel gives an empty list, with which AddIcons adds nothing and keeps the selection.
    if (dialog.ShowModal() != wxID_OK)
        return files;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& path : paths)
        files.push_back(WideToPath(path.ToStdWstring()));
    return files;
}

void CChooseIconDlg::AddIcons()
{
    const std::vector<std::filesystem::path> files = ChooseFiles();
    // Kept as an id rather than a row and read before the reload, since new icons can shift the
    // rows.
    const int kept = GetSelectedIconId();
    wxBusyCursor wait;
    const auto db = GetCurrentDatabase();
    // Each file is converted by MakeIconFile. With no database open, the check passed along
    // reports every id as not in use.
    const AddedIcons added =
        AddCustomIcons(files, CAppPrefMgr::GetInstance()->GetIconsFolder(), MakeIconFile,
                       [&db](int id) { return db != nullptr && IsIconInUse(*db, id); });
    ReloadIcons();
    // With nothing added the selection stays, so OK keeps the icon.
    SetInitialIcon(added.ids.empty() ? kept : added.ids.back());
    if (!added.refused.empty()) {
        wxString names;
        for (const auto& file : added.refused)
            names << "\n" << wxString(PathToWide(file.filename()));
        wxMessageBox("These files could not be added as icons:" + names, "Tarnwick Vault", wxOK | wxICON_WARNING, this);
    }
}

void CChooseIconDlg::DeleteIcon()
{
    const int id = GetSelectedIconId();
    // The button's state goes by row; this tests the id itself before anything is removed.
    if (!IsDeletableIconId(id))
        return;
    const auto db = GetCurrentDatabase();
    // Without a database it cannot be known whether records use the icon, so deletion is refused
    // with the same message.
    if (db == nullptr || IsIconInUse(*db, id)) {
        wxMessageBox("This icon cannot be deleted as it is in use.", "Tarnwick Vault", wxOK | wxICON_INFORMATION, this);
        return;
    }
    if (wxMessageBox("Are you sure you want to delete?", "Tarnwick Vault", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION,
                     this) != wxYES)
        return;
    // With cloud sync on, the cloud's copy is deleted first. The result is not looked at, so the
    // local file is deleted next in either case.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() == kCloudSync)
        if (const auto cloud = GetCloudClient())
            (void)cloud->DeleteCustomIcon(id);
    const int index = m_selected;
    (void)DeleteCustomIconFile(CAppPrefMgr::GetInstance()->GetIconsFolder(), id);
    ReloadIcons();
    // Selects the row before the deleted one: row kBuiltInIcons + 3 gives kBuiltInIcons + 2.
    // Deleting the first custom icon lands on the last built-in one, and FillIcons then disables
    // Delete.
    m_selected = index - 1;
    FillIcons();
}
