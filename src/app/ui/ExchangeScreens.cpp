// The duplicate confirmation as the screenshot program shows it: the box the
// question is asked in, built without its modal loop so that it can be
// captured.
#include <wx/generic/msgdlgg.h>

#include "app/ui/ScreenRegistry.h"
#include "exchange/Exchange.h"

namespace {

class CScreenMessageBox final : public wxGenericMessageDialog {
public:
    CScreenMessageBox(const wxString& text, const wxString& caption, long style)
        : wxGenericMessageDialog(nullptr, text, caption, style)
    {
        DoCreateMsgdialog();
    }
};

} // namespace

void RegisterDuplicateConfirmationScreens()
{
    RegisterScreen("duplicate-confirmation",
                   [] { return new CScreenMessageBox(DuplicateCountText(3), kDuplicateRecordsCaption, wxYES_NO); });
}
