/*
 * Builds the Sync page and keeps its radios in step with CSyncSettingsModel. A click on a method
 * is queued, asks the model to switch, and then the radios are read back from the model, which can
 * also trigger that refresh itself through the callback it is given. The mode radios have no such
 * round trip: they store their row directly. The desktop's address is looked up on a worker and
 * comes back through the window registry, so the page has to be registered before the lookup
 * starts.
 */
#include "security/ui/SettingsSync.h"

#include <string>

#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ui/ControlLook.h"
#include "controls/WorkerRegistry.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ResourceImage.h"
#include "controls/ui/Separator.h"
#include "controls/ui/WindowRegistry.h"
#include "platform/NetworkAddress.h"
#include "platform/ProgramSettings.h"

namespace {

struct MethodRow {
    int id;
    int bitmap;
    const char* title;
    const char* description;
};

// The position matters: entry i is method number i + 1 in the model's counting, and
// UpdateSyncMethodRadios relies on it. The ids only tell the click handler which switch to make.
const MethodRow kMethods[] = {
    {CSettingsSync::kCloudId, 415, "Tarnwick Cloud Services",
     "(Recommended) Keep your Tarnwick Vault records automatically updated. Instant access to all Tarnwick Vault "
     "apps."},
    {CSettingsSync::kWiFiId, 417, "Local Wi-Fi sync only",
     "Select this option only if you will manually sync Tarnwick Vault records between devices using your local "
     "Wi-Fi network"},
    {CSettingsSync::kNoSyncId, 416, "No Sync enabled",
     "Select this option only if you don't want to sync your records"},
};
// The index is the row number exchanged with SetModeRow and ModeRow, so reordering the names would
// change what a stored mode means on the page.
const char* const kModeNames[] = {"Synchronize", "Desktop Overwrites Device", "Device Overwrites Desktop"};
constexpr int kMethodBitmapSize = 48;

wxStaticText* Text(wxWindow* parent, const wxString& text, int points, const wxColour& colour, int id = wxID_ANY)
{
    auto* label = new wxStaticText(parent, id, text);
    label->SetForegroundColour(colour);
    // A font that could not be made leaves the label with the one it inherited.
    if (const wxFont& font = CAppResources::Get().GetFont(points); font.IsOk())
        label->SetFont(font);
    return label;
}

} // namespace

// The callback given to the model uses the radios and the notice, so it must not run before the
// constructor body has made them.
CSettingsSync::CSettingsSync(wxWindow* parent, std::shared_ptr<ISettingsHost> host)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      m_model(std::move(host), [this] { UpdateSyncMethodRadios(); })
{
    SetBackgroundColour(*wxWHITE);
    const int scale = CAppResources::Get().GetScaleY();
    const wxColour ink(60, 60, 60);
    const wxColour grey = look::kSecondaryText;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* title = Text(this, "Sync Settings", 10, ink, 1182);
    title->SetFont(HeadingFont());
    sizer->Add(title, 0, wxALL, 16 * scale);
    sizer->Add(new CSeparator(this, 1170, wxDefaultPosition, wxSize(-1, 3)), 0, wxEXPAND | wxLEFT | wxRIGHT,
               16 * scale);
    m_offlineNotice = Text(this, "You will be connected to the Tarnwick server for this.", 8, ink, kOfflineNoticeId);
    // Starting from the label's own font keeps its face and size; only the weight changes.
    wxFont semibold = m_offlineNotice->GetFont();
    semibold.SetNumericWeight(600);
    m_offlineNotice->SetFont(semibold);
    sizer->Add(m_offlineNotice, 0, wxLEFT | wxTOP, 16 * scale);

    // The modes sit in the Wi-Fi row; the address under them.
    auto* modes = new wxStaticBoxSizer(wxVERTICAL, this, "Sync Mode");
    // Two columns filled row by row: the names belong to the left radios, the right ones have
    // empty labels and are explained by the "Default" heading.
    auto* grid = new wxFlexGridSizer(2, 4 * scale, 24 * scale);
    grid->Add(Text(modes->GetStaticBox(), "", 8, ink));
    grid->Add(Text(modes->GetStaticBox(), "Default", 8, ink));
    // wxRB_GROUP opens a group that the radios created after it join. The left column is therefore
    // created completely before the right one; creating them in pairs would mix the two groups,
    // and a choice in one column would clear the other.
    for (int row = 0; row < 3; ++row)
        m_nextModes[row] = new wxRadioButton(modes->GetStaticBox(), kFirstNextModeId + row, kModeNames[row],
                                             wxDefaultPosition, wxDefaultSize, row == 0 ? wxRB_GROUP : 0);
    for (int row = 0; row < 3; ++row)
        m_defaultModes[row] = new wxRadioButton(modes->GetStaticBox(), kFirstDefaultModeId + row, "", wxDefaultPosition,
                                                wxDefaultSize, row == 0 ? wxRB_GROUP : 0);
    for (int row = 0; row < 3; ++row) {
        grid->Add(m_nextModes[row]);
        grid->Add(m_defaultModes[row], 0, wxALIGN_CENTER_HORIZONTAL);
        m_nextModes[row]->Bind(wxEVT_RADIOBUTTON,
                               [row](wxCommandEvent&) { CSyncSettingsModel::SetModeRow(true, row); });
        m_defaultModes[row]->Bind(wxEVT_RADIOBUTTON,
                                  [row](wxCommandEvent&) { CSyncSettingsModel::SetModeRow(false, row); });
    }
    modes->Add(grid, 0, wxALL, 4 * scale);
    m_address = Text(this, "Desktop's IP address is ", 8, ink, kAddressId);

    // The toolkit keeps one radio of a group checked: a hidden one stands for
    // no method chosen.
    m_noMethod = new wxRadioButton(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    // Being created with wxRB_GROUP, it also opens the group that the three method radios below
    // join, so checking it clears whichever of them was checked.
    m_noMethod->Hide();
    for (int i = 0; i < 3; ++i) {
        const MethodRow& method = kMethods[i];
        // Checked only when the service accepted the method.
        m_methods[i] = new wxRadioButton(this, method.id, "");
        m_methods[i]->Bind(wxEVT_RADIOBUTTON, [this, id = method.id](wxCommandEvent&) {
            // The switch may show dialogs: after the click has ended.
            CallAfter([this, id] { OnMethodClicked(id); });
        });
        // A picture that does not load leaves the bitmap empty, and the row is still built with
        // its radio and texts.
        CResourceImage picture;
        wxBitmap bitmap;
        if (picture.LoadFromResource(method.bitmap, 0, kMethodBitmapSize))
            bitmap = *picture.GetBitmap();
        auto* texts = new wxBoxSizer(wxVERTICAL);
        texts->Add(Text(this, method.title, 10, ink, 1266 + i));
        wxString about = method.description;
        if (method.id == kCloudId)
            about << " Visit " << wxString(GetProgramSettings()->homePageUrl) << " for further services.";
        auto* description = Text(this, about, 8, grey, 1280 + i);
        // Wrap measures with the current font, so it has to come after Text has set it.
        description->Wrap(360 * scale);
        texts->Add(description, 0, wxTOP, 2 * scale);
        if (method.id == kWiFiId) {
            texts->Add(modes, 0, wxTOP, 8 * scale);
            texts->Add(m_address, 0, wxTOP, 6 * scale);
        }
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(m_methods[i], 0, wxALIGN_TOP | wxTOP, 16 * scale);
        row->Add(new wxStaticBitmap(this, wxID_ANY, bitmap), 0, wxALIGN_TOP | wxLEFT | wxRIGHT, 8 * scale);
        row->Add(texts, 1);
        sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16 * scale);
    }
    SetSizer(sizer);

    // Needs to come before ShowDesktopAddress, which copies the id for its worker.
    m_windowId = CWindowRegistry::Get().Register(this);
    UpdateSyncMethodRadios();
    UpdateSyncModeRadios();
    ShowDesktopAddress();
}

CSettingsSync::~CSettingsSync()
{
    // From here on, a lookup that finishes late no longer finds a page under this id.
    CWindowRegistry::Get().Unregister(m_windowId);
}

void CSettingsSync::UpdateSyncMethodRadios()
{
    // Counts from 1, with 0 for no method: 2 checks m_methods[1], the Wi-Fi radio, and 0 checks
    // the hidden one, leaving the three visible radios clear. SetValue sends no radio event, so
    // the refresh cannot start another switch.
    const int checked = CSyncSettingsModel::CheckedMethod();
    (checked > 0 ? m_methods[checked - 1] : m_noMethod)->SetValue(true);
    EnableSyncModeRadios(CSyncSettingsModel::ModeRadiosEnabled());
    m_offlineNotice->Show(CSyncSettingsModel::ShowsOfflineNotice());
    // Showing or hiding the notice changes the room left for the rows below it.
    Layout();
}

// ModeRow must give 0 to 2, as it is used directly as an index. One radio is checked in each
// column, even while the columns are disabled.
void CSettingsSync::UpdateSyncModeRadios()
{
    m_nextModes[CSyncSettingsModel::ModeRow(true)]->SetValue(true);
    m_defaultModes[CSyncSettingsModel::ModeRow(false)]->SetValue(true);
}

void CSettingsSync::EnableSyncModeRadios(bool on)
{
    for (int row = 0; row < 3; ++row) {
        m_nextModes[row]->Enable(on);
        m_defaultModes[row]->Enable(on);
    }
}

void CSettingsSync::ShowDesktopAddress()
{
    // The worker gets the id and not the page, because the page may be closed before the lookup
    // ends.
    const UIWindowId id = m_windowId;
    (void)GetWorkerRegistry().Start(WorkerKind::Other, [id](std::stop_token) {
        // Starts empty, so a lookup that writes nothing passes an empty string to
        // DesktopAddressText. The text is made on the worker, but the label is changed only in the
        // posted function, since wxWidgets controls belong to the main thread.
        auto address = std::make_shared<std::string>();
        GetDesktopIPv4Address(address);
        PostToWindow<CSettingsSync>(id, [text = DesktopAddressText(*address)](CSettingsSync& page) {
            page.m_address->SetLabel(text);
            page.Layout();
        });
    });
}

wxString CSettingsSync::GetAddressText() const
{
    return m_address->GetLabel();
}

void CSettingsSync::OnMethodClicked(int id)
{
    // The results are dropped because the refresh at the end reads the real state either way. The
    // toolkit has already checked the clicked radio by now, so that refresh is what moves the mark
    // back after a refusal.
    switch (id) {
    case kCloudId:
        (void)m_model.SwitchToCloud();
        break;
    case kWiFiId:
        (void)m_model.SwitchToWiFi();
        break;
    case kNoSyncId:
        (void)m_model.SwitchToNoSync();
        break;
    default:
        break;
    }
    // A refused switch leaves the method as it was.
    UpdateSyncMethodRadios();
}
