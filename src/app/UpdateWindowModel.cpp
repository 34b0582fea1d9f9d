/*
 * Turns the result of an update check into a window's heading, its body text and one action. The
 * outcome decides which fields are read: the release for a newer version, the reason for a
 * failure. GoToDownload passes through its checks in order, and the address is opened last.
 */
#include "app/UpdateWindowModel.h"

#include "controls/AppMetrics.h"
#include "platform/TextConversion.h"

CUpdateWindowModel::CUpdateWindowModel(UpdateCheckResult result, std::string currentVersion)
    : m_result(std::move(result)), m_currentVersion(std::move(currentVersion))
{
}

std::wstring CUpdateWindowModel::Heading() const
{
    switch (m_result.outcome) {
    case UpdateOutcome::Latest:
        return std::wstring(kLatestVersionText) + L" (" + Utf8ToWide(m_currentVersion) + L").";
    case UpdateOutcome::Newer:
        return L"Tarnwick Vault " + Utf8ToWide(m_result.release.version) + L" is available; you have " +
               Utf8ToWide(m_currentVersion) + L".";
    case UpdateOutcome::Failed:
        break;
    }
    // A failed check leaves the switch by its break and ends here, as would a value outside the
    // three cases.
    return std::wstring(kUpdateFailedText);
}

std::wstring CUpdateWindowModel::Body() const
{
    switch (m_result.outcome) {
    case UpdateOutcome::Newer:
        return m_result.release.notes;
    case UpdateOutcome::Failed:
        return m_result.reason;
    case UpdateOutcome::Latest:
        break;
    }
    return {};
}

bool CUpdateWindowModel::GoToDownload(const std::function<bool()>& exportBackup,
                                      const std::function<bool(std::wstring_view)>& open) const
{
    if (!CanDownload())
        return false;
    // This step comes before the address is opened, so a false answer leaves the person in the
    // window.
    if (!CanShutdownForUpdate([] { return true; }, exportBackup))
        return false;
    return open(Utf8ToWide(m_result.release.downloadAddress));
}
