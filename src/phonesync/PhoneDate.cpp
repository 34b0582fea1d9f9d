/*
 * Converts a record's date text between the phone's timestamp form and the desktop's long form.
 * Both directions return a text they cannot read unchanged, so no value is lost.
 */
#include "phonesync/PhoneDate.h"

#include <cctype>

#include "platform/DateParser.h"
#include "platform/DateTimeOffset.h"

namespace {

// "YYYY-MM-DD hh:mm:ss +hhmm" exactly.
bool IsPhoneForm(std::string_view text)
{
    // In the pattern d stands for a digit and s for a plus or minus sign; other characters must
    // match themselves.
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd sdddd";
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char want = pattern[i];
        if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(c))
                        : (want == 's' ? c != '+' && c != '-' : c != want))
            return false;
    }
    return true;
}

CDateTimeOffset DateOnly(const ParsedDate& parsed)
{
    SYSTEMTIME time;
    time.wYear = std::uint16_t(parsed.year);
    time.wMonth = std::uint16_t(parsed.month);
    time.wDay = std::uint16_t(parsed.day);
    CDateTimeOffset value;
    value.SetTime(time);
    return value;
}

} // namespace

std::string PhoneDateToDesktop(std::string_view text, bool anyDateForm)
{
    if (IsPhoneForm(text)) {
        const CDateTimeOffset value(text, CDateTimeOffset::kDateTimeOffset);
        // The form alone would admit 2011-99-99, so the date part must parse as well.
        if (ParseDateText(text.substr(0, 10)))
            return value.FormatLong();
    }
    if (anyDateForm) {
        if (const auto parsed = ParseDateText(text))
            return DateOnly(*parsed).FormatLong();
    }
    return std::string(text);
}

std::string DesktopDateToPhone(std::string_view text)
{
    if (text.empty() || IsPhoneForm(text))
        return std::string(text);
    // The desktop's text is reduced to year, month and day before it is formatted for the phone.
    if (const auto parsed = ParseDateText(text))
        return DateOnly(*parsed).FormatIso();
    return std::string(text);
}
