#include "app/ui/WindowDump.h"

#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/vlbox.h>

#include "platform/FileLog.h"
#include "platform/FileOps.h"

namespace {

std::string ClassName(const wxWindow& window)
{
    const char* mangled = typeid(window).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? name.get() : mangled;
}

std::string Quoted(const wxString& text)
{
    std::string out = "\"";
    for (const char c : text.utf8_string()) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

std::string Rect(const wxRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

void Describe(const wxWindow& window, int depth, std::ostringstream& out)
{
    if (!window.IsShown())
        return;
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out << indent << ClassName(window) << " rect=" << Rect(window.GetScreenRect());
    if (auto* top = dynamic_cast<const wxTopLevelWindow*>(&window))
        out << " title=" << Quoted(top->GetTitle());
    else if (!window.GetLabel().empty())
        out << " label=" << Quoted(window.GetLabel());
    if (auto* text = dynamic_cast<const wxTextCtrl*>(&window)) {
        if (text->HasFlag(wxTE_PASSWORD))
            out << " length=" << text->GetValue().length();
        else
            out << " value=" << Quoted(text->GetValue());
    }
    if (window.HasFocus())
        out << " focused";
    out << "\n";
    if (auto* list = dynamic_cast<const wxVListBox*>(&window)) {
        out << indent << "  rows=" << list->GetItemCount() << "\n";
        for (std::size_t row = list->GetVisibleRowsBegin(); row < list->GetVisibleRowsEnd(); ++row) {
            wxRect rect = list->GetItemRect(row);
            rect.SetPosition(list->ClientToScreen(rect.GetPosition()));
            out << indent << "  row " << row << " rect=" << Rect(rect) << (list->IsSelected(row) ? " selected" : "")
                << "\n";
        }
    }
    for (const wxWindow* child : window.GetChildren())
        if (!child->IsTopLevel())
            Describe(*child, depth + 1, out);
}

void WriteDump(int)
{
    const char* path = std::getenv("TW_TEST_WINDOW_DUMP");
    if (path == nullptr || *path == '\0')
        return;
    if (WriteFileAtomically(path, DescribeShownWindows(), 0600) != 0)
        LogPrintf("The window picture could not be written");
}

} // namespace

std::string DescribeShownWindows()
{
    std::ostringstream out;
    for (const wxWindow* window : wxTopLevelWindows)
        Describe(*window, 0, out);
    return out.str();
}

void InstallWindowDumpOnSignal()
{
    const char* path = std::getenv("TW_TEST_WINDOW_DUMP");
    if (path == nullptr || *path == '\0' || wxTheApp == nullptr || !wxTheApp->SetSignalHandler(SIGUSR1, WriteDump))
        return;
    // Until this file names the process, a signal would end it: the test
    // waits for it before its first look.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (WriteFileAtomically(std::string(path) + ".ready", pid, 0600) != 0)
        LogPrintf("The window picture's ready mark could not be written");
}
