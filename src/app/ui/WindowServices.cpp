/*
 * Installs the dispatcher, the UI services built on that same dispatcher and the modal dialogs at
 * start, and takes them down at the end, closing the dispatcher before anything is uninstalled.
 */
#include "app/ui/WindowServices.h"

#include <memory>

#include "app/ui/ModalDialogs.h"
#include "app/ui/WindowRegistry.h"
#include "app/ui/WxDispatchLoop.h"
#include "app/ui/WxUIServices.h"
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
    GetDispatcher()->Close();
    CModalDialogs::Get().Uninstall();
    InstallUIServices(nullptr);
    InstallDispatcher(nullptr);
    CWindowRegistry::Get().Clear();
}
