/*
 * Takes the program from the single-instance check to the running main window, and tidies up at
 * the end. Run claims the instance, then RunSteps checks the platform, sets up or unlocks the
 * vault, loads it and shows the frame; a step that returns false ends the start. The stage is
 * moved on at each milestone, and Exit uses it to tell whether this process ever held the
 * instance. Dialogs, platform and vault work come in through the services, while the preferences
 * carry the set-up and conversion state from one start to the next.
 */
#include "app/StartupSequence.h"

#include <filesystem>
#include <system_error>

#include "controls/StringTable.h"
#include "session/SessionState.h"
#include "platform/FileLog.h"
#include "platform/IniFile.h"
#include "platform/PathNames.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "security/CloudAccountSetup.h"

namespace {

constexpr int kMsgFontInstallFailed = 45;
constexpr int kMsgFontsNotLoaded = 46;
constexpr int kMsgSQLiteMissing = 32;
constexpr int kMsgDatabaseFolderMissing = 57;

// Fills the first place only and returns the text unchanged when there is none. The value is not
// searched again, so a path that itself contains "%s" is shown as it is.
std::wstring Replace(std::wstring text, std::wstring_view place, const std::wstring& value)
{
    if (const auto at = text.find(place); at != std::wstring::npos)
        text.replace(at, place.size(), value);
    return text;
}

} // namespace

std::wstring OpeningVaultText(const std::wstring& email)
{
    return Replace(L"Opening Vault of %s ...", L"%s", email);
}

std::wstring LoadFailureText(int loadResult, const std::wstring& path)
{
    switch (loadResult) {
    case CDatabaseObj::kLoadOk:
        return {};
    case CDatabaseObj::kLoadLockTimeout:
        return Replace(L"The vault %s is held by another program and could not be opened in time. Tarnwick Vault "
                       L"closes now; the vault is left as it is.",
                       L"%s", path);
    case CDatabaseObj::kLoadRebuildFailed:
        return Replace(L"The vault %s could not be brought up to date. Tarnwick Vault closes now; the vault is left "
                       L"as it is.",
                       L"%s", path);
    // Takes in every other result code, so an unfamiliar one still gets a message.
    default:
        return Replace(L"The vault %s could not be read. Tarnwick Vault closes now; the vault is left as it is.", L"%s",
                       path);
    }
}

CStartupSequence::CStartupSequence(Services services) : m_services(std::move(services))
{
    // Only the preferences have a default. Platform, dialogs, vault and makeProgress must be set
    // by the caller; an empty makeFrame ends the start in LoadAndShow.
    if (!m_services.prefs)
        m_services.prefs = CAppPrefMgr::GetInstance()->GetPrefs();
}

namespace {

// A start that ended before any vault was opened leaves no empty vault file
// where there was none: the engine makes one at the first look.
class CEmptyVaultSweep {
public:
    // The path is fixed here, so a later change of the database folder does not point the sweep at
    // another file.
    CEmptyVaultSweep() : m_path(GetCurrentDatabasePath())
    {
        std::error_code error;
        // An empty path counts as existing, which leaves the destructor nothing to do. The link
        // itself is examined, so a link with a missing target counts as existing too.
        m_existed = m_path.empty() || std::filesystem::exists(std::filesystem::symlink_status(m_path, error));
    }
    void Keep() { m_existed = true; }
    // Removes the file only if the path was free at the start and now holds a regular file, not a
    // link, of exactly 0 bytes. A file with even one byte stays, as does one whose size cannot be
    // read.
    ~CEmptyVaultSweep()
    {
        std::error_code error;
        if (m_existed || !std::filesystem::is_regular_file(std::filesystem::symlink_status(m_path, error)) ||
            std::filesystem::file_size(m_path, error) != 0 || error)
            return;
        std::filesystem::remove(m_path, error);
        LogPrintf("Start-up: the empty vault file made on the way was removed");
    }
    // A copy would sweep the same path a second time, and without regard to a Keep on the other
    // object.
    CEmptyVaultSweep(const CEmptyVaultSweep&) = delete;
    CEmptyVaultSweep& operator=(const CEmptyVaultSweep&) = delete;

private:
    std::filesystem::path m_path;
    bool m_existed = true;
};

} // namespace

bool CStartupSequence::Run()
{
    // A second instance leaves here with the stage still at Constructed, which makes Exit do
    // nothing.
    if (!m_services.platform->HoldSingleInstance())
        return false;
    m_stage = Stage::SingleInstanceHeld;
    // Looked at only once no other instance can be making the vault.
    CEmptyVaultSweep sweep;
    if (RunSteps()) {
        sweep.Keep();
        return true;
    }
    return false;
}

bool CStartupSequence::RunSteps()
{
    if (!CheckPlatform())
        return false;
    m_stage = Stage::PlatformReady;

    const bool hasPrevious = m_services.platform->HasPreviousGeneration();
    // Becomes true only when FirstRun has just created the password, so the person is not asked
    // for it again. An existing account passes FirstRun with false and goes on to Unlock.
    bool setUpNow = false;
    if (!m_services.prefs->GetSetupComplete() && !FirstRun(hasPrevious, setUpNow))
        return false;
    if (!setUpNow && !Unlock(hasPrevious))
        return false;
    m_stage = Stage::Unlocked;
    return LoadAndShow();
}

bool CStartupSequence::CheckPlatform()
{
    IStartupPlatform& platform = *m_services.platform;
    if (!platform.IsFontInstalled() && !platform.InstallFont()) {
        ShowTableMessage(kMsgFontInstallFailed);
        return false;
    }
    if (!platform.HasSQLiteLibrary()) {
        ShowTableMessage(kMsgSQLiteMissing);
        return false;
    }
    // Only a folder the person chose is asked about; the default one is made.
    const auto prefMgr = CAppPrefMgr::GetInstance();
    if (prefMgr->HasCustomDatabaseFolder()) {
        const std::filesystem::path folder = prefMgr->GetDataFolder();
        std::error_code error;
        // A folder that cannot be examined counts as missing, and any answer but Yes ends the
        // start.
        if (!std::filesystem::is_directory(folder, error) &&
            ShowTableMessage(kMsgDatabaseFolderMissing, {PathToWide(folder)}) != UIAnswer::Yes)
            return false;
    }
    // Unlike a failed font installation above, this is reported and the start goes on.
    if (!platform.CreateAppFonts())
        ShowTableMessage(kMsgFontsNotLoaded);
    return true;
}

// False ends the start. True means either that a new account is set up, with setUpNow set, or that
// the account exists and still has to be unlocked.
bool CStartupSequence::FirstRun(bool hasPrevious, bool& setUpNow)
{
    IStartupDialogs& dialogs = *m_services.dialogs;
    const EmailStepResult email = dialogs.EnterEmail();
    if (email == EmailStepResult::Closed)
        return false;
    const bool withoutCloud = email == EmailStepResult::WithoutCloud;
    if (!withoutCloud && m_services.prefs->GetAuthStatus() != kAuthNoAccount)
        return true; // the account exists: unlock as on an ordinary start
    // Leaving this dialog ends the start before the account type and completion steps are reached
    // and before any content is made.
    if (!dialogs.SetPassword(hasPrevious, withoutCloud))
        return false;
    dialogs.SetAccountType(withoutCloud);
    const bool installSamples = dialogs.SetupComplete();
    setUpNow = true;
    // The built-in categories and types go in before the sample records. A failure of either is
    // only logged and does not undo the set-up.
    if (!m_services.vault->CreateDefaultContent())
        LogPrintf("Start-up: the built-in categories and types could not be stored");
    if (installSamples && !m_services.vault->ImportSampleData())
        LogPrintf("Start-up: the sample records could not be imported");
    return true;
}

bool CStartupSequence::Unlock(bool hasPrevious)
{
    CINIAppPrefs& prefs = *m_services.prefs;
    // Offline mode skips the question to the service. Whether the vault opens is decided by the
    // dialog's result alone.
    if (prefs.GetOfflineMode() == 0)
        m_services.vault->CheckUser();
    const bool unlocked = m_services.dialogs->Unlock();
    // Going on offline holds for this start only; later syncs and unlocks
    // ask the service again.
    CSessionState::GetInstance().continuedOffline = 0;
    if (!unlocked)
        return false;
    // On a computer already set up, only an unfinished take-over is left to deal with: a stored 1
    // or 2 leads to the offer, 0 does not.
    if (prefs.GetSetupComplete()) {
        if (hasPrevious && prefs.GetPreviousConversion() != 0)
            OfferConversionAgain();
        return true;
    }

    // An existing account on a computer not yet set up.
    if (prefs.GetTwoFactorEnabled() != 0 && prefs.GetTwoFactorVerified() == 0 && !m_services.dialogs->TwoFactor())
        return false;
    if (hasPrevious) {
        // A failed conversion has told the person; the new vault stays usable
        // and the next start offers the rest again.
        TakeOverPreviousGeneration(ConversionStage::NothingTaken);
    } else if (prefs.GetSyncMethod() == kSyncMethodCloud && !m_services.vault->CreateDefaultContent()) {
        LogPrintf("Start-up: the built-in categories and types could not be stored");
    }
    // Reached only after the unlock and any two-factor step succeeded. A person who cancels
    // earlier goes through the first-run path again at the next start. A failed take-over does not
    // hold the flag back, because its remaining stage is stored separately.
    prefs.SetSetupComplete();
    return true;
}

void CStartupSequence::TakeOverPreviousGeneration(ConversionStage from)
{
    const ConversionStage left = m_services.vault->ConvertPreviousGeneration(from);
    if (left != ConversionStage::Done)
        LogPrintf("Start-up: the previous generation's data was not taken over whole (%d)", static_cast<int>(left));
    // Stores the stage for later starts: 2 after a folder could not be copied, so the vault is not
    // converted again, and 0 once everything is over.
    m_services.prefs->SetPreviousConversion(static_cast<int>(left));
}

void CStartupSequence::OfferConversionAgain()
{
    switch (GetUIServices()->ShowMessageText(kConversionAgainQuestion, std::wstring(kApplicationTitle),
                                             UIButtons::YesNoCancel)) {
    case UIAnswer::Yes:
        // The preference is a plain number, so any value other than 2 starts from the vault again.
        TakeOverPreviousGeneration(m_services.prefs->GetPreviousConversion() == static_cast<int>(ConversionStage::VaultTaken)
                                       ? ConversionStage::VaultTaken
                                       : ConversionStage::NothingTaken);
        break;
    case UIAnswer::No:
        LogPrintf("Start-up: the person left the previous generation's data behind");
        // 0 is also the value of Done, so the test in Unlock no longer leads to this question.
        m_services.prefs->SetPreviousConversion(0);
        break;
    // Cancel keeps the stored stage, and the next start asks again.
    default:
        break;
    }
}

bool CStartupSequence::LoadAndShow()
{
    const std::unique_ptr<IStartupProgress> progress = m_services.makeProgress();
    progress->SetText(OpeningVaultText(m_services.prefs->GetAccountEmail()));

    // A vault that did not load is never shown: a later save would write the
    // empty lists over the file.
    const int loadResult = m_services.vault->LoadAndApplySort();
    if (loadResult != CDatabaseObj::kLoadOk) {
        // The progress display is closed before the message, which waits for the person.
        progress->Close();
        LogPrintf("Start-up: the vault did not load (%d)", loadResult);
        GetUIServices()->ShowMessageText(LoadFailureText(loadResult, PathToWide(GetCurrentDatabasePath())),
                                         std::wstring(kApplicationTitle), UIButtons::Ok);
        return false;
    }
    m_stage = Stage::DatabaseLoaded;

    // The image lists come before the frame is made; without them the start ends here and no
    // window appears.
    if (!m_services.platform->LoadIconImageLists()) {
        progress->Close();
        return false;
    }
    // A missing factory and one that returns null are treated alike. The progress display is
    // closed before the test, so it goes away in both cases.
    m_frame = m_services.makeFrame ? m_services.makeFrame() : nullptr;
    progress->Close();
    if (m_frame == nullptr)
        return false;

    m_frame->ShowAndFocus();
    CSessionState::GetInstance().refreshDashboard = 1;
    // Requested whatever the sync method is; only the Wi-Fi sync below depends on the setting.
    m_frame->StartCloudSync(false);
    if (m_services.prefs->GetSyncMethod() == kSyncMethodWiFi)
        m_frame->StartWiFiSync();
    m_frame->ResetIdleTimer();
    m_stage = Stage::Running;
    return true;
}

// The order matters: the clipboard is cleared before the test for erased data, so it is cleared
// after an erasure too, while the preferences file is then left alone.
void CStartupSequence::Exit(const std::function<void()>& clearClipboard)
{
    // A second instance leaves the running one's preferences and clipboard.
    if (m_stage == Stage::Constructed)
        return;
    // Also runs after a start that failed before the lists were loaded, so the platform must
    // accept the call with nothing to free.
    m_services.platform->FreeIconImageLists();
    // What we copied goes whatever the settings say; another program's text
    // stays.
    if (clearClipboard)
        clearClipboard();
    // Whatever was erased stays erased.
    if (CSessionState::GetInstance().localDataErased.load() != 0)
        return;
    CINIAppPrefs& prefs = *m_services.prefs;
    if (prefs.GetClearFiltersOnExit()) {
        CIniFile file(prefs.GetFilePath());
        // The three filters are emptied within one update of the file. The write stands to the
        // left of the &&, so a failure on key03 does not stop Key02 and key76 from being tried,
        // yet the result still turns false.
        const bool cleared = file.Update([](CIniDocument& document) {
            bool written = true;
            for (const char* key : {"key03", "Key02", "key76"})
                written = document.SetString(CINIAppPrefs::GetSection(), key, L"") && written;
            return written;
        });
        if (!cleared)
            LogPrintf("Exit: the record filters could not be cleared");
    }
}
