#pragma once

#include <functional>

#include "app/StartupServices.h"

// The start-up's vault: the current database, the conversion of the previous
// generation, and the account check and sample records where those are
// built (empty functions: not yet).
class CStartupVault : public IStartupVault {
public:
    CStartupVault(std::function<void()> checkUser, std::function<bool()> importSampleData);

    int LoadAndApplySort() override;
    bool CreateDefaultContent() override;
    bool ImportSampleData() override;
    bool ConvertPreviousGeneration() override;
    void CheckUser() override;

private:
    std::function<void()> m_checkUser;
    std::function<bool()> m_importSampleData;
};
