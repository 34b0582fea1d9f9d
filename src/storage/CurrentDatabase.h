#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class CDatabaseObj;
class IMasterPasswordSource;

// The vault of the user who unlocked the program, shared by every window,
// worker and service. Created on first use over the current database path.
std::shared_ptr<CDatabaseObj> GetCurrentDatabase();
// Lets go of the current database; the next GetCurrentDatabase builds a new one
// over the path in force then. Waits up to `wait` for the workers that hold
// the vault (CDatabaseObj::BeginWork) to finish; whoever still holds the
// object afterwards finds it refusing every read and write. False when a
// worker outlived the wait.
[[nodiscard]] bool ReleaseCurrentDatabase(std::chrono::milliseconds wait = std::chrono::seconds(30));
// The current database if one exists, without creating it.
std::shared_ptr<CDatabaseObj> PeekCurrentDatabase();

// The path over which the current database is built: the database folder joined
// with "TarnwickDatabase.tdb" (kDatabaseFileName, platform/prefs/AppPrefMgr.h).
std::filesystem::path GetCurrentDatabasePath();
// Tests and tools may place the current database elsewhere; an empty function
// restores the default.
void SetCurrentDatabasePathProvider(std::function<std::filesystem::path()> provider);

// The key store's view of the current database's master password; tests put
// it back after replacing it.
std::shared_ptr<const IMasterPasswordSource> GetCurrentDatabasePasswordSource();
