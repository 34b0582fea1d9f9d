#include "app/StartupVault.h"

#include "app/ExchangeCommands.h"
#include "app/PreviousGeneration.h"
#include "security/ServiceWait.h"
#include "cloud/CloudClient.h"
#include "cloudsync/SafeRestore.h"
#include "exchange/Exchange.h"
#include "exchange/ImportStaging.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

int CStartupVault::LoadAndApplySort()
{
    const auto vault = GetCurrentDatabase();
    // What a restore's fetch cut off by a crash left goes (the log names what
    // stays); its marker stays, so the next sync still repeats the fetch.
    (void)SweepRestoreLeftovers(vault->GetPath(), SideFileFolders::Current());
    // So do the transfer folders of a sync cut off (none runs yet).
    SweepTransferLeftovers(SideFileFolders::Current());
    // So do the folders of an import cut off.
    const auto prefMgr = CAppPrefMgr::GetInstance();
    SweepImportLeftovers(prefMgr->GetDataFolder(), prefMgr->GetTempFolder());
    // A restore from a file cut off by the end of the program is undone.
    (void)RecoverUnfinishedFileRestore(*vault);
    return vault->LoadAndApplySort();
}

bool CStartupVault::CreateDefaultContent()
{
    return GetCurrentDatabase()->CreateDefaultContent();
}

bool CStartupVault::ImportSampleData()
{
    return GetExchange()->ImportSampleData();
}

ConversionStage CStartupVault::ConvertPreviousGeneration(ConversionStage from)
{
    return ::ConvertPreviousGeneration(RealPreviousGenerationSteps(), from);
}

void CStartupVault::CheckUser()
{
    // Only refreshes the stored account state that the unlock reads.
    CheckUserWaiting();
}
