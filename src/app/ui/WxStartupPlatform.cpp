/*
 * Answers start-up's questions with wxWidgets and the system, and keeps the window thread alive
 * during the vault's load. The per-user lock decides whether this process goes on: a second one
 * sends a raise request over the channel and gives up, while the first listens there and posts the
 * request to the dispatcher. A dispatcher therefore has to be installed before such a request
 * arrives.
 */
#include "app/ui/WxStartupPlatform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/fontenum.h>
#include <wx/snglinst.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/WindowRegistry.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "utility/AppUtility.h"

namespace {

constexpr char kSQLiteLibrary[] = "libsqlite3.so.0";

std::string UserName()
{
    const wxString name = wxGetUserId();
    return name.empty() ? std::to_string(::getuid()) : name.ToStdString();
}

} // namespace

CWxStartupPlatform::CWxStartupPlatform(std::function<void()> raise) : m_raise(std::move(raise)) {}

CWxStartupPlatform::~CWxStartupPlatform()
{
    m_channel.Stop();
}

bool CWxStartupPlatform::HoldSingleInstance()
{
    const std::string user = UserName();
    m_checker = std::make_unique<wxSingleInstanceChecker>();
    // A lock that cannot be made is no reason not to start.
    if (!m_checker->Create("TarnwickVaultMutex-" + user))
        return true;
    const auto path = CInstanceChannel::DefaultPath(user);
    if (m_checker->IsAnotherRunning()) {
        m_checker.reset();
        CInstanceChannel::SendRaise(path);
        return false;
    }
    // The callback takes a copy of the function, so it does not reach into this object when a
    // request comes.
    const auto raise = m_raise;
    if (!m_channel.Listen(path, [raise] { GetDispatcher()->Post(raise); }))
        LogPrintf("Start-up: a second start will not find this instance");
    return true;
}

bool CWxStartupPlatform::IsFontInstalled()
{
    return wxFontEnumerator::IsValidFacename(CAppResources::kFontFace);
}

bool CWxStartupPlatform::InstallFont()
{
    // The font comes with the system's package; the program installs none.
    return false;
}

bool CWxStartupPlatform::HasSQLiteLibrary()
{
    // RTLD_NOW resolves every symbol at once, so a library that is present but cannot be linked
    // counts as missing too.
    void* library = dlopen(kSQLiteLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    dlclose(library);
    return true;
}

bool CWxStartupPlatform::CreateAppFonts()
{
    return CAppResources::Get().CreateAppFonts();
}

bool CWxStartupPlatform::HasPreviousGeneration()
{
    return CAppUtility::GetInstance().HasLegacyDataFolder();
}

bool CWxStartupPlatform::LoadIconImageLists()
{
    return CAppResources::Get().LoadIconImageLists();
}

void CWxStartupPlatform::FreeIconImageLists()
{
    CAppResources::Get().FreeIconImageLists();
}

int CWorkerLoadVault::LoadAndApplySort()
{
    std::atomic<bool> done = false;
    int result = 0;
    std::thread worker([&] {
        result = m_inner.LoadAndApplySort();
        // Set after the result is written; the loop below ends on this flag alone.
        done = true;
    });
    // The window thread keeps painting, runs its timers and answers what the
    // load asks through the dispatcher, waking at least every 20 ms.
    wxGUIEventLoop loop;
    {
        wxEventLoopActivator activate(&loop);
        while (!done) {
            loop.DispatchTimeout(20);
            if (wxTheApp != nullptr)
                wxTheApp->ProcessPendingEvents();
        }
    }
    // The worker holds references to the locals above, so it must have ended before they go out of
    // scope.
    worker.join();
    return result;
}

void OnUpdateShutdownRequest()
{
    PostToWindow<wxTopLevelWindow>(kMainFrameWindowId, [](wxTopLevelWindow& frame) { frame.Close(); });
}
