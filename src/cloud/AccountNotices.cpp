/*
 * Keeps one immutable set of handlers behind a mutex and posts its callbacks from a snapshot, so
 * no handler runs while the lock is held and a handler may install a new set.
 */
#include "cloud/AccountNotices.h"

#include <memory>
#include <mutex>

#include "platform/Dispatcher.h"

namespace {

std::mutex g_mutex;
std::shared_ptr<const AccountNoticeHandlers> g_handlers;

} // namespace

void SetAccountNoticeHandlers(AccountNoticeHandlers handlers)
{
    auto next = std::make_shared<const AccountNoticeHandlers>(std::move(handlers));
    const std::lock_guard lock(g_mutex);
    g_handlers = std::move(next);
}

void PostSyncMethodChanged()
{
    std::shared_ptr<const AccountNoticeHandlers> handlers;
    {
        const std::lock_guard lock(g_mutex);
        handlers = g_handlers;
    }
    const auto dispatcher = GetDispatcher();
    if (!handlers)
        return;
    // Each callback is copied into its task, so replacing the handlers later does not disturb
    // notices already queued.
    for (const auto* handler : {&handlers->accountPanelChanged, &handlers->syncMethodChanged}) {
        if (!*handler)
            continue;
        auto task = *handler;
        if (dispatcher)
            dispatcher->Post(std::move(task));
        else
            task();
    }
}
