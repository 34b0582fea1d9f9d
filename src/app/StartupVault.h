#pragma once

#include "app/StartupServices.h"

// The start-up's vault: the current database, the conversion of the previous
// generation, the account check of the cloud client and the sample records of
// the exchange.
class CStartupVault : public IStartupVault {
public:
    int LoadAndApplySort() override;
    bool CreateDefaultContent() override;
    bool ImportSampleData() override;
    ConversionStage ConvertPreviousGeneration(ConversionStage from) override;
    void CheckUser() override;
};
