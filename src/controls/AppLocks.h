#pragma once

#include <mutex>

// The application's four locks of shared work. A thread that holds the
// cloud-sync lock may take the send lock (the sync's send half); never the
// other way round.
struct AppLocks {
    std::mutex dashboard; // the dashboard's statistics worker
    std::mutex send;      // the send of local changes to the cloud
    std::mutex checkUser; // the account-check worker
    std::mutex cloudSync; // the cloud-sync worker and the settings that start a full sync

    static AppLocks& Get()
    {
        static AppLocks locks;
        return locks;
    }
};
