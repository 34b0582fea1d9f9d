/*
 * Searches the case-folded text for each opener joined to each tag name and answers false at the
 * first one found.
 */
#include "platform/HtmlTagCheck.h"

#include <string>

#include "platform/CaseFold.h"

namespace {

// Written in folded form, because they are looked up in text that FoldCase has already changed.
constexpr std::wstring_view kTagNames[] = {
    L"applet", L"meta",   L"xml",    L"blink", L"link",     L"div",    L"p",     L"style",   L"script", L"embed",
    L"img",    L"object", L"iframe", L"frame", L"frameset", L"ilayer", L"layer", L"bgsound", L"title",  L"base",
};
constexpr std::wstring_view kOpeners[] = {L"&lt;", L"<"};

} // namespace

bool HasNoHtmlTags(std::wstring_view text)
{
    const std::wstring lower = FoldCase(text);
    for (const auto tag : kTagNames) {
        for (const auto opener : kOpeners) {
            std::wstring pattern(opener);
            pattern += tag;
            if (lower.find(pattern) != std::wstring::npos)
                return false;
        }
    }
    return true;
}
