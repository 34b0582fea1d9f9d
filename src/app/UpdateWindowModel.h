#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/UpdateCheck.h"

inline constexpr std::wstring_view kUpdateWindowCaption = L"Check For Update";
inline constexpr std::wstring_view kLatestVersionText = L"You have the latest version";
inline constexpr std::wstring_view kUpdateFailedText = L"The check for updates failed.";
inline constexpr std::wstring_view kPackageManagerText =
    L"Tarnwick Vault does not download or install updates itself: install the new version with your system's "
    L"package manager, or from the download page.";
inline constexpr std::wstring_view kDownloadButtonText = L"Go to Download";

// What the update window shows for a check's result, and what its download
// button does. The release notes are plain text.
class CUpdateWindowModel {
public:
    explicit CUpdateWindowModel(UpdateCheckResult result, std::string currentVersion = ProgramVersion());

    std::wstring Heading() const;
    // The notes of a newer release, the reason of a failure, else empty.
    std::wstring Body() const;
    bool CanDownload() const { return m_result.outcome == UpdateOutcome::Newer; }
    const UpdateCheckResult& Result() const { return m_result; }

    // Before the person leaves for the download, the backup question and its
    // export; a refused or failed export stays here. Then the address opens
    // by the rules of links from records. True when it was opened.
    bool GoToDownload(const std::function<bool()>& exportBackup,
                      const std::function<bool(std::wstring_view)>& open) const;

private:
    UpdateCheckResult m_result;
    std::string m_currentVersion;
};
