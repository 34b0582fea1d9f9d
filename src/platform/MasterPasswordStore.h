#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/SecureMemory.h"

// The vault's side of a master password change. The change goes in two steps
// so that the cloud account can be asked in between, and so that neither a
// refusal nor a failure can leave the vault half changed:
//   1. PrepareReencryption: every text is re-enciphered under the new
//      password into a staged copy; the vault (lists, file, master password)
//      stays exactly as it was.
//   2. CommitReencryption: the staged copy becomes the vault in one step (the
//      file replaced whole, the lists and the master password swapped, the
//      new check value stored) - or, on failure, nothing changes.
//   DiscardReencryption forgets a staged copy.
// The change must not overlap other threads' work on item texts; the store
// guards that itself.
class IMasterPasswordStore {
public:
    virtual ~IMasterPasswordStore() = default;

    // The current master password (8-bit, ANSI code page); empty when none.
    virtual CSecretText GetPasswordText() const = 0;
    // False leaves nothing staged and the vault as it was.
    [[nodiscard]] virtual bool PrepareReencryption(std::string_view newPassword) = 0;
    // True: the vault is the staged copy, in memory and on disk, under the new
    // password. False: the vault in memory and on disk is as before, under the
    // old password. With `resendAll` (cloud sync) every item is left pending,
    // one second newer than it was, in the same step, and the vault notes
    // that they must reach the service before a receive may merge anything
    // (the service's copies are still enciphered under the old password).
    [[nodiscard]] virtual bool CommitReencryption(bool resendAll) = 0;
    virtual void DiscardReencryption() = 0;
};

// The store of the current vault, asked for at each use (the current vault
// may be replaced). The storage installs the provider at start-up; without
// one there is no store and no password can be changed. Returns the provider
// it replaces.
std::function<std::shared_ptr<IMasterPasswordStore>()>
SetMasterPasswordStoreProvider(std::function<std::shared_ptr<IMasterPasswordStore>()> provider);
// Installs the provider unless one is installed; true when it was installed.
bool SetMasterPasswordStoreProviderIfNone(std::function<std::shared_ptr<IMasterPasswordStore>()> provider);
std::shared_ptr<IMasterPasswordStore> GetMasterPasswordStore();

// Texts of the change that are not in the string table.
inline constexpr const wchar_t* kMasterPasswordCaption = L"Master Password";
inline constexpr const wchar_t* kMasterPasswordEmptyText = L"Please enter a new master password.";
inline constexpr const wchar_t* kMasterPasswordCharactersText =
    L"The new master password contains characters that cannot be used in a master password. "
    L"Please choose a password without them.";
inline constexpr const wchar_t* kMasterPasswordPrepareFailedText =
    L"The vault could not be prepared for the new master password. Nothing has been changed: "
    L"the master password is still the old one.";
inline constexpr const wchar_t* kMasterPasswordLocalFailureText =
    L"Your account now uses the new master password, but the vault on this computer could not be "
    L"changed to it. Nothing has been lost: the vault still opens with the old master password. "
    L"Please change the password again, with the same new password, to finish.";
inline constexpr const wchar_t* kMasterPasswordNotConfirmedText =
    L"The Tarnwick server did not confirm the new master password. Nothing has been changed: the master "
    L"password is still the old one.";
inline constexpr const wchar_t* kMasterPasswordNotReceivedText =
    L"The changes on the Tarnwick server could not be received, and they must be before the master password "
    L"changes. Nothing has been changed: the master password is still the old one. Please try again when "
    L"the server can be reached.";
inline constexpr const wchar_t* kMasterPasswordBusyText =
    L"An import or a restore is still running. Nothing has been changed: the master password is still the old "
    L"one. Please change it when the import has finished.";
inline constexpr const wchar_t* kMasterPasswordUnfinishedText =
    L"An earlier change of the master password has not been finished on this computer. "
    L"Please enter the same new master password as then to finish it.";
