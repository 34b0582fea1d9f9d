/*
 * Puts the window-side services in place and takes them down again, closing the dispatcher first.
 */
#include "controls/ui/WindowServices.h"

#include <memory>

#include "controls/ui/ModalDialogs.h"
#include "controls/ui/WindowRegistry.h"
#include "controls/ui/WxDispatchLoop.h"
#include "controls/ui/WxUIServices.h"
#include "platform/Dispatcher.h"

void InstallWindowServices()
{
    auto dispatcher = std::make_shared<CDispatcher>(std::make_shared<CWxDispatchLoop>());
    InstallDispatcher(dispatcher);
    InstallUIServices(std::make_shared<CWxUIServices>(dispatcher));
    CModalDialogs::Get().Install();
}

void ShutDownWindowServices()
{
    // Has to come before InstallDispatcher(nullptr), after which GetDispatcher() would no longer
    // return the one to close.
    GetDispatcher()->Close();
    CModalDialogs::Get().Uninstall();
    InstallUIServices(nullptr);
    InstallDispatcher(nullptr);
    CWindowRegistry::Get().Clear();
}
