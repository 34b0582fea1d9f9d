#pragma once

#include <memory>
#include <string>

#include "controls/ui/TarnDialogEx.h"
#include "records/GeneratorSettingsModel.h"
#include "records/ui/StrengthMeter.h"

class wxCheckBox;
class wxChoice;
class wxListBox;
class wxSpinButton;
class wxTextCtrl;

// "Generate password": classes, length, presets and the strength bar over a
// CGeneratorSettingsModel; Generate draws ten candidates, OK takes the
// selected one.
class CGeneratePasswordDlg : public CTarnDialogEx {
public:
    enum {
        kPresetId = 1324,
        kLowerId = 1325,
        kUpperId = 1326,
        kDigitsId = 1327,
        kSymbolsId = 1328,
        kGenerateId = 1330,
        kListId = 1331,
        kPronounceableId = 1332,
        kLengthId = 1333,
        kSpinId = 1334,
        kMeterId = 1335,
    };

    explicit CGeneratePasswordDlg(wxWindow* parent);
    ~CGeneratePasswordDlg() override;

    // The chosen password after OK; empty otherwise.
    const std::wstring& GetPassword() const { return m_password; }

    void OnGenerate();
    void OnClassChanged();
    void OnSymbolsChanged();
    void OnStrengthPreset(int preset);
    void OnLengthStep(int step);
    // The selected candidate becomes the result (what OK does before closing).
    void TakeSelection();
    void OnOK();
    wxButton* GetOkButton() const { return m_ok; }
    CGeneratorSettingsModel& GetModel() { return *m_model; }
    const CStrengthMeter& GetMeter() const { return m_meter; }
    wxListBox* GetList() const { return m_list; }
    wxChoice* GetPresetChoice() const { return m_preset; }

private:
    void ReadControls();
    void WriteControls();
    void UpdateStrength();

    std::unique_ptr<CGeneratorSettingsModel> m_model;
    CStrengthMeter m_meter;
    std::wstring m_password;
    wxTextCtrl* m_length = nullptr;
    wxSpinButton* m_spin = nullptr;
    wxChoice* m_preset = nullptr;
    wxCheckBox* m_classes[4] = {};
    wxCheckBox* m_pronounceable = nullptr;
    wxWindow* m_meterPlace = nullptr;
    wxListBox* m_list = nullptr;
    wxButton* m_ok = nullptr;
};
