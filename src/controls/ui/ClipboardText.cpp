/*
 * Puts text on the clipboard with a hint that marks it as secret, registers it with
 * CClipboardGuard and hands over ClearOurClipboardText for the later clearing.
 */
#include "controls/ui/ClipboardText.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "controls/ClipboardGuard.h"

namespace {

// The hint clipboard managers on X11 honour.
constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";
constexpr char kSecret[] = "secret";

} // namespace

bool CopyTextToClipboard(const std::wstring& text)
{
    wxClipboardLocker locker;
    if (!locker)
        return false;
    auto* data = new wxDataObjectComposite;
    data->Add(new wxTextDataObject(text), true);
    auto* hint = new wxCustomDataObject(wxDataFormat(kPasswordManagerHint));
    // The size leaves out the terminating null: 7 - 1 = 6 bytes.
    hint->SetData(sizeof(kSecret) - 1, kSecret);
    data->Add(hint);
    if (!wxTheClipboard->SetData(data))
        return false;
    // Registered only once the clipboard has accepted the data.
    CClipboardGuard::Get().Register(text);
    CClipboardGuard::Get().ClearLater(ClearOurClipboardText);
    return true;
}

void ClearOurClipboardText()
{
    wxClipboardLocker locker;
    if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT))
        return;
    wxTextDataObject data;
    // Text copied since by another program does not match and stays.
    if (wxTheClipboard->GetData(data) && CClipboardGuard::Get().HoldsOurText(data.GetText().ToStdWstring())) {
        wxTheClipboard->Clear();
        CClipboardGuard::Get().Forget();
    }
}
