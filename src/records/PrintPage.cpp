/*
 * Turns records into HTML for printing and sets it into a template from the resources.
 * BuildPrintPage loads and decodes the template, then inserts the result of BuildHtml right after
 * the body tag. BuildHtml writes a heading and a table per record, with helpers that escape stored
 * text before it joins the markup. AppendRow escapes nothing itself, so its label and value must
 * already be HTML.
 */
#include "records/PrintPage.h"

#include <string_view>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "platform/Resources.h"
#include "platform/TextConversion.h"

namespace {

constexpr std::wstring_view kUnfiledTitle = L"Unfiled";
constexpr std::wstring_view kLabelCell = L"<td valign=\"baseline\" nowrap width=\"25%\" style=\"font - weight:bold\">";
constexpr std::wstring_view kValueCell = L"<td width=\"75%\" >";
// wxHTML reads no style sheet: the table carries what the template's rules say.
constexpr std::wstring_view kTable = L"<table border=\"0\" cellpadding=\"5\" cellspacing=\"0\" width=\"100%\">";

// So that a printed value is exactly the stored one.
std::wstring Escape(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    // A single pass over the source, so the ampersands of the entities written here are not
    // escaped a second time.
    for (const wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&#60;";
            break;
        case L'>':
            out += L"&#62;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::wstring Trim(std::wstring_view text)
{
    constexpr std::wstring_view blanks = L" \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    // Text of blanks alone ends here; substr would throw if it were given npos as its start.
    if (first == std::wstring_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return std::wstring(text.substr(first, last - first + 1));
}

// A value prints as stored: the blanks that HTML would fold (leading,
// trailing, or after another blank) stay as non-breaking spaces.
std::wstring EscapeValue(std::wstring_view text)
{
    std::wstring out;
    // Escaping comes first: it adds no blanks, and done later it would escape the ampersands of
    // the non-breaking spaces.
    const std::wstring escaped = Escape(text);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // A single blank between two words stays plain, so a line can still wrap there. Of two
        // blanks in a row each sees the other, so both become non-breaking.
        const bool kept = escaped[i] == L' ' && (i == 0 || i + 1 == escaped.size() || escaped[i - 1] == L' ' ||
                                                  escaped[i + 1] == L' ');
        out += kept ? std::wstring(L"&nbsp;") : std::wstring(1, escaped[i]);
    }
    return out;
}

std::wstring ItemName(const CExBaseItem* item)
{
    // A record without an item and an item with an empty name both get the unfiled title.
    const std::wstring name = item != nullptr ? item->GetName().GetText() : std::wstring();
    return Escape(Trim(name.empty() ? kUnfiledTitle : std::wstring_view(name)));
}

std::wstring FieldLabel(int index, std::wstring label)
{
    if (!label.empty())
        return label;
    if (index == 0)
        return L"Description";
    if (index == CRecord::kDateField)
        return L"Date Modified";
    // The index counts from 0 and the label from 1, so index 4 without a label of its own prints
    // as "Field 5".
    return L"Field " + std::to_wstring(index + 1);
}

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to)
{
    // The search resumes behind the inserted text, so the loop ends even when `to` contains
    // `from`. `from` must not be empty, since an empty text is found at every position.
    for (auto at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Line ends of every kind become breaks; tabs and blanks keep their width.
std::wstring NotesHtml(std::wstring lines)
{
    // The pairs go before the lone returns. Were each \r replaced first, \r\n would become two
    // line ends and print as two breaks.
    ReplaceAll(lines, L"\r\n", L"\n");
    ReplaceAll(lines, L"\n\r", L"\n");
    ReplaceAll(lines, L"\r", L"\n");
    std::wstring out;
    // The text is escaped before the breaks and non-breaking spaces are added, as their own markup
    // must stay as written.
    for (const wchar_t c : Escape(lines)) {
        if (c == L'\n')
            out += L"<br>";
        else if (c == L'\t')
            out += L"&nbsp;&nbsp;&nbsp;&nbsp;";
        else if (c == L' ')
            out += L"&nbsp;";
        else
            out += c;
    }
    return out;
}

void AppendRow(std::wstring& html, std::wstring_view label, std::wstring_view value)
{
    html += L"<tr>";
    html += kLabelCell;
    html += label;
    html += L"</td>";
    html += kValueCell;
    html += value;
    html += L"</td></tr>";
}

} // namespace

std::wstring BuildHtml(const std::vector<const CRecord*>& records, bool onePerPage)
{
    std::wstring html;
    for (std::size_t n = 0; n < records.size(); ++n) {
        // The pointers in `records` must not be null.
        const CRecord& record = *records[n];
        if (n > 0 && onePerPage)
            html += kPageBreakElement;
        html += n == 0 ? L"<p>" : L"<p class=\"breakonpage\">";
        html += ItemName(record.GetCategoryItem());
        html += L"&nbsp;&nbsp;>&nbsp;&nbsp;";
        html += ItemName(record.GetTypeItem());
        html += L"</p>";
        html += kTable;
        for (int i = 0; i < CRecord::kFieldCount; ++i) {
            // Not trimmed: a password's blanks are part of it.
            const std::wstring value = record.GetFieldDisplayText(i, false);
            if (value.empty())
                continue;
            AppendRow(html, Escape(FieldLabel(i, Trim(record.GetFieldLabelBytes(i).GetText()))), EscapeValue(value));
        }
        const std::wstring notes = NotesHtml(record.GetNotes().GetText());
        if (!notes.empty())
            AppendRow(html, L"Notes", notes);
        html += L"</table>";
        // The breaks stand only between records: of three, the first and second are followed by
        // them.
        if (n + 1 < records.size() && !onePerPage)
            html += L"<br><br><br>";
    }
    return html;
}

std::wstring BuildPrintPage(const std::vector<const CRecord*>& records, bool onePerPage)
{
    std::string page = LoadResourceData(onePerPage ? kPrintTemplateOnePerPage : kPrintTemplateSeveral, "HTML");
    if (page.empty())
        return {};
    // Left in place, the mark would be decoded into a character ahead of the page's first tag.
    if (page.starts_with("\xEF\xBB\xBF"))
        page.erase(0, 3);
    std::wstring text = Utf8ToWide(page);
    constexpr std::wstring_view body = L"<body>";
    const auto at = text.find(body);
    // Only this exact lower-case tag without attributes is found. A template lacking it gives the
    // same empty result as a missing one, so callers must take empty as failure.
    if (at == std::wstring::npos)
        return {};
    // Whatever the template already holds in its body follows the records.
    text.insert(at + body.size(), BuildHtml(records, onePerPage));
    return text;
}
