#pragma once

#include <functional>
#include <memory>

#include "phonesync/SyncNet.h"
#include "phonesync/WiFiSync.h"

class CSyncController;

// The program's sync controller of each phone platform.
struct PhoneControllers {
    std::unique_ptr<CSyncController> iPhone;
    std::unique_ptr<CSyncController> android;
    std::unique_ptr<CSyncController> wp7;
};
// `isLocked` tells, on the sync threads, whether the program is locked now:
// a locked program merges nothing.
PhoneControllers MakePhoneControllers(std::function<bool()> isLocked);

// The program's phone sync: the Wi-Fi sync manager over the controllers,
// which it owns and outlives. `progress` (may be null) hears every
// controller's events before the main window does.
std::shared_ptr<IWiFiSync> MakeProgramWiFiSync(std::shared_ptr<ISyncObserver> progress, std::function<bool()> isLocked,
                                               SyncNetSettings settings = {});
