#pragma once

#include "platform/DateTime.h"

// A date and time as an automation date value: days since 1899-12-30 00:00
// with the time of day as the fraction. Before that day the fraction still
// counts forward from midnight, so -1.25 is 1899-12-29 06:00. Valid from
// 100-01-01 to 9999-12-31; anything else is no valid date.
struct OleDate {
    double value = 0.0;
    bool valid = true;

    static OleDate Invalid() { return OleDate{0.0, false}; }
};

// The calendar fields, rounded to the second (milliseconds 0). False for a
// value that is no valid date.
[[nodiscard]] bool OleDateToSystemTime(const OleDate& date, SYSTEMTIME& time);
// Invalid when a field is out of range or the date outside the valid years.
OleDate OleDateFromSystemTime(const SYSTEMTIME& time);
