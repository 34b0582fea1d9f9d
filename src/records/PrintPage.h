#pragma once

#include <string>
#include <vector>

class CRecord;

// The resources of the print page: several records a page, one a page.
inline constexpr int kPrintTemplateSeveral = 455;
inline constexpr int kPrintTemplateOnePerPage = 456;
inline constexpr wchar_t kPrintTitle[] = L"Tarnwick Vault";
// wxHTML breaks a printed page only at this element, spelled so.
inline constexpr wchar_t kPageBreakElement[] = L"<div style=\"page-break-before:always\"></div>";

// The page body for `records` in order: per record a heading (category >
// type) and a table of its non-empty fields (masked ones in clear) and
// notes. Every stored character prints as itself: "&", "<", ">" and quotes
// are escaped. One per page starts every record after the first on a new
// page; otherwise three line breaks separate them.
std::wstring BuildHtml(const std::vector<const CRecord*>& records, bool onePerPage);

// The whole page: the template's text (its byte-order mark dropped) with the
// body filled. Empty when the template resource is missing.
std::wstring BuildPrintPage(const std::vector<const CRecord*>& records, bool onePerPage);
