/*
 * Turns records into an HTML page, opens it in a wxWidgets preview and returns the preview's
 * frame. PreviewText reports only success, so the new frame is found by comparing the open preview
 * frames before and after the call. The printing object is then handed to that frame, which keeps
 * it alive after the function returns.
 */
#include "app/ui/PrintPreview.h"

#include <memory>
#include <set>

#include <wx/html/htmprint.h>
#include <wx/print.h>

#include "records/PrintPage.h"

namespace {

// Keeps the printing settings as long as their preview window lives.
class CPrintingHolder final : public wxClientData {
public:
    explicit CPrintingHolder(std::unique_ptr<wxHtmlEasyPrinting> printing) : m_printing(std::move(printing)) {}

private:
    std::unique_ptr<wxHtmlEasyPrinting> m_printing;
};

std::set<wxWindow*> PreviewFrames()
{
    std::set<wxWindow*> frames;
    for (wxWindow* window : wxTopLevelWindows)
        if (dynamic_cast<wxPreviewFrame*>(window) != nullptr)
            frames.insert(window);
    return frames;
}

} // namespace

wxPreviewFrame* OpenPrintPreview(wxWindow* parent, const std::vector<const CRecord*>& records, bool onePerPage)
{
    if (records.empty())
        return nullptr;
    const std::wstring page = BuildPrintPage(records, onePerPage);
    if (page.empty())
        return nullptr;
    auto printing = std::make_unique<wxHtmlEasyPrinting>(kPrintTitle, parent);
    // The page names itself; no header or footer is added.
    const std::set<wxWindow*> before = PreviewFrames();
    if (!printing->PreviewText(wxString(page)))
        return nullptr;
    for (wxWindow* window : PreviewFrames())
        if (before.count(window) == 0) {
            // The cast holds because PreviewFrames collects only windows that passed the
            // dynamic_cast.
            auto* frame = static_cast<wxPreviewFrame*>(window);
            // The window owns its client object and deletes it when destroyed, which frees the
            // printing object too.
            frame->SetClientObject(new CPrintingHolder(std::move(printing)));
            return frame;
        }
    return nullptr;
}
