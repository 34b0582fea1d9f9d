#pragma once

#include <string>
#include <string_view>

// Case folding that is the same in every locale: comparisons that ignore
// case (the hint rule, searches, e-mail addresses) must not change with the
// process locale, which the toolkit sets from the environment. A fixed table
// of Unicode simple case folding for Latin-1, Latin Extended-A and the basic
// Greek and Cyrillic letters (every letter of the 8-bit code pages);
// other characters are kept as they are.
wchar_t FoldCase(wchar_t c);
std::wstring FoldCase(std::wstring_view text);

// A to Z only, for texts whose other characters must stay as they are
// (what a record's search folds).
wchar_t FoldAsciiCase(wchar_t c);
std::wstring FoldAsciiCase(std::wstring_view text);
