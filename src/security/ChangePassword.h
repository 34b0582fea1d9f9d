#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "security/UnlockAttempt.h"

// The decisions of the "Change Password" sheet, free of windows.
namespace ChangePassword {

inline constexpr std::size_t kMinTextLength = 8;
inline constexpr std::size_t kMinPatternDots = 3;

// The length rule of a new text password, told beside its box before any
// refusal (message 30 tells it after one).
std::wstring TextPasswordRule();

// True when the hint holds the password, in any letter case: shown in clear
// at the locked window, it would give the password away.
bool HintRevealsPassword(std::wstring_view hint, std::wstring_view password);

// The rules of a new text password in their order (empty, different from
// its confirmation, shorter than 8, held in the hint): the message to show,
// or 0 when the password may be used. Each window names its own messages
// for the first two.
int CheckNewTextPassword(const std::wstring& password, const std::wstring& confirmation, const std::wstring& hint,
                         int emptyMessage, int mismatchMessage);

// The text page's rules in their order: the message to show (30, 10, 30,
// 31), or 0 when the password may be applied.
int CheckTextPassword(const std::wstring& password, const std::wstring& confirmation, const std::wstring& hint);

// The pattern page: a first drawing of at least three dots, then the same
// drawing again.
class CPatternPair {
public:
    enum class Drawn {
        TooShort,    // message 22; the grid is cleared
        FirstStored, // after a pause, the grid is cleared for the second drawing
        Confirmed,   // the grid keeps showing it
        Mismatch,    // message 23; the grid is cleared, the first stays
        Ignored      // drawn during the pause
    };
    Drawn OnDrawn(const std::string& pattern);
    // The pause after the first drawing is over.
    void EndPause() { m_pausing = false; }
    bool IsPausing() const { return m_pausing; }
    bool HasFirst() const { return !m_first.empty(); }
    // 0 when the confirmed pattern may be applied, else the message (22, 23).
    int CheckApply() const;
    const std::string& GetPattern() const { return m_first; }

private:
    std::string m_first;
    bool m_confirmed = false;
    bool m_pausing = false;
};

// What applying a new master password needs; the program's own by default.
struct ApplyServices {
    std::function<bool()> offlineMode;
    // No service is asked for a vault kept on this computer alone.
    std::function<bool()> localOnly;
    // The account check; true when the service asks for a new password.
    std::function<bool()> resetPasswordRequested;
    std::function<bool()> runUpdatePasswordDialog;
    // CAppUtility::ApplyNewMasterPassword: the service, then the vault.
    std::function<bool(std::wstring_view password, std::wstring_view hint)> apply;
    std::function<void(UnlockPage kind)> setUnlockMode;
    static ApplyServices Program(UIWindowId parent);
};

// Applies a new master password of that kind: in offline mode the account
// of a vault that has one is checked first, with the update dialog when the
// service asks; key37
// names the kind once the change went through.
bool ApplyNewPassword(const ApplyServices& services, UnlockPage kind, std::wstring_view password,
                      std::wstring_view hint);

// The local backup made after a change (the backup command's); tests
// install another.
using BackupMaker = std::function<bool()>;
void SetBackupMaker(BackupMaker maker);
[[nodiscard]] bool MakeBackupAfterChange();

inline constexpr wchar_t kOfflineNotice[] = L"You will be connected to the Tarnwick server for this.";
inline constexpr wchar_t kLocalOnlyNotice[] =
    L"Your vault is kept on this computer alone: the new password and its hint stay here; no server is asked.";
// The notice under both pages: what applying will do beyond this computer;
// empty when nothing needs saying (online, the service is asked as always).
std::wstring_view NoticeFor(bool offlineMode, bool localOnly);
inline constexpr wchar_t kDrawFirst[] = L"Draw a pattern";
inline constexpr wchar_t kDrawAgain[] = L"Draw the same pattern again";
inline constexpr wchar_t kBackupFailedText[] =
    L"The password was changed, but the backup of your records could not be made. Please make one from the "
    L"application menu.";

} // namespace ChangePassword
