#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudClient.h"
#include "platform/UIServices.h"
#include "security/FailedAttempt.h"
#include "storage/DatabaseObj.h"

class CFailedAttempts;

// The two ways of giving the master password; also what key37 records.
enum class UnlockPage { Text = 0, Pattern = 1 };
class CINIAppPrefs;

// The preferences an unlock attempt reads and writes (the failure count is
// CFailedAttempts').
class IUnlockPrefs {
public:
    virtual ~IUnlockPrefs() = default;
    virtual bool GetSetupComplete() = 0;             // key06
    virtual bool GetOfflineMode() = 0;               // key72
    virtual bool GetTwoFactorEnabled() = 0;          // key46
    virtual bool GetTwoFactorVerified() = 0;         // key47
    virtual std::wstring GetAccountEmail() = 0;      // key17
    virtual void SetUnlockMode(UnlockPage page) = 0; // key37
};

// The vault as an unlock attempt checks and changes it.
class IUnlockVault {
public:
    virtual ~IUnlockVault() = default;
    virtual PasswordPresence HasPassword() = 0;
    virtual bool CheckPassword(std::string_view entry) = 0;
    // Makes the entry the master password and writes its check value.
    [[nodiscard]] virtual bool StorePasswordCheckValue(std::string_view entry) = 0;
    [[nodiscard]] virtual bool StoreAccountEmail(const std::wstring& email) = 0;
    // Reads the vault before the update-password dialog when no main window
    // holds it yet.
    virtual void LoadForUpdate() = 0;
};

// The cloud service as an unlock attempt asks it.
class IUnlockCloud {
public:
    virtual ~IUnlockCloud() = default;
    virtual LoginResult Login(std::string_view entry) = 0;
    virtual void ShowHttpError(int status) = 0;
    virtual void CloseSession() = 0;
    virtual void BlockAccount() = 0;
};

// An auth code of the service's own reply that accepts the password it was
// given (1, 10, 12, 13, 14, 16); 9 never does.
bool IsAcceptingAuthCode(int code);

// The installed cloud client as an attempt asks it.
std::shared_ptr<IUnlockCloud> MakeInstalledCloud();

// Counts a failed password of the unlock or the update dialog (their counts
// add up); true when the limit was reached and the program must end.
[[nodiscard]] bool CountFailedPassword(CFailedAttempts* failures,
                                       const std::function<void(const std::wstring&, bool)>& setAttemptsLabel,
                                       const std::shared_ptr<IUnlockCloud>& cloud,
                                       const std::function<void()>& onAttemptLimitReached, std::vector<int>& messages);

// What one attempt came to.
struct UnlockOutcome {
    bool attempted = false;    // false for an empty entry: no wait, no check
    bool success = false;      // the sheet may close with OK
    bool counted = false;      // a failure was counted
    bool quit = false;         // the program must end now
    bool block = false;        // the limit actions ran
    std::vector<int> messages; // string-table messages shown, in order
    int httpError = 0;         // an HTTP status told to the person
    int failures = 0;          // the failure count afterwards
    bool disableOk = false;    // the limit was reached
};

// One attempt of the unlock sheet, free of windows: the lock-out wait on the
// OK button's caption, the local check against the vault's check value, the
// sign-in of the cloud account, the verdict, the failure count and the limit.
// An entry the vault or the service did not confirm never becomes the
// master password.
class CUnlockAttempt {
public:
    struct Services {
        std::shared_ptr<IUnlockPrefs> prefs;
        CFailedAttempts* failures = nullptr;
        std::shared_ptr<IUnlockVault> vault;
        std::shared_ptr<IUnlockCloud> cloud;
        std::function<bool()> isInternetConnected;
        // The account state of this process (the last auth code).
        std::function<int()> getAccountState;
        std::function<void(int)> setAccountState;
        // Erases the local data when key83 asks for it.
        std::function<void()> onAttemptLimitReached;
        // The update-password dialog; true when it ended with OK.
        std::function<bool()> runUpdatePasswordDialog;
        // The attempts label: its text, and whether it is revealed now. Set
        // before the message that goes with it shows.
        std::function<void(const std::wstring& text, bool reveal)> setAttemptsLabel;
        bool hasMainWindow = false;
    };

    // The program's own services over the current vault, the installed cloud
    // client and the preferences; `parent` owns the update-password dialog.
    static Services ProgramServices(UIWindowId parent, bool hasMainWindow);

    explicit CUnlockAttempt(Services services) : m_services(std::move(services)) {}

    // Waits out the lock-out on `okButton`'s caption, then checks the entry;
    // `done` receives the outcome on the window thread. An empty entry ends
    // at once.
    void Run(UnlockPage page, std::wstring_view entry, UIWindowId okButton,
             std::function<void(const UnlockOutcome&)> done) const;

private:
    Services m_services;
};

// Told when the service accepted the entry but the vault could not take it.
inline constexpr wchar_t kVaultNotUpdatedText[] =
    L"Your password was accepted, but the vault's password information could not be read or written. Nothing was "
    L"changed. Please close Tarnwick Vault and try again.";

// Told when the vault confirmed the password but the service refused the
// account; the service's code follows.
inline constexpr wchar_t kAccountRefusedText[] =
    L"Your vault is open. The Tarnwick server did not accept your account, so nothing will sync until it is set "
    L"right; see Settings, Account. The server's answer was";
std::wstring AccountRefusedText(int code);

// The update-password dialog, installed by the window library that has it;
// without one, a password changed on another device cannot be taken over.
using UpdatePasswordDialog = std::function<bool(UIWindowId parent)>;
void SetUpdatePasswordDialog(UpdatePasswordDialog dialog);
bool RunUpdatePasswordDialog(UIWindowId parent);

// The main window's account check after an unlock from an open window,
// installed with the main window's background work; nothing until then.
void SetStartCheckUser(std::function<void()> start);
void StartCheckUser();

// "Forgot Password": a vault kept on this computer alone shows the hint kept
// with it (or says there is none, when it never had an account); otherwise,
// in offline mode, asks first (54 under 53) and checks the account, with the
// update dialog when the service asks for a new password; then has the
// service mail the hint, which tells every outcome.
void RunForgotPassword(const CINIAppPrefs& prefs, ICloudClient& cloud, const std::function<bool()>& updateDialog);
// True when "Forgot Password" answers from this computer: a vault kept here
// alone with a stored hint, or one that never had an account.
bool IsHintKeptHere(const CINIAppPrefs& prefs);

inline constexpr wchar_t kPasswordHintCaption[] = L"Password Hint";
inline constexpr wchar_t kLocalHintIntro[] = L"The hint you gave for your master password:";
// The text that shows a hint kept on this computer.
std::wstring LocalHintText(const std::wstring& hint);
