#pragma once

#include "app/PreviousGeneration.h"
#include "controls/StartupProgress.h"

#include <functional>
#include <memory>
#include <string>

// What the start-up sequence asks of the program around it. The window side
// implements these; tests give scripted fakes.

// Platform checks and shared resources of the application object.
class IStartupPlatform {
public:
    virtual ~IStartupPlatform() = default;
    // True when no other instance of this user runs; otherwise the running
    // one has been asked to come to the front.
    virtual bool HoldSingleInstance() = 0;
    virtual bool IsFontInstalled() = 0;
    virtual bool InstallFont() = 0;
    virtual bool HasSQLiteLibrary() = 0;
    // The fixed "Open Sans" fonts; false when one could not be made.
    virtual bool CreateAppFonts() = 0;
    // A database of the previous generation is waiting to be converted.
    virtual bool HasPreviousGeneration() = 0;
    // Shows its own message on failure.
    virtual bool LoadIconImageLists() = 0;
    virtual void FreeIconImageLists() = 0;
};

// How the e-mail step of a first start ended.
enum class EmailStepResult {
    Closed,      // the program ends
    Checked,     // the service answered the account check (key40)
    WithoutCloud // the service could not be reached and the person goes on
                 // without it: a new vault on this computer only
};

// The dialogs of a first start and of the unlock. Each runs without an owner.
class IStartupDialogs {
public:
    virtual ~IStartupDialogs() = default;
    // Stores the account e-mail (key17) and, when the service answered, the
    // account's auth status (key40).
    virtual EmailStepResult EnterEmail() = 0;
    // Sets the master password of a new account, or of a vault without the
    // cloud service.
    virtual bool SetPassword(bool hasPreviousGeneration, bool withoutCloud) = 0;
    virtual void SetAccountType(bool withoutCloud) = 0;
    // Stores the set-up complete flag; true when the sample records are wanted.
    virtual bool SetupComplete() = 0;
    // True once the right master password was given to the vault.
    virtual bool Unlock() = 0;
    // True only for a code the service accepted.
    virtual bool TwoFactor() = 0;
};

// The vault as start-up uses it.
class IStartupVault {
public:
    virtual ~IStartupVault() = default;
    // One of CDatabaseObj's load results. Runs while the progress window
    // shows, so the window thread must keep handling events meanwhile.
    virtual int LoadAndApplySort() = 0;
    virtual bool CreateDefaultContent() = 0;
    virtual bool ImportSampleData() = 0;
    // The previous generation's vault and files into this one, from where an
    // earlier start left off; short of Done (with the person told) the
    // default database folder stays in force.
    virtual ConversionStage ConvertPreviousGeneration(ConversionStage from) = 0;
    // Refreshes the stored account state from the cloud service.
    virtual void CheckUser() = 0;
};

// The main frame as start-up drives it.
class IStartupFrame {
public:
    virtual ~IStartupFrame() = default;
    // Shows the frame with the current record and the focus in the search box.
    virtual void ShowAndFocus() = 0;
    virtual void StartCloudSync(bool full) = 0;
    virtual void StartWiFiSync() = 0;
    virtual void ResetIdleTimer() = 0;
};

// Makes the main frame; the window owns itself. Null when it cannot be made.
using StartupFrameFactory = std::function<IStartupFrame*()>;
