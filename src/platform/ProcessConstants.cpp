/*
 * Builds cloud addresses from the current settings and guards a path that is filled on first use.
 */
#include "platform/ProcessConstants.h"

#include "platform/ProgramSettings.h"

std::wstring CWebClientUrl::Get() const
{
    return GetProgramSettings()->webClientUrl;
}

std::wstring MakeCloudEndpointUrl(std::wstring_view fileName)
{
    // No slash is added, so the base address must end with one.
    std::wstring url = g_strWebClientUrl.Get();
    url += g_strSyncPath;
    url += fileName;
    return url;
}

std::filesystem::path COnceFilledPath::Get() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

std::filesystem::path COnceFilledPath::GetOrFill(const std::function<std::filesystem::path()>& compute)
{
    std::lock_guard lock(m_mutex);
    // An empty result is not kept, so the next call computes again.
    if (m_path.empty())
        m_path = compute();
    return m_path;
}
