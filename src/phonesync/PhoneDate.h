#pragma once

#include <string>
#include <string_view>

// The date value of a record: the phones keep "2011-03-06 00:00:00 +0000",
// the desktop "March 06, 2011". An empty text stays empty and a text that is
// not such a date stays as it was, both ways.

// `anyDateForm`: also dates with English month names and the other forms a
// person may type (the iPhone app's texts); without it only the phone form.
std::string PhoneDateToDesktop(std::string_view text, bool anyDateForm);
std::string DesktopDateToPhone(std::string_view text);
