#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The cached reply of the dashboard request (key57), as the dashboard shows
// it: {"c": categories, "t": types, "r": records, "h": {"2014-07": n, ...}},
// each number a text or a JSON number, the months newest first.
enum class DashboardStatsState {
    Empty,      // nothing cached yet
    Unreadable, // not JSON, a member missing, or a value that is no number
    Read,
};

struct DashboardStats {
    DashboardStatsState state = DashboardStatsState::Empty;
    // Oldest month first: "Jan" to "Dec" ("" for a month number out of range).
    std::vector<std::string> labels;
    std::vector<int> values;
    std::int64_t categories = 0;
    std::int64_t types = 0;
    std::int64_t records = 0;
};

// A reply is a few hundred bytes; anything longer, or nested deeper than a
// reply is, is refused before it is parsed.
inline constexpr std::size_t kMaxDashboardReply = 64 * 1024;
inline constexpr int kMaxDashboardNesting = 8;

// `reply` is the cached text in 8-bit form (the bytes the service sent).
// Never throws.
DashboardStats ParseDashboardStats(std::string_view reply);
