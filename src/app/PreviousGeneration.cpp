/*
 * Carries an older installation's data over in stages: the vault, then the Files and Icons
 * folders, and, when the old installation had a user directory of its own, the move of the vault
 * file and the change of the folder setting. The vault must already be unlocked, because its
 * password is tried on the old vault first and is handed on again after the move. The returned
 * stage tells the caller where a later attempt goes on, so a converted vault is not imported
 * twice.
 */
#include "app/PreviousGeneration.h"

#include <system_error>

#include "controls/StringTable.h"
#include "platform/FileLog.h"
#include "platform/FolderTree.h"
#include "platform/PathNames.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "storage/Version7Importer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFilesFolderName = "Files";
constexpr const char* kIconsFolderName = "Icons";

// The text has to contain "%s": without it the search finds no position and replace throws.
void TellFailure(const std::wstring& reason)
{
    std::wstring text = kConversionFailedText;
    text.replace(text.find(L"%s"), 2, reason);
    GetUIServices()->ShowMessageText(text, std::wstring(kApplicationTitle), UIButtons::Ok);
}

// The old vault under the master password, or under the password the old
// vault had, asked until it opens or the person gives up.
bool ImportOldVault(const PreviousGenerationSteps& steps)
{
    OldVaultImport result;
    {
        // The block ends the life of this copy of the master password before a prompt can wait for
        // the person.
        const CSecretText master = steps.masterPassword();
        result = steps.importDatabase(master.View());
    }
    bool asked = false;
    // Only a wrong password leads to another prompt. The first prompt gets false, the later ones
    // true, which selects the wording that the last password did not fit. Any other failure leaves
    // the loop and is reported below.
    while (result == OldVaultImport::WrongPassword) {
        const std::optional<CSecretText> typed = steps.askOldPassword(asked);
        if (!typed) {
            TellFailure(L"the password of the old data was not entered");
            return false;
        }
        asked = true;
        result = steps.importDatabase(typed->View());
    }
    if (result != OldVaultImport::Imported) {
        TellFailure(L"the vault could not be converted");
        return false;
    }
    return true;
}

// A rename is tried first, since it moves the file in one step within a file system. Only the
// cross-device error leads to copying; after any other error the file is left where it was.
bool MoveFile(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
        return true;
    if (error != std::errc::cross_device_link)
        return false;
    // Another file system: a complete copy under the final name first, then
    // the original goes.
    const fs::path part = to.string() + ".part";
    // Overwriting lets a new attempt replace a ".part" file that an interrupted copy left behind.
    if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, error))
        return false;
    // Both names are in the same folder, so the final name appears only once the copy is complete.
    // If this fails, the copy is removed and the original is still there.
    fs::rename(part, to, error);
    if (error) {
        fs::remove(part, error);
        return false;
    }
    return fs::remove(from, error);
}

} // namespace

PreviousGenerationSteps RealPreviousGenerationSteps()
{
    // Three of the steps share this importer, and their captures keep it alive as long as the
    // steps. GetLastResult therefore speaks of the import that has just run.
    auto importer = std::make_shared<CVersion7Importer>();
    PreviousGenerationSteps steps;
    steps.importDatabase = [importer](std::string_view password) {
        if (importer->ImportDatabase(password))
            return OldVaultImport::Imported;
        return importer->GetLastResult() == Version7Result::WrongPassword ? OldVaultImport::WrongPassword
                                                                          : OldVaultImport::Failed;
    };
    steps.masterPassword = [] { return GetCurrentDatabase()->GetPasswordText(); };
    steps.askOldPassword = [](bool again) -> std::optional<CSecretText> {
        std::optional<std::wstring> typed =
            GetUIServices()->AskPassword(again ? kOldPasswordWrongPrompt : kOldPasswordPrompt,
                                         std::wstring(kApplicationTitle));
        // An empty entry counts as giving up, the same as a cancelled prompt.
        if (!typed || typed->empty())
            return std::nullopt;
        CSecretText secret = WideToAnsiSecret(*typed);
        // Wipes the wide text once the secret has been made from it, before the string's memory is
        // given back.
        SecureClear(*typed);
        return secret;
    };
    steps.readUserDirectory = [importer] { return importer->ReadUserDirectory(); };
    steps.readCurrentUser = [importer] { return importer->ReadCurrentUser(); };
    steps.copyTree = [](const fs::path& source, const fs::path& target) { return CopyFolderTree(source, target); };
    steps.moveFile = MoveFile;
    return steps;
}

ConversionStage ConvertPreviousGeneration(const PreviousGenerationSteps& steps, ConversionStage from)
{
    if (from == ConversionStage::Done)
        return from;
    // When an attempt resumes at VaultTaken, the import and its password prompts are skipped and
    // the work starts with the folders.
    if (from == ConversionStage::NothingTaken && !ImportOldVault(steps))
        return ConversionStage::NothingTaken;
    // From here on the vault is converted, so every failure reports VaultTaken. The next attempt
    // goes through both folders again.
    const auto Fail = [](const std::wstring& reason) {
        TellFailure(reason);
        return ConversionStage::VaultTaken;
    };

    const auto prefMgr = CAppPrefMgr::GetInstance();
    const std::wstring userDirectory = steps.readUserDirectory();
    const bool ownDirectory = !userDirectory.empty();
    const fs::path source = ownDirectory ? WideToPath(userDirectory)
                                         : prefMgr->GetDocumentsDataFolder() / WideToPath(steps.readCurrentUser());
    // A user directory "D:\Data" is the source and "D:\Data(v8)" the target. Without one, the
    // current user's folder under the documents data folder is copied into the application data
    // folder.
    const fs::path target = ownDirectory ? WideToPath(userDirectory + L"(v8)") : prefMgr->GetAppDataFolder();

    for (const char* name : {kFilesFolderName, kIconsFolderName}) {
        std::error_code error;
        // Made before the source is looked at, so the target has both folders even when the old
        // installation had neither.
        fs::create_directories(target / name, error);
        if (error)
            return Fail(L"the folder " + PathToWide(target / name) + L" could not be made");
        if (!fs::is_directory(source / name, error))
            continue; // the old installation had none
        if (const int code = steps.copyTree(source / name, target / name); code != 0) {
            LogPrintf("Conversion: copying a folder failed (errno %d)", code);
            return Fail(L"the folder " + PathToWide(source / name) + L" could not be copied");
        }
    }
    // In the default layout the vault file stays where it is and the folder setting is not
    // touched.
    if (!ownDirectory)
        return ConversionStage::Done;

    const fs::path newFile = target / kDatabaseFileName;
    if (!steps.moveFile(GetCurrentDatabasePath(), newFile))
        return Fail(L"the vault could not be moved to " + PathToWide(target));

    // The folder setting follows the vault only once the vault is there.
    const auto prefs = prefMgr->GetPrefs();
    prefs->SetDatabaseFolderSetting(PathToWide(target));
    // Reading the setting back shows whether it was stored. If not, the vault is moved back, so
    // that the file and the setting do not point to different folders.
    if (prefs->GetDatabaseFolderSetting() != PathToWide(target)) {
        if (!steps.moveFile(newFile, GetCurrentDatabasePath()))
            LogPrintf("Conversion: the vault could not be moved back");
        return Fail(L"the database folder could not be stored");
    }
    // Taken before the release, because the database fetched afterwards has to be given the master
    // password again.
    const CSecretText password = GetCurrentDatabase()->GetPasswordText();
    if (!ReleaseCurrentDatabase())
        LogPrintf("Conversion: the vault was still in use when it moved");
    GetCurrentDatabase()->SetMasterPassword(password.View());
    return ConversionStage::Done;
}
