#pragma once

#include <string_view>

// False when the text holds the opening of a tag that could run or load
// something where the text is shown as HTML: "<" or "&lt;" followed directly
// by one of the listed tag names, in any letter case. The editors refuse such
// texts. A plain substring test: "<p" also matches "<pre" and "<param".
bool HasNoHtmlTags(std::wstring_view text);
