#pragma once

#include <memory>
#include <string>

#include "app/StartupServices.h"

class CINIAppPrefs;

// The application's start-up and shut-down, free of windows: every step in
// order over the injected services. Each failing step ends start-up; Exit
// then undoes only what start-up got as far as doing.
class CStartupSequence {
public:
    struct Services {
        IStartupPlatform* platform = nullptr;
        IStartupDialogs* dialogs = nullptr;
        IStartupVault* vault = nullptr;
        StartupProgressFactory makeProgress;
        StartupFrameFactory makeFrame;
        std::shared_ptr<CINIAppPrefs> prefs;
    };

    // How far start-up got.
    enum class Stage { Constructed, SingleInstanceHeld, PlatformReady, Unlocked, DatabaseLoaded, Running };

    explicit CStartupSequence(Services services);

    // False ends the program; the person has been told why where there is
    // something to tell.
    [[nodiscard]] bool Run();
    // The shut-down steps. A second instance touches nothing shared.
    // `clearClipboard` empties the clipboard when it still holds our text.
    void Exit(const std::function<void()>& clearClipboard);

    Stage GetStage() const { return m_stage; }
    IStartupFrame* GetFrame() const { return m_frame; }

private:
    bool CheckPlatform();
    bool FirstRun(bool hasPrevious, bool& setUpNow);
    bool RunSteps();
    void TakeOverPreviousGeneration(ConversionStage from);
    void OfferConversionAgain();
    bool Unlock(bool hasPrevious);
    bool LoadAndShow();

    Services m_services;
    Stage m_stage = Stage::Constructed;
    IStartupFrame* m_frame = nullptr;
};

// The text of the progress window while the vault opens.
std::wstring OpeningVaultText(const std::wstring& email);
// What the person is told when the vault could not be loaded; empty for a
// load that worked.
std::wstring LoadFailureText(int loadResult, const std::wstring& path);
