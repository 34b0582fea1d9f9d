#include "app/StartupVault.h"

#include "app/PreviousGeneration.h"
#include "platform/FileLog.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

CStartupVault::CStartupVault(std::function<void()> checkUser, std::function<bool()> importSampleData)
    : m_checkUser(std::move(checkUser)), m_importSampleData(std::move(importSampleData))
{
}

int CStartupVault::LoadAndApplySort()
{
    return GetCurrentDatabase()->LoadAndApplySort();
}

bool CStartupVault::CreateDefaultContent()
{
    return GetCurrentDatabase()->CreateDefaultContent();
}

bool CStartupVault::ImportSampleData()
{
    if (!m_importSampleData) {
        LogPrintf("Start-up: sample records are not available in this build");
        return false;
    }
    return m_importSampleData();
}

bool CStartupVault::ConvertPreviousGeneration()
{
    return ::ConvertPreviousGeneration(RealPreviousGenerationSteps());
}

void CStartupVault::CheckUser()
{
    if (m_checkUser)
        m_checkUser();
}
