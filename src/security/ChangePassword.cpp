/*
 * Decides whether a new text password or pattern may be used, applies it and picks the backup to
 * run afterwards. The checks return message numbers, with 0 for acceptance, and show nothing
 * themselves. Applying goes through a set of callbacks, which Program fills with the preferences,
 * the cloud client and the vault's own functions.
 */
#include "security/ChangePassword.h"

#include <algorithm>

#include "security/LocalBackup.h"
#include "cloud/CloudClient.h"
#include "platform/CaseFold.h"
#include "platform/FileLog.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace ChangePassword {

namespace {

constexpr int kMsgTooShort = 30;
constexpr int kMsgNoMatch = 10;
constexpr int kMsgHintIsPassword = 31;
constexpr int kMsgPatternTooShort = 22;
constexpr int kMsgPatternsDiffer = 23;

BackupMaker& BackupSlot()
{
    static BackupMaker maker;
    return maker;
}

} // namespace

std::wstring TextPasswordRule()
{
    return L"The master password needs at least " + std::to_wstring(kMinTextLength) + L" characters.";
}

int CheckNewTextPassword(const std::wstring& password, const std::wstring& confirmation, const std::wstring& hint,
                         int emptyMessage, int mismatchMessage)
{
    if (password.empty() || confirmation.empty())
        return emptyMessage;
    if (password != confirmation)
        return mismatchMessage;
    if (password.size() < kMinTextLength)
        return kMsgTooShort;
    if (HintRevealsPassword(hint, password))
        return kMsgHintIsPassword;
    return 0;
}

bool HintRevealsPassword(std::wstring_view hint, std::wstring_view password)
{
    // An empty password would be found in every hint, and a hint shorter than the password cannot
    // hold it.
    if (password.empty() || hint.size() < password.size())
        return false;
    // Both sides are folded, so the hint "my SECRET12 word" reveals the password "secret12".
    const auto equal = [](wchar_t a, wchar_t b) { return FoldCase(a) == FoldCase(b); };
    return std::search(hint.begin(), hint.end(), password.begin(), password.end(), equal) != hint.end();
}

int CheckTextPassword(const std::wstring& password, const std::wstring& confirmation, const std::wstring& hint)
{
    // The text page tells an empty box with the same message as a short password, so 30 stands for
    // both.
    return CheckNewTextPassword(password, confirmation, hint, kMsgTooShort, kMsgNoMatch);
}

CPatternPair::Drawn CPatternPair::OnDrawn(const std::string& pattern)
{
    // Until EndPause is called, a drawing changes nothing; otherwise a quick second one would be
    // compared while the first is still shown.
    if (m_pausing)
        return Drawn::Ignored;
    if (m_first.empty()) {
        if (pattern.size() < kMinPatternDots)
            return Drawn::TooShort;
        m_first = pattern;
        m_pausing = true;
        return Drawn::FirstStored;
    }
    // Each later drawing decides anew: a mismatch after a match takes the confirmation back, and
    // CheckApply then gives 23.
    m_confirmed = pattern == m_first;
    return m_confirmed ? Drawn::Confirmed : Drawn::Mismatch;
}

int CPatternPair::CheckApply() const
{
    if (m_first.empty())
        return kMsgPatternTooShort;
    return m_confirmed ? 0 : kMsgPatternsDiffer;
}

ApplyServices ApplyServices::Program(UIWindowId parent)
{
    ApplyServices services;
    services.offlineMode = [] { return CAppPrefMgr::GetInstance()->GetPrefs()->GetOfflineMode() != 0; };
    services.localOnly = [] { return CAppPrefMgr::GetInstance()->GetPrefs()->IsLocalOnly(); };
    services.resetPasswordRequested = [] {
        bool reset = false;
        // CheckUser needs somewhere to put the sync method; its value is not used here.
        int syncMethod = 0;
        (void)GetCloudClient()->CheckUser(reset, syncMethod);
        return reset;
    };
    services.runUpdatePasswordDialog = [parent] { return RunUpdatePasswordDialog(parent); };
    services.apply = [](std::wstring_view password, std::wstring_view hint) {
        return CAppUtility::GetInstance().ApplyNewMasterPassword(password, hint);
    };
    services.setUnlockMode = [](UnlockPage kind) {
        CAppPrefMgr::GetInstance()->GetPrefs()->SetUnlockMode(static_cast<int>(kind));
    };
    return services;
}

std::wstring_view NoticeFor(bool offlineMode, bool localOnly)
{
    // A local vault comes first, since no server is asked for it even in offline mode.
    if (localOnly)
        return kLocalOnlyNotice;
    return offlineMode ? kOfflineNotice : std::wstring_view();
}

bool ApplyNewPassword(const ApplyServices& services, UnlockPage kind, std::wstring_view password,
                      std::wstring_view hint)
{
    // An unset localOnly counts as a vault with an account; the other callbacks must be set.
    const bool localOnly = services.localOnly && services.localOnly();
    // The order matters: the account check runs just for an offline vault with an account, and the
    // dialog just when that check asks for a reset. Closing the dialog without success stops
    // before anything is applied.
    if (!localOnly && services.offlineMode() && services.resetPasswordRequested() &&
        !services.runUpdatePasswordDialog())
        return false;
    if (!services.apply(password, hint))
        return false;
    // Stored after the change succeeded, so a refused change leaves the unlock page matching the
    // old password.
    services.setUnlockMode(kind);
    return true;
}

void SetBackupMaker(BackupMaker maker)
{
    BackupSlot() = std::move(maker);
}

bool MakeBackupAfterChange()
{
    // Runs a copy, so the slot may be replaced while the backup is being made.
    if (const BackupMaker maker = BackupSlot())
        return maker();
    return MakeLocalBackup();
}

} // namespace ChangePassword
