#pragma once

#include <functional>

#include <wx/modalhook.h>

class wxWindow;

// Every modal dialog of the program passes this hook (our dialogs, message
// boxes, file, folder and font dialogs), so CModalStack knows them all and a
// lock or a close can end them as Cancel: a dialog of the toolkit's own loop
// with EndModal, a native message box with its Cancel response.
class CModalDialogs final : public wxModalDialogHook {
public:
    static CModalDialogs& Get();
    // With the window services: hooks in and gives CModalStack its handlers.
    void Install();
    void Uninstall();
    bool IsOpen(const wxWindow* window) const;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    static void EndDialog(void* dialog);
    bool m_installed = false;
};
