/*
 * Writes the password-keyed local backup and keeps one file per backup period. PlanBackup works
 * from the times it is given and touches no file; it picks the name to write and the older one to
 * drop. MakeLocalBackup feeds it the preferences, exports the records and stores new times only
 * after a successful write, so a failed run leaves the next one planning from the same period.
 */
#include "security/LocalBackup.h"

#include <system_error>

#include "security/BackupPruning.h"
#include "platform/FileOps.h"
#include "exchange/Exchange.h"
#include "items/Blowfish.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

fs::path BackupFileAt(const fs::path& folder, std::int64_t time)
{
    const LocalDateTime date = GetTimeZone()->ToLocal(time);
    return folder / WideToPath(CAppUtility::GetInstance().GetLocalBackupFileName(date));
}

} // namespace

BackupPlan PlanBackup(const fs::path& folder, std::int64_t now, std::int64_t periodStart, int intervalDays,
                      std::int64_t lastFileTime)
{
    BackupPlan plan;
    plan.file = BackupFileAt(folder, now);
    // With an interval of 7 days the period spans 604800 seconds: a backup at start + 604799 still
    // belongs to it, one at start + 604800 opens the next.
    if (periodStart != 0 && now < periodStart + static_cast<std::int64_t>(intervalDays) * kSecondsPerDay) {
        plan.periodStart = periodStart;
        if (lastFileTime != 0) {
            const fs::path earlier = BackupFileAt(folder, lastFileTime);
            // When both names match, the export has already overwritten the file; listing it here
            // would make MakeLocalBackup delete the backup it has just written.
            if (earlier != plan.file)
                plan.replaces = earlier;
        }
    } else {
        plan.periodStart = now;
    }
    return plan;
}

bool MakeLocalBackup()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const fs::path folder = LocalBackupFolder();
    const std::int64_t now = NowSeconds();
    const BackupPlan plan = PlanBackup(folder, now, prefs->GetLastBackupTime(), prefs->GetBackupIntervalDays(),
                                       prefs->GetLastBackupFileTime());
    std::error_code error;
    // Backups hold every record: the folder is the user's alone.
    if (const int made = CreateDirectoryPath(folder, kPrivateFolderMode); made != 0)
        LogPrintf("Backup: the folder could not be made (errno %d)", made);

    const auto database = GetCurrentDatabase();
    bool written = false;
    {
        const CSecretText password = database->GetPasswordText();
        if (password.Empty()) {
            LogPrintf("Backup: no master password to key it with");
        } else {
            const CBlowfish key(password.View());
            // The exporter writes "<name>.twx" packed as "<name>.twx.zip",
            // beside the old file and renamed over it.
            fs::path target = plan.file;
            // Drops the last extension only: "x.twx.zip" goes out as "x.twx", and the exporter's
            // own ".zip" brings back the planned name.
            target.replace_extension();
            written = GetExchange()->WriteTextExport(database->GetRecordList(), TextExportKind::Twx4Zip, target, &key);
        }
    }
    if (written) {
        // remove gives false without an error when the file is already gone, so only a real
        // failure is logged.
        if (!plan.replaces.empty() && !fs::remove(plan.replaces, error) && error)
            LogPrintf("Backup: the period's earlier file could not be removed: %s", error.message().c_str());
        // The period start stays the same for its whole period while the file time moves on, which
        // lets the next run find the file written here.
        prefs->SetLastBackupTime(plan.periodStart);
        prefs->SetLastBackupFileTime(now);
    } else {
        LogPrintf("Backup: the file was not written");
    }
    (void)PruneOldBackups(folder, prefs->GetMaxBackups());
    return written;
}
