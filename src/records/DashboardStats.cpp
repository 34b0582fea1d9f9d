/*
 * Checks and parses the cached statistics reply into labels, values and three counts. Size and
 * nesting are tested before the JSON parser sees the text, then the members are looked up, and
 * each number goes through one range-checked reader. The result is all or nothing: a single bad
 * number makes the whole reply Unreadable, with no partly filled fields handed out.
 */
#include "records/DashboardStats.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "session/JsonNesting.h"
#include "utility/AppUtility.h"

namespace {

using Json = nlohmann::ordered_json;

// A whole number given as a JSON integer or as its decimal text (an optional
// "-", then digits only), within [low, high].
std::optional<std::int64_t> ReadNumber(const Json& value, std::int64_t low, std::int64_t high)
{
    std::int64_t number = 0;
    // The library's is_number_integer also holds for unsigned numbers, so these are excluded here
    // and get their own branch.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        number = value.get<std::int64_t>();
    } else if (value.is_number_unsigned()) {
        const auto unsignedNumber = value.get<std::uint64_t>();
        // Compared before the cast, because a value above the signed range would turn negative:
        // 18446744073709551615 would become -1 and could pass the check below. `high` must not be
        // negative for this to work.
        if (unsignedNumber > static_cast<std::uint64_t>(high))
            return std::nullopt;
        number = static_cast<std::int64_t>(unsignedNumber);
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        const char* first = text.data();
        const char* last = text.data() + text.size();
        // from_chars takes a "-" but no "+" and no blanks, as wanted here.
        const auto [end, error] = std::from_chars(first, last, number);
        // The whole text must be used up: "12a" stops at the "a" and is refused, although 12 was
        // read.
        if (text.empty() || error != std::errc() || end != last)
            return std::nullopt;
    } else {
        // Fractions, booleans, null and nested values end here; even 3.0 is refused, being a
        // floating-point number in JSON.
        return std::nullopt;
    }
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

// The month of a member name such as "2014-07": the part after the first
// "-" (the whole name without one).
std::string MonthLabel(const std::string& name)
{
    // For "2014-07" the dash is at 4, the part is "07" and the month 7. Only the first dash
    // counts, so "2014-07-01" leaves "07-01", which is not wholly a number and gives month 0.
    const std::size_t dash = name.find('-');
    const std::string_view part =
        dash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dash + 1);
    int month = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), month);
    if (error != std::errc() || end != part.data() + part.size())
        month = 0;
    return CAppUtility::GetInstance().GetMonthAbbrev(month);
}

// Starts from a fresh object, so counts or months already read do not leak into a failed result.
DashboardStats Unreadable()
{
    DashboardStats stats;
    stats.state = DashboardStatsState::Unreadable;
    return stats;
}

} // namespace

DashboardStats ParseDashboardStats(std::string_view reply)
{
    if (reply.empty())
        return {};
    if (reply.size() > kMaxDashboardReply || !JsonNestingWithin(reply, kMaxDashboardNesting))
        return Unreadable();
    try {
        // With `false` a syntax error throws nothing but gives a discarded value, which fails the
        // object test below. The ordered JSON type keeps members in the order of the text; a
        // sorting one would break the reversal of the months.
        const Json root = Json::parse(reply, nullptr, false);
        if (!root.is_object())
            return Unreadable();
        const auto member = [&root](const char* name) -> const Json* {
            const auto found = root.find(name);
            return found == root.end() ? nullptr : &*found;
        };
        const Json* history = member("h");
        const Json* categories = member("c");
        const Json* types = member("t");
        const Json* records = member("r");
        if (history == nullptr || !history->is_object() || categories == nullptr || types == nullptr ||
            records == nullptr)
            return Unreadable();

        DashboardStats stats;
        const auto c = ReadNumber(*categories, INT64_MIN, INT64_MAX);
        const auto t = ReadNumber(*types, INT64_MIN, INT64_MAX);
        const auto r = ReadNumber(*records, INT64_MIN, INT64_MAX);
        if (!c || !t || !r)
            return Unreadable();
        stats.categories = *c;
        stats.types = *t;
        stats.records = *r;
        // The reply lists the newest month first; the graph wants the oldest.
        for (const auto& month : history->items()) {
            // Limited to the range of int, because the graph values are stored as int below.
            const auto value = ReadNumber(month.value(), INT_MIN, INT_MAX);
            if (!value)
                return Unreadable();
            stats.labels.push_back(MonthLabel(month.key()));
            stats.values.push_back(static_cast<int>(*value));
        }
        // Both lists are reversed together so that each label keeps its value: "2014-07": 5,
        // "2014-06": 3 becomes Jun, Jul with 3, 5.
        std::reverse(stats.labels.begin(), stats.labels.end());
        std::reverse(stats.values.begin(), stats.values.end());
        stats.state = DashboardStatsState::Read;
        return stats;
    } catch (const std::exception&) {
        // Keeps the promise not to throw, for instance when memory runs out while the lists grow.
        return Unreadable();
    }
}
