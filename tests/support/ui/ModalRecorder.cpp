/*
 * Answers modal dialogs from a script. wx calls Enter before a dialog's modal loop; Enter finds
 * the dialog's kind by casts, appends a record to shown, takes the next entry of answers, fills in
 * typed text and returns the id that becomes ShowModal's result.
 */
#include "support/ui/ModalRecorder.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/thread.h>

namespace {

// A text entry dialog shows its prompt in static texts of its own.
std::wstring StaticTexts(const wxWindow& window)
{
    // Goes depth first through nested panels, so the texts are joined in child order without
    // separators.
    std::wstring text;
    for (const wxWindow* child : window.GetChildren()) {
        if (auto* label = dynamic_cast<const wxStaticText*>(child))
            text += label->GetLabel().ToStdWstring();
        text += StaticTexts(*child);
    }
    return text;
}

wxTextCtrl* FirstTextEdit(const wxWindow& window)
{
    for (wxWindow* child : window.GetChildren()) {
        if (auto* edit = dynamic_cast<wxTextCtrl*>(child))
            return edit;
        if (auto* inner = FirstTextEdit(*child))
            return inner;
    }
    return nullptr;
}

} // namespace

int CModalRecorder::Enter(wxDialog* dialog)
{
    Shown record;
    record.onMainThread = wxThread::IsMain();
    record.hasParent = dialog->GetParent() != nullptr;
    record.caption = dialog->GetTitle().ToStdWstring();
    Answer answer{wxID_OK, {}};
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        record.kind = L"message";
        record.text = box->GetMessage().ToStdWstring();
        record.caption = box->GetCaption().ToStdWstring();
        record.style = box->GetMessageDialogStyle();
        if (!(record.style & wxOK))
            answer.id = wxID_YES;
    } else if (auto* files = dynamic_cast<wxFileDialogBase*>(dialog)) {
        record.kind = L"file";
        record.caption = files->GetMessage().ToStdWstring();
        record.text = files->GetPath().ToStdWstring();
    } else if (auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog)) {
        // A password dialog is also a wxTextEntryDialog, so it has to be told apart inside this
        // branch.
        record.kind = dynamic_cast<wxPasswordEntryDialog*>(dialog) ? L"password" : L"text";
        record.text = StaticTexts(*entry);
    } else {
        record.kind = dialog->GetClassInfo()->GetClassName();
    }
    // Recorded, and the answer taken, before any OK handler runs: a handler that opens another
    // dialog enters here again, and that dialog then comes later in shown and gets the next
    // answer.
    shown.push_back(record);

    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog)) {
        // Runs for an empty typed too, which clears the text the dialog was preset with.
        entry->SetValue(answer.typed);
    } else if (!answer.typed.empty()) {
        // A dialog of our own: typed into its first edit, and its own OK
        // handler runs as for a click.
        if (auto* edit = FirstTextEdit(*dialog))
            edit->SetValue(answer.typed);
        if (answer.id == wxID_OK)
            if (wxWindow* ok = dialog->FindWindow(wxID_OK)) {
                wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
                click.SetEventObject(ok);
                ok->GetEventHandler()->ProcessEvent(click);
            }
    }

    return answer.id;
}
