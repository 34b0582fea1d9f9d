/*
 * Registers four share dialogs as named screens, each with a function that builds the dialog
 * without a parent, fills in sample data where it has any to show, and returns it. The summary
 * dialog needs an actions object, so it gets one that refuses every request.
 */
#include "cloudsync/ui/ShareScreens.h"

#include <wx/textctrl.h>

#include "controls/ui/ScreenRegistry.h"
#include "cloudsync/ui/ShareDialogs.h"

namespace {

// The pictures press no buttons.
class CNoActions final : public ISharedSummaryActions {
public:
    // The same answer as a cancelled password dialog.
    std::optional<std::wstring> AskSharePassword() override { return std::nullopt; }
    ShareImportResult ImportShare(std::int32_t, std::wstring_view) override { return ShareImportResult::NotImported; }
    bool DeleteShare(std::int32_t) override { return false; }
};

} // namespace

void RegisterShareScreens()
{
    RegisterScreen("share-dialog", [] {
        // The model's values are given here instead of through ForProgram, so the picture shows a
        // fixed state.
        auto* dialog = new GetShareInfoDlg(ShareInfoModel(true, true, L"robin@example.org"), nullptr);
        dialog->GetEmailEdit()->SetValue(L"wren@example.net");
        dialog->GetPasswordEdit()->SetValue(L"lantern");
        return dialog;
    });
    RegisterScreen("share-password", [] {
        auto* dialog = new CSharePasswordDlg(nullptr);
        dialog->GetPasswordEdit()->SetValue(L"lantern");
        return dialog;
    });
    RegisterScreen("shared-alert", [] { return new CSharedRecordsAlert(nullptr); });
    RegisterScreen("shared-summary", [] {
        // Static because the dialog keeps a reference to it and lives on after this function
        // returns; a plain local would leave that reference dangling.
        static CNoActions actions;
        auto* dialog = new CSharedSummaryDlg(nullptr, actions);
        // The number after the time is the share's count of records and should agree with the
        // titles listed: 3 and 1.
        dialog->SetShares({{7,
                            L"wren@example.net",
                            L"Mar 04, 2024 @ 09:15 AM",
                            3,
                            {"Harbour Library", "Ferry Pass", "Allotment Gate"}},
                           {8, L"kestrel@example.com", L"Mar 11, 2024 @ 06:40 PM", 1, {"Choir Rota"}}});
        // Has to follow SetShares, which replaces the model and its selection. Selecting row 0
        // fills the titles list with the first share's three titles.
        dialog->SelectShare(0);
        return dialog;
    });
}
