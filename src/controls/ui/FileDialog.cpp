#include "controls/ui/FileDialog.h"

#include <wx/filedlg.h>

#include "platform/PathNames.h"

bool ShowFileDialog(bool open, wxWindow* parent, const std::wstring& title, const std::wstring& filter,
                    std::filesystem::path& path, const std::filesystem::path& initialFolder)
{
    std::wstring wildcard = filter;
    while (!wildcard.empty() && wildcard.back() == L'|')
        wildcard.pop_back();
    if (wildcard.empty())
        wildcard = L"*";
    const std::filesystem::path folder = initialFolder.empty() ? path.parent_path() : initialFolder;
    const long style = open ? (wxFD_OPEN | wxFD_FILE_MUST_EXIST) : (wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    wxFileDialog dialog(parent, title, PathToWide(folder), wxEmptyString, wildcard, style | wxRESIZE_BORDER);
    // The name a save suggests goes in only when the dialog shows: typing it
    // starts the chooser's 200 ms timer, which outlives a dialog closed
    // sooner (or never shown) and then works on its freed file list.
    if (const std::wstring name = PathToWide(path.filename()); !open && !name.empty())
        dialog.Bind(wxEVT_INIT_DIALOG, [&dialog, name](wxInitDialogEvent& event) {
            event.Skip();
            dialog.SetFilename(name);
        });
    if (dialog.ShowModal() != wxID_OK)
        return false;
    const std::wstring chosen = dialog.GetPath().ToStdWstring();
    if (chosen.empty())
        return false;
    path = WideToPath(chosen);
    return true;
}
