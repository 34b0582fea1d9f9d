#pragma once

#include <string>
#include <string_view>

#include "platform/SecureMemory.h"

// Texts of the user interface are wide strings (UTF-32 here, UTF-16 where
// wchar_t is 16 bits); 8-bit texts are UTF-8 unless they are in the legacy
// ANSI code page. Invalid input never fails: it becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// The legacy ANSI code page: Windows-1252 unless the program settings name
// another supported one. Characters without a mapping become '?'.
enum class AnsiCodePage { Windows1252 = 1252, Latin1 = 28591, Utf8 = 65001 };

std::string WideToAnsi(std::wstring_view text);
// The 8-bit form of a typed secret (a password), with no copy left behind.
CSecretText WideToAnsiSecret(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text, AnsiCodePage codePage);
std::wstring AnsiToWide(std::string_view text, AnsiCodePage codePage);
// True when every character has its own byte form in the code page, so that no
// two different texts become the same 8-bit text.
bool IsRepresentableInAnsi(std::wstring_view text);
bool IsRepresentableInAnsi(std::wstring_view text, AnsiCodePage codePage);
