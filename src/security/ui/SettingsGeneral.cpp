/*
 * Shows the general preferences as one scrolling column and saves each change as it is made; there
 * is no common save step. Check boxes write on the click, number edits when they lose the focus,
 * and the font and folders when one has been chosen. The values go through m_model, whose commit
 * methods in several cases return what was really stored, and that is put back in the control.
 * Section, Option, DigitsEdit and Row build the repeated parts, and the Enable methods grey out
 * edits whose check box is off.
 */
#include "security/ui/SettingsGeneral.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/fontdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "controls/ui/ControlLook.h"
#include "controls/AppMetrics.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ScrollBars.h"
#include "controls/ui/Separator.h"
#include "platform/LogFont.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

namespace {

const wxColour kInk(60, 60, 60);
// Runs parallel to kClassNames and m_classes: index i means the same class in all three, so a
// change of order must be made in both tables and in the ids that start at kLowerId.
constexpr int kClassBits[] = {kClassLower, kClassUpper, kClassDigits, kClassSpecial};
const char* const kClassNames[] = {"Include lowercase (a-z)", "Include uppercase (A-Z)", "Include numbers (0-9)",
                                   "Include special characters (!@#$)"};

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

wxStaticText* GeneralLabel(wxWindow* parent, const wxString& text)
{
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    label->SetForegroundColour(kInk);
    return label;
}

// Puts the windows side by side, centred on a common line. The gap goes to the right of each
// window, the last one included.
wxSizer* Row(std::initializer_list<wxWindow*> windows, int gap)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (wxWindow* window : windows)
        row->Add(window, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    return row;
}

} // namespace

CSettingsGeneral::CSettingsGeneral(wxWindow* parent, std::shared_ptr<ISettingsHost> host)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_NONE),
      m_model(std::move(host))
{
    SetBackgroundColour(*wxWHITE);
    ShowScrollBarAlways(*this);
    const int scale = CAppResources::Get().GetScaleY();
    const int gap = 6 * scale;
    const auto prefs = Prefs();
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    Section(sizer, 1146, "Application Settings");
    Option(sizer, kRunAtStartupId, "Run Tarnwick on startup", GeneralOption::RunAtStartup);
    Option(sizer, kPlaySoundId, "Play lock and unlock sound", GeneralOption::PlayLockSound);
    // The setting belongs to the update checker; without one it cannot change.
    Option(sizer, kUpdatesId, "Enable automatic updates", GeneralOption::AutomaticUpdates);

    Section(sizer, 1158, "Security Settings");
    Option(sizer, kClearClipboardId, "Clear clipboard on exit", GeneralOption::ClearClipboardOnExit);
    Option(sizer, kClearFiltersId, "Clear filters on exit", GeneralOption::ClearFiltersOnExit);
    // Its own caption, as the other boxes have: it then lines up with them.
    auto* autoLock = new wxCheckBox(this, kAutoLockId, "Autolock after");
    autoLock->SetValue(m_model.GetOption(GeneralOption::AutoLock));
    m_minutes = DigitsEdit(kMinutesId, m_model.AutoLockMinutesText(), 3);
    m_autoLockLabel = GeneralLabel(this, "minutes");
    sizer->Add(Row({autoLock, m_minutes, m_autoLockLabel}, gap), 0, wxLEFT | wxTOP, 16 * scale);
    // The model is updated first, then the minutes edit and its label follow the box. The same
    // enabling runs once below, as setting a box from code sends no event.
    autoLock->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        m_model.SetOption(GeneralOption::AutoLock, event.IsChecked());
        EnableAutoLock(event.IsChecked());
    });
    m_minutes->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        // The model takes the raw text and returns the text to show, so a value it corrects
        // appears at once. ChangeValue, unlike SetValue, sends no text event.
        m_minutes->ChangeValue(m_model.CommitAutoLockMinutes(m_minutes->GetValue().ToStdWstring()));
        // Focus events must be skipped, or the native control does not finish its own focus
        // handling.
        event.Skip();
    });
    EnableAutoLock(autoLock->GetValue());
    m_clearOnBlock = new wxCheckBox(this, kClearOnBlockId, "Clear local data on account block");
    m_clearOnBlock->SetValue(prefs->GetClearDataOnBlock());
    m_clearOnBlock->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        // When the event arrives the box has already flipped, so the negation gives the state
        // before the click: ticking an empty box passes false. The box then shows what the model
        // returns, which may be the old state.
        m_clearOnBlock->SetValue(m_model.ToggleClearDataOnBlock(!event.IsChecked()));
    });
    sizer->Add(m_clearOnBlock, 0, wxLEFT | wxTOP, 16 * scale);

    Section(sizer, 1159, "Web Logins");
    Option(sizer, kAutoFillId, "Auto-fill web logins", GeneralOption::AutoFillWebLogins);
    Option(sizer, kAutoSubmitId, "Auto-submit web logins", GeneralOption::AutoSubmitWebLogins);

    Section(sizer, 1169, "Font");
    LogFont font;
    (void)prefs->GetFont(font);
    // Read-only, as the font is changed through the button beside it; the text is only a
    // description of the stored font.
    m_font = new wxTextCtrl(this, kFontTextId, StoredFontText(font), wxDefaultPosition, wxSize(200 * scale, -1),
                            wxTE_READONLY);
    auto* chooseFont = new wxButton(this, kFontButtonId, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    chooseFont->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChooseFont(); });
    sizer->Add(Row({m_font, chooseFont}, gap), 0, wxLEFT | wxTOP, 16 * scale);
    Option(sizer, kCompactId, "Show data in compact view", GeneralOption::CompactView);

    Section(sizer, 1160, "Password Generator Settings");
    auto* length = DigitsEdit(kLengthId, wxString::Format("%d", prefs->GetGeneratorLength()), 3);
    // The edit has no member of its own, so the handler captures its pointer; both live and die
    // with the page.
    length->Bind(wxEVT_KILL_FOCUS, [this, length](wxFocusEvent& event) {
        m_model.CommitGeneratorLength(length->GetValue().ToStdWstring());
        event.Skip();
    });
    sizer->Add(Row({GeneralLabel(this, "Length"), length, GeneralLabel(this, "characters")}, gap), 0, wxLEFT | wxTOP,
               16 * scale);
    for (int i = 0; i < 4; ++i) {
        // The ids are counted up from kLowerId, so the four class ids must be consecutive and in
        // the order of kClassBits.
        m_classes[i] = new wxCheckBox(this, kLowerId + i, kClassNames[i]);
        m_classes[i]->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnClassClicked(); });
        sizer->Add(m_classes[i], 0, wxLEFT | wxTOP, 16 * scale);
    }
    // Only after the loop, since it touches all four boxes.
    ReadClassBoxes(m_model.StoredCharClasses());

    Section(sizer, 1148, "Auto Local Backup");
    auto* autoBackup = new wxCheckBox(this, kAutoBackupId, "Enable Auto local backup");
    autoBackup->SetValue(prefs->GetAutoLocalBackup() != 0);
    // Saves the switch and greys out both backup rows when it is off. Their values stay in the
    // edits.
    autoBackup->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        m_model.SetAutoLocalBackup(event.IsChecked());
        EnableBackups(event.IsChecked());
    });
    sizer->Add(autoBackup, 0, wxLEFT | wxTOP, 16 * scale);
    m_interval = DigitsEdit(kIntervalId, wxString::Format("%d", prefs->GetBackupIntervalDays()), 4);
    m_interval->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        m_model.CommitBackupInterval(m_interval->GetValue().ToStdWstring());
        event.Skip();
    });
    m_maxBackups = DigitsEdit(kMaxBackupsId, wxString::Format("%d", prefs->GetMaxBackups()), 4);
    // The starting fallback. At each loss of focus the model gets the new text together with the
    // previous one, and its answer is both shown and kept as the fallback for the next time.
    m_previousMax = m_maxBackups->GetValue();
    m_maxBackups->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        m_previousMax = m_model.CommitMaxBackups(m_maxBackups->GetValue().ToStdWstring(), m_previousMax.ToStdWstring());
        m_maxBackups->ChangeValue(m_previousMax);
        event.Skip();
    });
    // The order is the layout: entries 0 to 2 form the first row and 3 to 5 the second.
    // EnableBackups walks the same list, so the captions are greyed along with the edits.
    m_backupControls = {GeneralLabel(this, "Take backup every"), m_interval,   GeneralLabel(this, "days"),
                        GeneralLabel(this, "Maximum"),           m_maxBackups, GeneralLabel(this, "backups")};
    sizer->Add(Row({m_backupControls[0], m_backupControls[1], m_backupControls[2]}, gap), 0, wxLEFT | wxTOP,
               16 * scale);
    sizer->Add(Row({m_backupControls[3], m_backupControls[4], m_backupControls[5]}, gap), 0, wxLEFT | wxTOP,
               16 * scale);
    EnableBackups(autoBackup->GetValue());

    // The sync method decides the title, the caption of the button and whether a full sync is
    // offered. It is read once here, so an open page keeps its captions if the method changes.
    const RestoreSection restore = RestoreSectionOf(prefs->GetSyncMethod());
    Section(sizer, kRestoreTitleId, restore.title);
    auto* restoreButton = new wxButton(this, kRestoreId, restore.button);
    restoreButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRestore(); });
    // Made only where it shows: a scroll moves every child, and the toolkit
    // refuses to place a hidden one (a critical warning at each step).
    if (restore.fullSync) {
        auto* fullSync = new wxButton(this, kFullSyncId, "Full Sync");
        fullSync->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { (void)m_model.StartFullSync(); });
        sizer->Add(Row({restoreButton, fullSync}, gap), 0, wxLEFT | wxTOP, 16 * scale);
    } else {
        sizer->Add(restoreButton, 0, wxLEFT | wxTOP, 16 * scale);
    }

    Section(sizer, 1173, "Database Path");
    m_databaseFolder = new wxDirPickerCtrl(this, kDatabaseFolderId, wxString(prefs->GetDatabaseFolderSetting()),
                                           "Choose the folder of your data", wxDefaultPosition, wxSize(360 * scale, -1),
                                           wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
    // The path can then be changed only by browsing, so no half-typed folder reaches
    // OnDatabaseFolder. GetTextCtrl is not null because the picker was made with
    // wxDIRP_USE_TEXTCTRL.
    m_databaseFolder->GetTextCtrl()->SetEditable(false);
    // A hint shows only while the edit is empty: with no folder set, the user still sees where the
    // data is now.
    m_databaseFolder->GetTextCtrl()->SetHint(wxString(PathToWide(CGeneralSettingsModel::CurrentDataFolder())));
    m_databaseFolder->Bind(wxEVT_DIRPICKER_CHANGED, [this](wxFileDirPickerEvent&) { OnDatabaseFolder(); });
    sizer->Add(m_databaseFolder, 0, wxLEFT | wxTOP, 16 * scale);
    Section(sizer, 1151, "Backup Path");
    m_backupFolder = new wxDirPickerCtrl(this, kBackupFolderId, wxString(prefs->GetBackupFolderSetting()),
                                         "Choose the folder of your backups", wxDefaultPosition,
                                         wxSize(360 * scale, -1), wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
    m_backupFolder->GetTextCtrl()->SetEditable(false);
    m_backupFolder->GetTextCtrl()->SetHint(wxString(PathToWide(CGeneralSettingsModel::CurrentBackupFolder())));
    m_backupFolder->Bind(wxEVT_DIRPICKER_CHANGED, [this](wxFileDirPickerEvent&) { OnBackupFolder(); });
    sizer->Add(m_backupFolder, 0, wxLEFT | wxTOP | wxBOTTOM, 16 * scale);

    SetSizer(sizer);
    // No horizontal scrolling, and vertical steps of 10 pixels times the scale, so 20 at scale 2.
    // FitInside takes the scrollable height from the sizer, which must therefore be complete and
    // set before it.
    SetScrollRate(0, 10 * scale);
    FitInside();
}

// Adds a heading and a separator under it to the end of the column, so the order of the calls in
// the constructor is the order on the page.
wxStaticText* CSettingsGeneral::Section(wxSizer* sizer, int id, const wxString& title)
{
    const int scale = CAppResources::Get().GetScaleY();
    auto* text = new wxStaticText(this, id, title);
    text->SetForegroundColour(kInk);
    text->SetFont(HeadingFont());
    sizer->Add(text, 0, wxLEFT | wxRIGHT | wxTOP, 16 * scale);
    sizer->Add(new CSeparator(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 3)), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP,
               16 * scale);
    return text;
}

// Ties a box to one option of the model: its state is read once, when the box is made, and each
// click writes the new state. The option is captured by value, as the parameter is gone by then.
wxCheckBox* CSettingsGeneral::Option(wxSizer* sizer, int id, const wxString& text, GeneralOption option)
{
    auto* box = new wxCheckBox(this, id, text);
    box->SetValue(m_model.GetOption(option));
    box->Bind(wxEVT_CHECKBOX, [this, option](wxCommandEvent& event) { m_model.SetOption(option, event.IsChecked()); });
    sizer->Add(box, 0, wxLEFT | wxTOP, 16 * CAppResources::Get().GetScaleY());
    return box;
}

// The validator keeps letters out while typing and maxLength bounds the size, so 3 allows at most
// 999. An empty edit or a zero is still possible, which is why the commit methods are given the
// text and not a number.
wxTextCtrl* CSettingsGeneral::DigitsEdit(int id, const wxString& value, int maxLength)
{
    const int scale = CAppResources::Get().GetScaleX();
    auto* edit = new wxTextCtrl(this, id, value, wxDefaultPosition, wxSize(48 * scale, -1), wxTE_CENTRE,
                                wxTextValidator(wxFILTER_DIGITS));
    edit->SetMaxLength(maxLength);
    return edit;
}

// Ticks the boxes whose bit is set in the mask: kClassLower | kClassDigits ticks the first and
// third and clears the others. SetValue sends no check box event, so OnClassClicked is not entered
// again.
void CSettingsGeneral::ReadClassBoxes(int mask)
{
    for (int i = 0; i < 4; ++i)
        m_classes[i]->SetValue((mask & kClassBits[i]) != 0);
}

// Builds the mask from all four boxes, not just the clicked one, and shows the mask that the model
// returns. If that differs from what was ticked, the boxes jump to the returned state.
void CSettingsGeneral::OnClassClicked()
{
    int mask = 0;
    for (int i = 0; i < 4; ++i)
        if (m_classes[i]->GetValue())
            mask |= kClassBits[i];
    ReadClassBoxes(m_model.CommitCharClasses(mask));
}

// The check box itself stays enabled, so autolock can be turned on again.
void CSettingsGeneral::EnableAutoLock(bool on)
{
    m_minutes->Enable(on);
    m_autoLockLabel->Enable(on);
}

void CSettingsGeneral::EnableBackups(bool on)
{
    for (wxWindow* control : m_backupControls)
        control->Enable(on);
}

void CSettingsGeneral::OnChooseFont()
{
    LogFont stored;
    (void)Prefs()->GetFont(stored);
    wxFontData data;
    const wxString face =
        stored.GetFaceName().empty() ? wxString(CAppResources::kFontFace) : wxString(stored.GetFaceName());
    // A stored height above zero is used as the point size, so 12 opens the dialog at 12 points,
    // while zero or a negative height opens it at 10. An empty face name falls back to the
    // program's own font.
    data.SetInitialFont(wxFont(wxFontInfo(stored.height > 0 ? stored.height : 10).FaceName(face)));
    data.SetRange(kMinFontPoints, kMaxFontPoints);
    // Only face, size and weight are stored, so underline, strike-out and colour are not offered.
    data.EnableEffects(false);
    data.SetAllowSymbols(false);
    data.SetShowHelp(false);
    wxFontDialog dialog(this, data);
    // Cancelling leaves before anything is stored or the fonts are made again.
    if (dialog.ShowModal() != wxID_OK)
        return;
    const wxFont chosen = dialog.GetFontData().GetChosenFont();
    if (!chosen.IsOk())
        return;
    // CommitFont returns the description for the read-only edit. It must run before Initialise,
    // which takes up the stored font.
    m_font->ChangeValue(
        m_model.CommitFont(chosen.GetFaceName().ToStdWstring(), chosen.GetPointSize(), chosen.GetNumericWeight()));
    // The record views read the fonts again when they are next made.
    CAppResources::Get().Initialise();
}

// The picker already shows the chosen folder when this runs. The result of the move is not needed,
// because the path is set again from the preferences: after a refused or failed move the edit goes
// back to the folder still in use.
void CSettingsGeneral::OnDatabaseFolder()
{
    const wxString chosen = m_databaseFolder->GetPath();
    (void)m_model.MoveDatabaseFolder(WideToPath(chosen.ToStdWstring()));
    // The edit names where the data is now.
    m_databaseFolder->SetPath(wxString(Prefs()->GetDatabaseFolderSetting()));
}

void CSettingsGeneral::OnBackupFolder()
{
    const wxString chosen = m_backupFolder->GetPath();
    (void)m_model.MoveBackupFolder(WideToPath(chosen.ToStdWstring()));
    // Read back from the preferences for the same reason as the database folder: the edit must not
    // keep a choice that was not stored.
    m_backupFolder->SetPath(wxString(Prefs()->GetBackupFolderSetting()));
}

// One button serves two commands. The sync method is read at the click: 1 fetches the custom icons
// again, and any other value restores the default items.
void CSettingsGeneral::OnRestore()
{
    if (Prefs()->GetSyncMethod() == 1)
        (void)m_model.ResyncCustomIcons();
    else
        (void)m_model.RestoreDefaultItems();
}
