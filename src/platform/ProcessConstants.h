#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// Values shared by the whole process, fixed from start to exit.

// The cloud service's base address. It is a program setting
// (ProgramSettings::webClientUrl), so this reads the current setting.
class CWebClientUrl {
public:
    std::wstring Get() const;
    operator std::wstring() const { return Get(); }
};
inline const CWebClientUrl g_strWebClientUrl;

// Endpoints of the cloud service lie under this path of the base address.
inline constexpr std::wstring_view g_strSyncPath = L"sync/";

// The address of a cloud endpoint: base address, sync path, file name
// ("login.php").
std::wstring MakeCloudEndpointUrl(std::wstring_view fileName);

inline constexpr std::string_view g_strBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline constexpr std::wstring_view g_strUnfiledCategoryName = L"Unfiled";
inline constexpr std::wstring_view g_strCustomTypeName = L"Custom";

// A path that is empty at start and filled once; concurrent first users agree
// on one value and never see it half written.
class COnceFilledPath {
public:
    std::filesystem::path Get() const;
    // The stored path; when there is none yet, `compute` runs under the lock
    // and its result, when not empty, is stored for good.
    std::filesystem::path GetOrFill(const std::function<std::filesystem::path()>& compute);

private:
    mutable std::mutex m_mutex;
    std::filesystem::path m_path;
};

// The log file's full path, filled by the first log entry.
inline COnceFilledPath g_strLogPath;
