#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UIServices.h"
#include "security/UnlockAttempt.h"

// The vault as the update-password dialog changes it.
class IUpdatePasswordVault {
public:
    virtual ~IUpdatePasswordVault() = default;
    virtual bool CheckPassword(std::string_view current) = 0;
    [[nodiscard]] virtual bool StorePasswordCheckValue(std::string_view current) = 0;
    // Every text under the new password, its check value, all saved. With
    // `resendAll` (cloud sync) every item is sent again before any receive,
    // so the service's rows written under the old password never replace
    // the copies enciphered again here.
    [[nodiscard]] virtual bool ReencryptAll(std::string_view newPassword, bool resendAll) = 0;
};

// The preferences it reads and writes.
class IUpdatePasswordPrefs {
public:
    virtual ~IUpdatePasswordPrefs() = default;
    virtual int GetSyncMethod() = 0;                   // key42
    virtual void SetPasswordChanged(bool changed) = 0; // key39
    // The service's password time into key54 and key38.
    virtual void StorePasswordTime() = 0;
};

struct UpdatePasswordOutcome {
    bool attempted = false;
    bool updated = false; // the vault is under the new password: the dialog ends with OK
    bool quit = false;    // the limit was reached: the program must end
    bool counted = false;
    bool clearFields = false;
    bool disableOk = false;
    int httpError = 0;
    std::vector<int> messages;
};

// OK of the update-password dialog, free of windows: after the lock-out
// wait, the current password must open the vault and the service's own
// reply must accept the new one; only then is the vault enciphered again
// under the new password. Failures of the current password count with the
// unlock's.
class CUpdatePasswordEngine {
public:
    struct Services {
        std::shared_ptr<IUpdatePasswordPrefs> prefs;
        CFailedAttempts* failures = nullptr;
        std::shared_ptr<IUpdatePasswordVault> vault;
        std::shared_ptr<IUnlockCloud> cloud;
        std::function<void(int)> setAccountState;
        std::function<void()> onAttemptLimitReached;
        std::function<void(const std::wstring& text, bool reveal)> setAttemptsLabel;
    };
    static Services ProgramServices();

    explicit CUpdatePasswordEngine(Services services) : m_services(std::move(services)) {}

    void Run(std::wstring_view current, std::wstring_view newPassword, UIWindowId okButton,
             std::function<void(const UpdatePasswordOutcome&)> done) const;

private:
    Services m_services;
};

inline constexpr wchar_t kUpdatePasswordCaption[] = L"Password Changed";
inline constexpr wchar_t kUpdatePasswordNotice[] =
    L"You have recently changed your password. Please update your password.";
