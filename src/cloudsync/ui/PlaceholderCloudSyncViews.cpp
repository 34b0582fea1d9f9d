/*
 * Fills the cloud sync interface with answers that need no sharing service. The backups view is a
 * panel with one line of text, the sharing dialogs show a notice and report that nothing was done,
 * and a received reply yields no shares. The icon upload is the exception: it runs for real, under
 * the client's sync lock.
 */
#include "cloudsync/ui/PlaceholderCloudSyncViews.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "cloud/CloudService.h"
#include "cloudsync/SideFiles.h"

wxWindow* CPlaceholderCloudSyncViews::CreateBackupView(wxWindow* parent)
{
    auto* view = new wxPanel(parent);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Equal stretch above and below keeps the text in the vertical middle at any panel height.
    sizer->AddStretchSpacer();
    sizer->Add(new wxStaticText(view, wxID_ANY, kBackupViewPlaceholderText, wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL),
               0, wxEXPAND | wxALL, 16);
    sizer->AddStretchSpacer();
    view->SetSizer(sizer);
    return view;
}

std::optional<ShareDialogResult> CPlaceholderCloudSyncViews::ShowShareDialog(bool, wxWindow*)
{
    GetUIServices()->ShowMessageText(kSharingNotAvailableText, {}, UIButtons::Ok);
    return std::nullopt;
}

bool CPlaceholderCloudSyncViews::ParseReceivedShares(const std::string&, std::vector<ReceivedShare>& shares)
{
    // Emptied as well as refused, so a caller that reuses the vector finds no shares from an
    // earlier reply.
    shares.clear();
    return false;
}

bool CPlaceholderCloudSyncViews::ShowSharedRecordsAlert(wxWindow*)
{
    GetUIServices()->ShowMessageText(kSharingNotAvailableText, {}, UIButtons::Ok);
    return false;
}

bool CPlaceholderCloudSyncViews::ShowReceivedShares(wxWindow*, const std::vector<ReceivedShare>&)
{
    GetUIServices()->ShowMessageText(kSharingNotAvailableText, {}, UIButtons::Ok);
    return false;
}

int CPlaceholderCloudSyncViews::UploadCustomIcons()
{
    // Named so that it is held until the upload returns. The leading :: below picks the free
    // function; without it the method would call itself without end.
    const auto lock = CCloudClient::GetInstance().LockSync();
    return ::UploadCustomIcons();
}
