// Date texts come from peers, imports and records: every reader must take
// any bytes without harm, and what the lenient parser accepts must be a
// real date that reads back the same from the texts we write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/DateParser.h"
#include "platform/DateTimeOffset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const int form : {CDateTimeOffset::kLongDate, CDateTimeOffset::kDateTimeOffset,
                           CDateTimeOffset::kMonthDayYear}) {
        const CDateTimeOffset value(text, form);
        (void)value.FormatIso();
        (void)value.FormatLong();
    }
    const auto parsed = ParseDateText(text);
    if (parsed) {
        const CDateTimeOffset value = ToDateTimeOffset(*parsed);
        const auto again = ParseDateText(value.FormatIso());
        if (!again || again->year != parsed->year || again->month != parsed->month || again->day != parsed->day ||
            again->hour != parsed->hour || again->minute != parsed->minute || again->second != parsed->second)
            std::abort();
        (void)ParsedDateUtcSeconds(*parsed);
    }
    return 0;
}
