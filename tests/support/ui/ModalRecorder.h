#pragma once

#include <deque>
#include <string>
#include <vector>

#include <wx/modalhook.h>

// Stands in for the person at every modal dialog while it is installed: the
// dialog is built for real, recorded, and answered from a script without
// being shown.
class CModalRecorder final : public wxModalDialogHook {
public:
    struct Shown {
        std::wstring kind; // "message", "password" or the dialog's class name
        std::wstring text; // message or prompt
        std::wstring caption;
        long style = 0; // a message box's style bits
        bool onMainThread = false;
        bool hasParent = false;
    };
    struct Answer {
        int id; // what ShowModal returns
        // Put into a text entry dialog first; in another dialog, into its
        // first edit, whose OK then runs (when the answer is OK).
        std::wstring typed;
    };

    CModalRecorder() { Register(); }
    ~CModalRecorder() override { Unregister(); }

    // Answered in order; OK (or Yes when the box has no OK) once empty.
    std::deque<Answer> answers;
    std::vector<Shown> shown;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};
