/*
 * Puts the cloud backups panel on screen and ties its model to the cloud client, the open vault
 * and the folder dialog. Clicks and list selections go to the model, which reports back through
 * its `changed` callback; ShowModel then copies the model's state into the controls. The list box
 * keeps no rows of its own and paints straight from the model. Construction order matters: the
 * callback and every control must be in place before SetUp starts the model, and the destructor
 * detaches the callback before the panel goes away.
 */
#include "cloudsync/ui/BackupView.h"

#include "controls/ui/ControlLook.h"
#include "controls/ui/ListKeys.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/sizer.h>

#include "controls/StringTable.h"
#include "controls/WorkerRegistry.h"
#include "cloud/CloudClient.h"
#include "cloud/CloudService.h"
#include "cloudsync/SafeRestore.h"
#include "platform/PathNames.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

const wxColour kLightGrey = look::kQuietFace;
const wxColour kDarkGrey = look::kQuietText;
constexpr int kBackupListOfflineMessage = 64;

class CCloudBackupService final : public IBackupService {
public:
    explicit CCloudBackupService(wxWindow* parent) : m_parent(parent) {}

    int GetBackupList() override
    {
        // Without a client the result is 0 and no request is made.
        const auto client = GetCloudClient();
        return client ? client->GetBackupList() : 0;
    }
    int BackupRecords() override { return CCloudClient::GetInstance().BackupRecords(); }
    int LockBackup(const std::string& fileId, int lock) override
    {
        return CCloudClient::GetInstance().LockBackup(fileId, lock);
    }
    int DownloadBackup(const std::string& fileId, const std::filesystem::path& folder) override
    {
        const auto vault = GetCurrentDatabase();
        // The named local keeps the password text alive while the call reads it through View().
        // With no vault open, a default-constructed text is passed instead.
        const CSecretText password = vault ? vault->GetPasswordText() : CSecretText();
        return CCloudClient::GetInstance().DownloadBackup(fileId, password.View(), folder);
    }
    // Works in two stages: the fetch runs inside this call, and the vault is changed only when the
    // caller runs the returned function, whose bool is the outcome. With no vault open the caller
    // still gets a callable function, one that returns false.
    std::function<bool()> RestoreBackup(const std::string& fileId) override
    {
        const auto vault = GetCurrentDatabase();
        if (!vault)
            return [] { return false; };
        // Held through a shared pointer because std::function needs a copyable callable. The
        // result is moved out when the function runs, so it must be run at most once.
        auto fetched = std::make_shared<CFetchedAccount>(StartCloudRestore(*vault, fileId));
        return [vault, fetched] { return FinishCloudRestore(*vault, std::move(*fetched)); };
    }
    // Shows a modal dialog, so it belongs on the GUI thread. Cancelling gives nullopt, which is
    // distinct from any path.
    std::optional<std::filesystem::path> ChooseFolder(const std::wstring& title,
                                                      const std::filesystem::path& start) override
    {
        wxDirDialog dialog(m_parent, title, PathToWide(start), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return WideToPath(dialog.GetPath().ToStdWstring());
    }

private:
    wxWindow* m_parent;
};

} // namespace

std::shared_ptr<IBackupService> MakeCloudBackupService(wxWindow* dialogParent)
{
    return std::make_shared<CCloudBackupService>(dialogParent);
}

CBackupListBox::CBackupListBox(wxWindow* parent, const CBackupViewModel& model)
    : wxVListBox(parent, CBackupView::kListId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_model(model)
{
    SetBackgroundColour(*wxWHITE);
    IgnoreMoveKeysWhenEmpty(*this);
    m_titleFont = GetFont();
    m_titleFont.SetPointSize(m_titleFont.GetPointSize() + 1);
    m_detailFont = GetFont();
    // One point below the normal font, but not under 6: a 9-point font gives 10 for titles and 8
    // for details, while a 6-point font keeps 6 for details.
    m_detailFont.SetPointSize(std::max(6, m_detailFont.GetPointSize() - 1));
}

// Every row has the same height, and the 14 must agree with the offsets in OnDrawItem: 5 above the
// title, 2 between the lines, 7 below. At 100% scaling, with text heights of 16 and 13, a row is
// 43 high and the detail line covers 23 to 36.
wxCoord CBackupListBox::OnMeasureItem(size_t) const
{
    wxClientDC dc(const_cast<CBackupListBox*>(this));
    dc.SetFont(m_titleFont);
    const int title = dc.GetCharHeight();
    dc.SetFont(m_detailFont);
    return title + dc.GetCharHeight() + FromDIP(14);
}

void CBackupListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const
{
    // No outline pen, so the fill leaves no border; the separator is then drawn over the fill's
    // last pixel row and stays visible on a selected row.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(IsSelected(n) ? ToWx(palette::kBackupSelection) : *wxWHITE));
    dc.DrawRectangle(rect);
    dc.SetPen(wxPen(kLightGrey));
    dc.DrawLine(rect.GetLeft(), rect.GetBottom(), rect.GetRight(), rect.GetBottom());
}

void CBackupListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const
{
    // The control's item count is set separately, in ShowModel, so a paint may ask for a row the
    // model no longer has.
    if (n >= m_model.Rows().size())
        return;
    const BackupRow& row = m_model.Rows()[n];
    const int margin = FromDIP(8);
    dc.SetFont(m_titleFont);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(row.Title(), rect.GetLeft() + margin, rect.GetTop() + FromDIP(5));
    const int titleHeight = dc.GetCharHeight();
    dc.SetFont(m_detailFont);
    dc.SetTextForeground(kDarkGrey);
    dc.DrawText(row.Detail(), rect.GetLeft() + margin, rect.GetTop() + FromDIP(7) + titleHeight);
}

CBackupView::CBackupView(wxWindow* parent, std::shared_ptr<IBackupService> service, StartupProgressFactory makeProgress)
    : wxPanel(parent, wxID_ANY), m_makeProgress(std::move(makeProgress))
{
    SetBackgroundColour(*wxWHITE);
    m_model = std::make_shared<CBackupViewModel>(std::move(service), [](std::function<void(std::stop_token)> work) {
        return GetWorkerRegistry().Start(WorkerKind::Other, std::move(work));
    });
    m_model->changed = [this] { ShowModel(); };

    // Without auto-resizing the label keeps the width the sizer gave it, so a new text stays
    // centred.
    m_status = new wxStaticText(this, kStatusId, kBackupLoadingFirstText, wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_makeMasterBackup =
        MakeButton(kMakeMasterBackupId, "Make my current database the master backup", look::kAccent, *wxWHITE);
    m_heading = new wxStaticText(this, kHeadingId, kRecentBackupsText);
    wxFont headingFont = m_heading->GetFont();
    headingFont.SetPointSize(12);
    m_heading->SetFont(headingFont);
    m_list = new CBackupListBox(this, *m_model);
    m_download = MakeButton(kDownloadId, "DOWNLOAD", kLightGrey, kDarkGrey);
    m_toggleMaster = MakeButton(kToggleMasterId, "MAKE MASTER", kLightGrey, kDarkGrey);
    m_restore = MakeButton(kRestoreId, "RESTORE", kLightGrey, kDarkGrey);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    for (CColorBGButton* button : {m_download, m_toggleMaster, m_restore})
        buttons->Add(button, 0, wxLEFT, FromDIP(8));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_status, 0, wxEXPAND | wxALL, FromDIP(8));
    sizer->Add(m_makeMasterBackup, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
    sizer->Add(m_heading, 0, wxALL, FromDIP(12));
    sizer->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
    sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(12));
    SetSizer(sizer);

    m_list->Bind(wxEVT_LISTBOX, &CBackupView::OnSelect, this);
    m_makeMasterBackup->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_model->MakeMasterBackup(); });
    m_toggleMaster->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_model->ToggleMaster(); });
    m_download->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_model->Download(); });
    m_restore->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_model->Restore(); });

    // Set up once: the cached list, then a refresh unless a sync runs.
    m_model->SetUp(GetWorkerRegistry().IsRunning(WorkerKind::CloudSync));
}

// The model is shared and may outlive the panel, while `changed` captures `this`; it has to be
// cleared before the members are destroyed.
CBackupView::~CBackupView()
{
    // A result still to come finds no model and is dropped.
    m_model->changed = nullptr;
    if (m_progress)
        m_progress->Close();
}

// Flat colour buttons: unlike native ones they draw their disabled state.
CColorBGButton* CBackupView::MakeButton(int id, const wxString& label, const wxColour& background, const wxColour& text)
{
    return new CColorBGButton(this, id, label, wxDefaultPosition, wxDefaultSize, background, text);
}

void CBackupView::OnSelect(wxCommandEvent&)
{
    m_model->Select(m_list->GetSelection() == wxNOT_FOUND ? -1 : m_list->GetSelection());
}

void CBackupView::ShowModel()
{
    const CBackupViewModel& model = *m_model;
    const BackupViewState state = model.State();
    const bool busy = state == BackupViewState::Loading || state == BackupViewState::Failure;
    // For a failure the text comes from the string table rather than from the model.
    m_status->SetLabel(state == BackupViewState::Failure ? MessageText(kBackupListOfflineMessage) : model.StatusText());
    m_status->Show(busy);
    m_makeMasterBackup->Show(model.ShowsMakeMaster());
    m_makeMasterBackup->Enable(model.MakeMasterEnabled());
    m_heading->SetLabel(model.HeadingText());
    m_heading->Show(!busy || model.ShowsList());
    const bool list = model.ShowsList();
    m_list->Show(list);
    // The count is set before the selection, since wxVListBox accepts only an index below its item
    // count. When the model grows from 2 rows to 5, selecting row 4 works only after this.
    if (m_list->GetItemCount() != model.Rows().size())
        m_list->SetItemCount(model.Rows().size());
    if (model.Selection() != (m_list->GetSelection() == wxNOT_FOUND ? -1 : m_list->GetSelection()))
        m_list->SetSelection(model.Selection());
    // Rows can change while their number stays the same, so the list is repainted each time.
    m_list->Refresh();
    for (CColorBGButton* button : {m_download, m_toggleMaster, m_restore}) {
        button->Show(list);
        button->Enable(model.ButtonsEnabled());
    }
    m_toggleMaster->SetLabel(model.ToggleCaption());
    // The progress window stays while a download or a restore runs.
    if (model.IsBusy() && !m_progress && m_makeProgress) {
        // The text is set only on opening. If the factory returns null, nothing is shown and the
        // next ShowModel during the same work asks again.
        m_progress = m_makeProgress();
        if (m_progress)
            m_progress->SetText(model.BusyText());
    } else if (!model.IsBusy() && m_progress) {
        m_progress->Close();
        m_progress.reset();
    }
    // Hidden controls take no sizer space, so showing or hiding them calls for a new layout.
    Layout();
}
