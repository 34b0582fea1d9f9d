#pragma once

#include <functional>
#include <string_view>

// Where the preferences and application folders report a failure that they
// cannot return to their caller (a setter has no result). Goes to standard
// error until the program's log is put in its place. Never pass a secret.
void ReportFailure(std::string_view text);

// Replaces the destination; an empty function restores standard error.
using FailureSink = std::function<void(std::string_view text)>;
void SetFailureSink(FailureSink sink);
