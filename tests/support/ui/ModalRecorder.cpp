#include "support/ui/ModalRecorder.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/thread.h>

namespace {

// A text entry dialog shows its prompt in static texts of its own.
std::wstring StaticTexts(const wxWindow& window)
{
    std::wstring text;
    for (const wxWindow* child : window.GetChildren()) {
        if (auto* label = dynamic_cast<const wxStaticText*>(child))
            text += label->GetLabel().ToStdWstring();
        text += StaticTexts(*child);
    }
    return text;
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
        record.kind = dynamic_cast<wxPasswordEntryDialog*>(dialog) ? L"password" : L"text";
        record.text = StaticTexts(*entry);
    } else {
        record.kind = dialog->GetClassInfo()->GetClassName();
    }
    shown.push_back(record);

    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog))
        entry->SetValue(answer.typed);

    return answer.id;
}
