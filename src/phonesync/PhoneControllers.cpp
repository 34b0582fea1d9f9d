/*
 * Builds the three phone sync controllers and the Wi-Fi manager over them, and ties their
 * lifetimes together in one shared object.
 */
#include "phonesync/PhoneControllers.h"

#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncController.h"
#include "phonesync/WP7SyncController.h"
#include "phonesync/WiFiSyncManager.h"

namespace {

// The controllers, then the manager over them: it goes first.
struct ProgramWiFiSync {
    // Members are initialized in the order they are declared, so controllers and progress are
    // ready when Subscribe runs within the initializer of manager. Moving manager further up would
    // hand it controllers that do not exist yet.
    ProgramWiFiSync(std::shared_ptr<ISyncObserver> progressObserver, std::function<bool()> isLocked,
                    SyncNetSettings settings)
        : controllers(MakePhoneControllers(std::move(isLocked))), progress(std::move(progressObserver)),
          manager(Subscribe(controllers, progress), *controllers.android, *controllers.wp7, std::move(settings))
    {
    }

    // The progress windows subscribe before the manager, so they hear each
    // event first.
    static CSyncController& Subscribe(PhoneControllers& all, const std::shared_ptr<ISyncObserver>& observer)
    {
        for (CSyncController* controller : {all.iPhone.get(), all.android.get(), all.wp7.get()})
            controller->AddWindow(observer);
        return *all.iPhone;
    }

    PhoneControllers controllers;
    std::shared_ptr<ISyncObserver> progress; // the controllers keep only weak references
    CWiFiSyncManager manager;
};

} // namespace

PhoneControllers MakePhoneControllers(std::function<bool()> isLocked)
{
    PhoneControllers controllers;
    // The first two controllers get copies of isLocked; the last use moves it, so it must stay
    // last.
    controllers.iPhone = std::make_unique<CiPhoneSyncController>(isLocked);
    controllers.android = std::make_unique<CAndroidSyncController>(isLocked);
    controllers.wp7 =
        std::make_unique<WP7Sync::CWP7SyncController>(WP7Sync::MakeProgramWP7SyncHost(std::move(isLocked)));
    return controllers;
}

std::shared_ptr<IWiFiSync> MakeProgramWiFiSync(std::shared_ptr<ISyncObserver> progress, std::function<bool()> isLocked,
                                               SyncNetSettings settings)
{
    auto whole = std::make_shared<ProgramWiFiSync>(std::move(progress), std::move(isLocked), std::move(settings));
    // The returned pointer points at the manager but shares ownership of the whole object, so
    // controllers and observer live until the last copy is released.
    return std::shared_ptr<IWiFiSync>(whole, &whole->manager);
}
