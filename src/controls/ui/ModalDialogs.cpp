/*
 * Connects the toolkit's modal dialog hook to CModalStack. Enter and Exit report each dialog as it
 * opens and closes, and the stack calls back into EndDialog to cancel one. Dialogs travel through
 * the stack as untyped pointers made from wxWindow*.
 */
#include "controls/ui/ModalDialogs.h"

#include <dlfcn.h>

#include <cstring>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include "controls/ModalStack.h"

namespace {

// A native message box runs the toolkit's own loop, which EndModal cannot
// reach; its Cancel response ends it. The toolkit is loaded already.
void RespondCancel(void* widget)
{
    using Response = void (*)(void*, int);
    // Looked up once, at the first call; if the symbol is not found, every call does nothing.
    static const Response response = [] {
        Response found = nullptr;
        if (void* symbol = dlsym(RTLD_DEFAULT, "gtk_dialog_response"))
            std::memcpy(&found, &symbol, sizeof found);
        return found;
    }();
    constexpr int kGtkResponseCancel = -6;
    if (response != nullptr && widget != nullptr)
        response(widget, kGtkResponseCancel);
}

} // namespace

CModalDialogs& CModalDialogs::Get()
{
    static CModalDialogs dialogs;
    return dialogs;
}

void CModalDialogs::Install()
{
    if (m_installed)
        return;
    Register();
    m_installed = true;
    CModalStack::Get().SetHandlers(EndDialog, [](std::function<void()> work) {
        // With an application the work is queued for its event loop; without one it runs at once.
        if (wxTheApp != nullptr)
            wxTheApp->CallAfter(std::move(work));
        else
            work();
    });
}

void CModalDialogs::Uninstall()
{
    if (!m_installed)
        return;
    Unregister();
    m_installed = false;
    CModalStack::Get().SetHandlers(nullptr, nullptr);
}

bool CModalDialogs::IsOpen(const wxWindow* window) const
{
    return CModalStack::Get().IsOpen(const_cast<wxWindow*>(window));
}

int CModalDialogs::Enter(wxDialog* dialog)
{
    // wxID_NONE lets the dialog open; any other value becomes ShowModal's result without showing
    // it.
    return CModalStack::Get().Enter(static_cast<wxWindow*>(dialog)) ? wxID_NONE : wxID_CANCEL;
}

void CModalDialogs::Exit(wxDialog* dialog)
{
    CModalStack::Get().Exit(static_cast<wxWindow*>(dialog));
}

void CModalDialogs::EndDialog(void* handle)
{
    // Goes back through wxWindow*, the type the pointer had when it became void*.
    auto* dialog = static_cast<wxDialog*>(static_cast<wxWindow*>(handle));
    if (dialog->IsModal())
        dialog->EndModal(wxID_CANCEL);
    else if (dynamic_cast<wxMessageDialogBase*>(dialog) != nullptr)
        RespondCancel(dialog->GetHandle());
}
