#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct CloudBackupList;

// The dashboard's texts, without windows.

// "%d out of %d Web Logins".
std::wstring HealthRowText(std::int64_t count, std::int64_t webLogins);
// The share of the web logins, truncated to a whole per cent; 0 without web
// logins.
int HealthPercent(std::int64_t count, std::int64_t webLogins);

inline constexpr wchar_t kCalculatingText[] = L"Calculating...";
inline constexpr wchar_t kGraphLoadingText[] = L"Loading data from server...";
// The graph's message while no statistics were ever received.
inline constexpr int kMsgDashboardOffline = 64;

// The backup block: its heading and one line per backup, each ending in "\n".
struct BackupBlockText {
    std::wstring heading;
    std::wstring lines;
};
BackupBlockText MakeBackupBlockText(const CloudBackupList& list);

// A backup's UTC time stamp as the local date (by the zone's rules on that
// date), written "%B %d, %Y" by the program's locale (LC_TIME); the text
// itself when it is no date.
std::wstring FormatBackupDate(std::string_view timestamp);
