#pragma once

#include <chrono>
#include <memory>

// The work of the main window that may still run when it closes. The
// application's worker registry installs itself; without one nothing runs.
class IBackgroundWork {
public:
    virtual ~IBackgroundWork() = default;
    virtual bool IsImportRunning() const = 0;
    // Asks the cloud-sync worker to stop and waits for it at most `timeout`;
    // true when none runs any more.
    virtual bool StopCloudSync(std::chrono::milliseconds timeout) = 0;
    // The close: asks every worker to stop and waits at most `timeout` in all;
    // true when none runs any more.
    virtual bool StopAllWork(std::chrono::milliseconds timeout) { return StopCloudSync(timeout); }
};

void InstallBackgroundWork(std::shared_ptr<IBackgroundWork> work);
std::shared_ptr<IBackgroundWork> GetBackgroundWork();
