/*
 * Lets the user set up a password generator, draw candidates and pick one. The settings live in
 * the model, and the controls only mirror it: a handler brings the user's change into the model,
 * then UpdateStrength rescores the meter and WriteControls shows the state the model ended up in.
 * Generate fills the list and enables OK, and OK copies the selected candidate to m_password
 * before the dialog closes. The caller reads that result while the dialog object still exists.
 */
#include "records/ui/GeneratePasswordDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

CGeneratePasswordDlg::CGeneratePasswordDlg(wxWindow* parent)
    : CTarnDialogEx(parent, wxID_ANY, "Generate password"),
      m_model(std::make_unique<CGeneratorSettingsModel>(*CAppPrefMgr::GetInstance()->GetPrefs()))
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* lengthRow = new wxBoxSizer(wxHORIZONTAL);
    lengthRow->Add(new wxStaticText(this, wxID_ANY, "Length:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    // Read-only, so the length changes only through the spin button or a preset and needs no
    // parsing or range check of typed text.
    m_length =
        new wxTextCtrl(this, kLengthId, wxEmptyString, wxDefaultPosition, wxSize(50, -1), wxTE_READONLY | wxTE_RIGHT);
    lengthRow->Add(m_length, 0, wxALIGN_CENTER_VERTICAL);
    m_spin = new wxSpinButton(this, kSpinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    m_spin->SetRange(CGeneratorSettingsModel::kMinLength, CGeneratorSettingsModel::kMaxLength);
    lengthRow->Add(m_spin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 15);
    lengthRow->Add(new wxStaticText(this, wxID_ANY, "Strength:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    const wxString presets[] = {"High", "Medium", "Low"};
    m_preset = new wxChoice(this, kPresetId, wxDefaultPosition, wxDefaultSize, 3, presets);
    lengthRow->Add(m_preset, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(lengthRow, 0, wxEXPAND | wxALL, 10);

    auto* sets = new wxStaticBoxSizer(wxHORIZONTAL, this, "Character sets");
    const wxString captions[] = {"a-z", "A-Z", "0-9", "!@#$"};
    // The ids come from kLowerId + i, so the four class ids must stay consecutive and in the order
    // of the captions: i = 3 gives 1328, kSymbolsId. ReadControls and WriteControls use the same
    // order.
    for (int i = 0; i < 4; ++i) {
        m_classes[i] = new wxCheckBox(sets->GetStaticBox(), kLowerId + i, captions[i]);
        sets->Add(m_classes[i], 0, wxALL, 5);
    }
    m_pronounceable = new wxCheckBox(sets->GetStaticBox(), kPronounceableId, "Pronounceable");
    sets->Add(m_pronounceable, 0, wxALL, 5);
    top->Add(sets, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    // A bare window that gives the meter its place. With the paint background style nothing erases
    // it first, so its paint handler has to cover the whole client area.
    m_meterPlace = new wxWindow(this, kMeterId, wxDefaultPosition, wxSize(270, 14));
    m_meterPlace->SetBackgroundStyle(wxBG_STYLE_PAINT);
    top->Add(m_meterPlace, 0, wxEXPAND | wxALL, 10);

    top->Add(new wxStaticText(this, wxID_ANY, "Passwords:"), 0, wxLEFT | wxRIGHT, 10);
    m_list = new wxListBox(this, kListId, wxDefaultPosition, wxSize(-1, 180), 0, nullptr, wxLB_SINGLE);
    top->Add(m_list, 1, wxEXPAND | wxALL, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, kGenerateId, "Generate"), 0, wxRIGHT, 10);
    buttons->AddStretchSpacer();
    m_ok = new wxButton(this, wxID_OK, "OK");
    buttons->Add(m_ok, 0, wxRIGHT, 10);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
    top->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnGenerate(); }, kGenerateId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    for (int id : {kLowerId, kUpperId, kDigitsId})
        Bind(
            wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnClassChanged(); }, id);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSymbolsChanged(); }, kSymbolsId);
    Bind(
        wxEVT_CHECKBOX,
        [this](wxCommandEvent&) {
            // Reading the controls hands the new state to SetPronounceable. The score and the
            // controls follow, so that both show whatever the model made of it.
            ReadControls();
            UpdateStrength();
            WriteControls();
        },
        kPronounceableId);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent& event) { OnStrengthPreset(event.GetSelection()); }, kPresetId);
    m_spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent&) { OnLengthStep(1); });
    m_spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent&) { OnLengthStep(-1); });
    m_meterPlace->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(m_meterPlace);
        const wxRect rect(m_meterPlace->GetClientSize());
        m_meter.DrawBackground(dc, rect);
        m_meter.DrawBar(dc, rect);
    });

    // The controls were created blank and take their first values from the model here. OK stays
    // disabled until OnGenerate has put candidates in the list.
    UpdateStrength();
    m_ok->Enable(false);
    WriteControls();
    CentreOnParent();
}

// GetPassword returns a reference to m_password, so a caller that needs the text longer must copy
// it before the dialog goes.
CGeneratePasswordDlg::~CGeneratePasswordDlg()
{
    SecureClear(m_password);
}

// Takes over the check boxes only. Length and preset are not read here, because OnLengthStep and
// OnStrengthPreset pass them to the model themselves.
void CGeneratePasswordDlg::ReadControls()
{
    CGeneratorSettingsModel& model = *m_model;
    model.lower = m_classes[0]->GetValue();
    model.upper = m_classes[1]->GetValue();
    model.digits = m_classes[2]->GetValue();
    model.symbols = m_classes[3]->GetValue();
    model.SetPronounceable(m_pronounceable->GetValue());
}

// Setting these controls from code sends no change events, so the handlers can call this without
// being entered again.
void CGeneratePasswordDlg::WriteControls()
{
    const CGeneratorSettingsModel& model = *m_model;
    m_classes[0]->SetValue(model.lower);
    m_classes[1]->SetValue(model.upper);
    m_classes[2]->SetValue(model.digits);
    m_classes[3]->SetValue(model.symbols);
    m_pronounceable->SetValue(model.pronounceable);
    m_pronounceable->Enable(model.IsPronounceableEnabled());
    // A blank box would look unfinished: it names the preset the settings
    // are, and none once they are another mix.
    m_preset->SetSelection(model.MatchingPreset());
    m_length->ChangeValue(wxString::Format("%d", model.length));
    // The upper limit comes from the model's present settings. The range is set before the value,
    // because a value outside the old range would not be taken as it is.
    m_spin->SetRange(CGeneratorSettingsModel::kMinLength, model.MaxLength());
    m_spin->SetValue(model.length);
}

void CGeneratePasswordDlg::UpdateStrength()
{
    m_meter.SetScore(m_model->Score());
    m_meterPlace->Refresh();
}

void CGeneratePasswordDlg::OnClassChanged()
{
    ReadControls();
    UpdateStrength();
    WriteControls();
}

// Differs from OnClassChanged in one step: the flag that ReadControls stored directly goes through
// SetSymbols as well, before the score is taken.
void CGeneratePasswordDlg::OnSymbolsChanged()
{
    ReadControls();
    m_model->SetSymbols(m_model->symbols);
    UpdateStrength();
    WriteControls();
}

void CGeneratePasswordDlg::OnStrengthPreset(int preset)
{
    if (preset == wxNOT_FOUND)
        return;
    m_model->ApplyPreset(preset);
    UpdateStrength();
    WriteControls();
}

void CGeneratePasswordDlg::OnLengthStep(int step)
{
    // The model decides the new length from a step of 1 or -1, and the spin button is then set to
    // that result.
    m_model->StepLength(step);
    UpdateStrength();
    WriteControls();
}

void CGeneratePasswordDlg::OnGenerate()
{
    ReadControls();
    // On failure the earlier candidates, their selection and the state of OK all stay as they
    // were.
    if (!m_model->Generate())
        return;
    m_list->Clear();
    for (const std::wstring& candidate : m_model->Candidates())
        m_list->Append(candidate);
    // With the first candidate selected, OK has a result to take at once. This counts on a
    // successful Generate leaving at least one candidate.
    m_list->SetSelection(0);
    m_ok->Enable(true);
}

void CGeneratePasswordDlg::TakeSelection()
{
    ReadControls();
    const int selected = m_list->GetSelection();
    // Without a selection m_password keeps its former value, which is empty at first.
    if (selected != wxNOT_FOUND)
        m_password = m_list->GetString(static_cast<unsigned>(selected)).ToStdWstring();
}

void CGeneratePasswordDlg::OnOK()
{
    // The result must be stored before EndModal, since the caller reads it once ShowModal returns.
    TakeSelection();
    EndModal(wxID_OK);
}
