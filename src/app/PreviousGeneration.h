#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <string>

#include "platform/SecureMemory.h"

// Takes a previous-generation installation over into this one, after the
// unlock on a computer not yet set up: its vault, attachments and icons.
//
// With a user directory D of its own, the data goes to D followed by "(v8)"
// and that folder becomes the database folder only once every copy and the
// move of the vault file worked; otherwise the default folder stays in force
// and the person is told. The steps are replaceable for tests.
enum class OldVaultImport { Imported, WrongPassword, Failed };

struct PreviousGenerationSteps {
    // Converts the old vault, opened with `password`, into the current
    // database file.
    std::function<OldVaultImport(std::string_view password)> importDatabase;
    // Tried first: the master password the person has just unlocked with.
    std::function<CSecretText()> masterPassword;
    // The old vault's own password, asked when the master password does not
    // open it (`again` after a wrong one); nothing when the person gave up.
    std::function<std::optional<CSecretText>(bool again)> askOldPassword;
    // The old installation's user directory; empty for the default layout.
    std::function<std::wstring()> readUserDirectory;
    std::function<std::wstring()> readCurrentUser;
    // 0 or an errno value, as CopyFolderTree.
    std::function<int(const std::filesystem::path&, const std::filesystem::path&)> copyTree;
    // Moves the vault file; false when it stayed.
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> moveFile;
};

// The steps on the real files and the current database.
PreviousGenerationSteps RealPreviousGenerationSteps();

// How far a take-over came; a later start goes on from there.
enum class ConversionStage {
    NothingTaken = 1, // the old vault was not converted
    VaultTaken = 2,   // the vault was, its files and icons not yet
    Done = 0,
};

// Takes over what `from` says is left; tells the person of a failure.
[[nodiscard]] ConversionStage ConvertPreviousGeneration(const PreviousGenerationSteps& steps,
                                                        ConversionStage from = ConversionStage::NothingTaken);

inline constexpr wchar_t kConversionFailedText[] =
    L"Your data from the previous version of Tarnwick could not be taken over completely (%s). Your old data is "
    L"left as it was; Tarnwick Vault will offer to take it over again at the next start.";
inline constexpr wchar_t kOldPasswordPrompt[] =
    L"Your data from the previous version of Tarnwick is protected by another password than the one you have just "
    L"entered. Please enter the password it had:";
inline constexpr wchar_t kOldPasswordWrongPrompt[] =
    L"That password does not open your data from the previous version of Tarnwick either. Please try again:";
inline constexpr wchar_t kConversionAgainQuestion[] =
    L"Your data from the previous version of Tarnwick has not been taken over yet.\n\nYes: take it over now.\nNo: "
    L"leave it and do not ask again.\nCancel: ask again at the next start.";
