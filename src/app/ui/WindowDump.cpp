#include "app/ui/WindowDump.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stockitem.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/vlbox.h>

#include "controls/ModalStack.h"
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

bool IsModal(const wxWindow& window)
{
    return CModalStack::Get().IsOpen(const_cast<wxWindow*>(&window));
}

void Describe(const wxWindow& window, int depth, std::ostringstream& out)
{
    if (!window.IsShown())
        return;
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out << indent << ClassName(window) << " rect=" << Rect(window.GetScreenRect());
    // "focused" names the control a window gives the keys; they reach it only
    // while its top-level window is the active one, holding the keyboard.
    if (auto* top = dynamic_cast<const wxTopLevelWindow*>(&window)) {
        out << " title=" << Quoted(top->GetTitle());
        if (const_cast<wxTopLevelWindow*>(top)->IsActive())
            out << " active";
    } else if (!window.GetLabel().empty())
        out << " label=" << Quoted(window.GetLabel());
    // A search field is a text entry of its own, not a text control.
    if (auto* text = dynamic_cast<const wxTextEntry*>(&window)) {
        if (window.HasFlag(wxTE_PASSWORD))
            out << " length=" << text->GetValue().length();
        else
            out << " value=" << Quoted(text->GetValue());
    }
    if (window.HasFocus())
        out << " focused";
    if (IsModal(window))
        out << " modal";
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

// A message box of the toolkit runs a loop of its own and is no window of
// ours; the modal stack still knows it.
void DescribeQuestion(const wxWindow& window, std::ostringstream& out)
{
    out << ClassName(window);
    auto* box = dynamic_cast<const wxMessageDialogBase*>(&window);
    if (box == nullptr) {
        out << " title=" << Quoted(window.GetLabel()) << " modal\n";
        return;
    }
    wxString message = box->GetMessage();
    if (!box->GetExtendedMessage().empty())
        message += "\n" + box->GetExtendedMessage();
    const long style = box->GetMessageDialogStyle();
    wxString buttons;
    // The toolkit's own labels are its stock names ("gtk-yes").
    const auto add = [&buttons](const wxString& label, wxWindowID stock) {
        buttons += (buttons.empty() ? "" : "|") +
                   wxStripMenuCodes(label.StartsWith("gtk-") ? wxGetStockLabel(stock, wxSTOCK_NOFLAGS) : label);
    };
    if ((style & wxYES_NO) != 0) {
        add(box->GetYesLabel(), wxID_YES);
        add(box->GetNoLabel(), wxID_NO);
    } else {
        add(box->GetOKLabel(), wxID_OK);
    }
    if ((style & wxCANCEL) != 0)
        add(box->GetCancelLabel(), wxID_CANCEL);
    out << " title=" << Quoted(box->GetTitle()) << " message=" << Quoted(message) << " buttons=" << Quoted(buttons)
        << " modal\n";
}

// The popup menus open now, outermost first, as their events tell: the
// toolkit draws them outside every window of ours. Their entries are kept as
// each opened, never the menu.
class CMenuWatch final : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type != wxEVT_MENU_OPEN && type != wxEVT_MENU_CLOSE && type != wxEVT_MENU_HIGHLIGHT)
            return Event_Skip;
        auto& menuEvent = static_cast<wxMenuEvent&>(event);
        const wxMenu* menu = menuEvent.GetMenu();
        if (type == wxEVT_MENU_OPEN && menu != nullptr) {
            Shown shown{menu, {}};
            for (const wxMenuItem* item : menu->GetMenuItems())
                if (!item->IsSeparator())
                    shown.entries.emplace_back(item->GetId(), item->GetItemLabelText());
            m_open.push_back(std::move(shown));
        } else if (type == wxEVT_MENU_CLOSE) {
            const auto at = std::find_if(m_open.begin(), m_open.end(),
                                         [menu](const Shown& shown) { return shown.menu == menu; });
            m_open.erase(menu == nullptr ? m_open.begin() : at, m_open.end());
        } else if (type == wxEVT_MENU_HIGHLIGHT) {
            m_highlighted = menuEvent.GetMenuId();
        }
        if (m_open.empty())
            m_highlighted = wxID_NONE;
        return Event_Skip;
    }

    void Describe(std::ostringstream& out) const
    {
        for (const Shown& shown : m_open) {
            wxString entries;
            wxString highlighted;
            for (const auto& [id, label] : shown.entries) {
                entries += (entries.empty() ? "" : "|") + label;
                if (id == m_highlighted)
                    highlighted = label;
            }
            out << "menu entries=" << Quoted(entries) << " highlighted=" << Quoted(highlighted) << "\n";
        }
    }

private:
    struct Shown {
        const wxMenu* menu; // compared, never read
        std::vector<std::pair<int, wxString>> entries;
    };
    std::vector<Shown> m_open;
    int m_highlighted = wxID_NONE;
};

CMenuWatch& MenuWatch()
{
    static CMenuWatch watch;
    return watch;
}
bool g_watchingMenus = false;

void WriteDump()
{
    const char* path = std::getenv("TW_TEST_WINDOW_DUMP");
    if (path == nullptr || *path == '\0')
        return;
    // The test that asked reads it at once; a flush to disk would make each
    // look wait on every other writer of the machine.
    if (WriteFileAtomically(path, DescribeShownWindows(), 0600, FileFlush::Unflushed) != 0)
        LogPrintf("The window picture could not be written");
}

// SIGUSR1 asks for a picture. The kernel hands a signal sent to the process
// to any thread that does not block it, so the handler only writes a byte
// into a pipe the window thread watches, whichever thread runs it; the window
// thread empties the pipe, then writes the picture, so a signal that comes
// meanwhile brings one more. (The toolkit's own signal handling keeps a flag
// beside its pipe that a handler on another thread can leave set over an
// empty pipe, and no later signal then wakes the window thread.)
//
// The pipe is made once and never closed: a handler on another thread may
// have read the descriptor just before the hook stops, and its write must
// land in this pipe, never in whatever a closed number was reused for. A
// handler cannot take a lock, so the one safe owner is the process itself.
std::atomic<int> g_signalFd{-1};

void OnDumpSignal(int)
{
    const int saved = errno;
    const int fd = g_signalFd.load();
    if (fd >= 0 && write(fd, "s", 1) != 1) {
        // A full pipe already holds a wake-up.
    }
    errno = saved;
}

class CDumpSignal final : public wxEventLoopSourceHandler {
public:
    bool Open()
    {
        if (m_readFd < 0) {
            int fds[2];
            if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
                return false;
            m_readFd = fds[0];
            g_signalFd = fds[1];
        }
        Drain(); // a byte from a handler that ran as the hook last stopped
        m_source.reset(wxEventLoopBase::AddSourceForFD(m_readFd, this, wxEVENT_SOURCE_INPUT));
        if (!m_source)
            return false;
        struct sigaction action {};
        action.sa_handler = OnDumpSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(SIGUSR1, &action, nullptr) != 0) {
            Close();
            return false;
        }
        return true;
    }

    // A signal that comes later is ignored: a look at a program that is
    // ending finds no picture, and never ends it.
    void Close()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (m_source)
            (void)sigaction(SIGUSR1, &ignore, nullptr);
        m_source.reset();
    }

    bool IsOpen() const { return m_source != nullptr; }

    // An empty pipe asks for nothing: its byte's picture was written by the
    // call that took it (a nested loop may take it before this one runs).
    void OnReadWaiting() override
    {
        if (Drain())
            WriteDump();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    // Empties the pipe; true when it held a byte.
    bool Drain()
    {
        char bytes[64];
        ssize_t got = 0;
        bool asked = false;
        while ((got = read(m_readFd, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR))
            asked = asked || got > 0;
        return asked;
    }

    int m_readFd = -1;
    std::unique_ptr<wxEventLoopSource> m_source;
};

CDumpSignal& DumpSignal()
{
    static CDumpSignal signal;
    return signal;
}

} // namespace

std::string DescribeShownWindows()
{
    std::ostringstream out;
    for (const wxWindow* window : wxTopLevelWindows)
        Describe(*window, 0, out);
    for (void* dialog : CModalStack::Get().Open()) {
        const auto* window = static_cast<const wxWindow*>(dialog);
        if (!window->IsShown() || !wxTopLevelWindows.Find(window))
            DescribeQuestion(*window, out);
    }
    MenuWatch().Describe(out);
    return out.str();
}

void InstallWindowDumpOnSignal()
{
    const char* path = std::getenv("TW_TEST_WINDOW_DUMP");
    if (path == nullptr || *path == '\0' || wxTheApp == nullptr || DumpSignal().IsOpen())
        return;
    if (!DumpSignal().Open()) {
        LogPrintf("The window picture's signal could not be set up");
        return;
    }
    wxEvtHandler::AddFilter(&MenuWatch());
    g_watchingMenus = true;
    // Until this file names the process, a signal would end it: the test
    // waits for it before its first look.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (WriteFileAtomically(std::string(path) + ".ready", pid, 0600, FileFlush::Unflushed) != 0)
        LogPrintf("The window picture's ready mark could not be written");
}

void StopWindowDump()
{
    DumpSignal().Close();
    if (g_watchingMenus)
        wxEvtHandler::RemoveFilter(&MenuWatch());
    g_watchingMenus = false;
}
