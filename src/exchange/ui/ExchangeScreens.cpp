/*
 * Registers sample forms of the exchange dialogs under fixed names. Each name comes with a
 * function that builds its dialog on demand, without a parent and with made-up content, so no
 * vault or import file is needed. The functions return the dialog without showing it, which leaves
 * that to whoever asked for the screen.
 */
#include "exchange/ui/ExchangeScreens.h"

#include <wx/textctrl.h>

#include "controls/ui/ScreenRegistry.h"
#include "exchange/ui/ExchangeDialogs.h"
#include "items/Record.h"

namespace {

// Records named as the fixture vault's might be; the dialog copies their
// descriptions.
ImportSummaryModel RecordsForm(ImportSummaryModel::Form form, std::initializer_list<const wchar_t*> names)
{
    // Sized once and never grown, so the pointers taken below stay valid until the model has been
    // built from them.
    std::vector<CRecord> records(names.size());
    std::vector<const CRecord*> pointers;
    auto record = records.begin();
    for (const wchar_t* name : names) {
        (void)record->SetFieldValue(0, name);
        pointers.push_back(&*record++);
    }
    return ImportSummaryModel::ForRecords(form, pointers);
}

} // namespace

// The functions capture nothing, so they can run at any time after this returns.
void RegisterExchangeScreens()
{
    RegisterScreen("export-password", [] {
        auto* dialog = new CGetExportPasswordDlg(nullptr, false);
        dialog->GetPasswordEdit()->SetValue(L"quarry-lantern");
        return dialog;
    });
    RegisterScreen("export-password-archive", [] { return new CGetExportPasswordDlg(nullptr, true); });
    RegisterScreen("import-password", [] {
        // The last argument shows the overwrite box; no check is given.
        auto* dialog = new CGetImportPasswordDlg(nullptr, L"Enter the password for this STWX file", true);
        dialog->GetPasswordEdit()->SetValue(L"quarry");
        return dialog;
    });
    RegisterScreen("duplicates", [] {
        return new CConfirmationDlg(nullptr, RecordsForm(ImportSummaryModel::Form::Duplicates,
                                                         {L"Harbour Library", L"Allotment Gate", L"Bakery Card"}));
    });
    RegisterScreen("items-imported", [] {
        return new CConfirmationDlg(
            nullptr, RecordsForm(ImportSummaryModel::Form::ItemsImported, {L"Ferry Pass", L"Choir Rota"}));
    });
    RegisterScreen("import-summary", [] {
        // The sample counts agree with each other: 3 records added and 1 updated make the 4 read,
        // which are the four names below.
        const std::map<std::string, int> counts = {{"recInputCount", 4},  {"recAddCount", 3},    {"recUpdateCount", 1},
                                                   {"attInputCount", 2},  {"attAddCount", 2},    {"catInputCount", 1},
                                                   {"catAddCount", 0},    {"catUpdateCount", 1}, {"typeInputCount", 0},
                                                   {"iconInputCount", 1}, {"iconAddCount", 1},   {"skippedCount", 1}};
        return new CConfirmationDlg(nullptr,
                                    ImportSummaryModel::ForArchive(counts, {L"Harbour Library", L"Ferry Pass",
                                                                            L"Allotment Gate", L"Bakery Card"}));
    });
}
