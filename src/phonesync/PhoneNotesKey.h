#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "phonesync/PhoneSeenContent.h"
#include "storage/DatabaseObj.h"

class CBlowfish;

// The notes of what each phone last received (CPhoneSeenContent) are keyed
// with the vault's user cipher. Installed once at start, a new master
// password re-keys every notes file beside the vault once the vault
// committed it.
//
// A sync takes its notes under one key and saves them later; a new password
// may come in between, before or after its re-key ran. The save therefore
// names the key the notes were taken under, and notes whose key the files
// have already left are re-keyed first; notes of a key not yet left are
// saved as they are, and the re-key still to come takes them along.
//
// The vault's backup copy may be put back under an older password: the
// notes as they were when the copy was made are kept with it (in a folder
// beside the notes, never re-keyed, as the copy is not) and go back with it.
void KeepPhoneNotesWithVaultKey();

// What that listener does with the notes in `folder` once the backup copy
// was made or put back.
void KeepPhoneNotesWithBackupCopy(const std::filesystem::path& folder, CDatabaseObj::BackupCopyStep step);

// The re-key itself, told the old and new key; what the listener runs.
void RekeyPhoneNotes(const std::filesystem::path& folder, const std::shared_ptr<const CBlowfish>& from,
                     const std::shared_ptr<const CBlowfish>& to);

// The notes `make` takes, with the key they were taken under; nullopt when
// the key kept changing while they were taken.
std::optional<std::pair<CPhoneSeenContent::Map, std::shared_ptr<const CBlowfish>>>
TakePhoneNotes(const std::function<CPhoneSeenContent::Map()>& make);

// Saves notes taken under `keyedWith`, as the files are keyed now.
bool SavePhoneNotes(const CPhoneSeenContent& file, CPhoneSeenContent::Map seen,
                    const std::shared_ptr<const CBlowfish>& keyedWith);
