#pragma once

#include <functional>
#include <memory>

#include "app/InstanceChannel.h"
#include "app/StartupServices.h"

class wxSingleInstanceChecker;

// The platform of start-up on wxWidgets: the per-user single-instance lock
// with its raise channel, the font, the SQLite library and the icon lists.
class CWxStartupPlatform final : public IStartupPlatform {
public:
    // `raise` runs on the window thread when a second start asks for us.
    explicit CWxStartupPlatform(std::function<void()> raise);
    ~CWxStartupPlatform() override;

    bool HoldSingleInstance() override;
    bool IsFontInstalled() override;
    bool InstallFont() override;
    bool HasSQLiteLibrary() override;
    bool CreateAppFonts() override;
    bool HasPreviousGeneration() override;
    bool LoadIconImageLists() override;
    void FreeIconImageLists() override;

private:
    std::function<void()> m_raise;
    std::unique_ptr<wxSingleInstanceChecker> m_checker;
    CInstanceChannel m_channel;
};

// Runs the vault's load on a worker while the window thread goes on handling
// events (the progress window keeps moving).
class CWorkerLoadVault final : public IStartupVault {
public:
    explicit CWorkerLoadVault(IStartupVault& inner) : m_inner(inner) {}
    int LoadAndApplySort() override;
    bool CreateDefaultContent() override { return m_inner.CreateDefaultContent(); }
    bool ImportSampleData() override { return m_inner.ImportSampleData(); }
    ConversionStage ConvertPreviousGeneration(ConversionStage from) override
    {
        return m_inner.ConvertPreviousGeneration(from);
    }
    void CheckUser() override { m_inner.CheckUser(); }

private:
    IStartupVault& m_inner;
};

// The update library's request to close the program for an update, from its
// own thread: the main window closes as if the person closed it.
void OnUpdateShutdownRequest();
