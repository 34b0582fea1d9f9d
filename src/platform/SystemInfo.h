#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// What the machine says about itself: the operating system's name (from
// os-release) and version (the kernel's), and the short host name.

// The variables of an os-release text: KEY=value lines, values optionally in
// double or single quotes, with the shell escapes \" \\ \$ \` inside double
// quotes. Comments, blank and malformed lines are skipped.
std::map<std::string, std::string> ParseOsRelease(std::string_view text);
// PRETTY_NAME, else NAME and VERSION_ID joined by a blank, else empty.
std::string OsNameFromRelease(const std::map<std::string, std::string>& release);
// The name from /etc/os-release or else /usr/lib/os-release; empty when
// neither can be read.
std::string ReadOsName();

// "major.minor" from a kernel release such as "6.1.0-18-amd64"; nothing
// when it does not start with two numbers.
std::optional<std::string> KernelMajorMinor(std::string_view release);
// The running kernel's "major.minor"; "0.0" when it cannot be read.
std::string ReadKernelVersion();

// The host name up to its first dot; empty when it cannot be read.
std::string ReadShortHostName();
