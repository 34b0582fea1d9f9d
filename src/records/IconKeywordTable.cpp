/*
 * Parses comma-separated text into rows of trimmed cells and searches them for an icon id that
 * fits a description. The first cell of a row is the id and the rest are keywords. Loading
 * replaces all rows; FindIconId then reads them without changing anything.
 */
#include "records/IconKeywordTable.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "platform/CaseFold.h"
#include "platform/Resources.h"

namespace {

std::wstring Trimmed(const std::wstring& cell)
{
    const auto isSpace = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    const auto first = std::find_if_not(cell.begin(), cell.end(), isSpace);
    // For a cell of blanks alone, first is the end and last the beginning, so the test below
    // yields an empty string.
    const auto last = std::find_if_not(cell.rbegin(), cell.rend(), isSpace).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}

} // namespace

void CIconKeywordTable::LoadCsv(std::string_view text)
{
    m_rows.clear();
    std::wstring cell;
    std::vector<std::wstring> row;
    bool inQuotes = false;
    bool rowEnded = false;
    const auto endRow = [&] {
        row.push_back(Trimmed(cell));
        m_rows.push_back(std::move(row));
        cell.clear();
        row.clear();
    };
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\r' || c == '\n') {
            if (inQuotes) {
                // rowEnded makes "\r\n" end one row: the "\r" ends it and the "\n" finds the flag
                // set.
                cell += static_cast<wchar_t>(c);
            } else if (!rowEnded) {
                endRow();
                rowEnded = true;
            }
        } else if (c == '"') {
            rowEnded = false;
            inQuotes = !inQuotes;
        } else if (c == ',') {
            rowEnded = false;
            if (inQuotes) {
                cell += L',';
            } else {
                row.push_back(Trimmed(cell));
                cell.clear();
            }
        } else {
            rowEnded = false;
            // Each byte becomes one character of the same value; no multi-byte encoding is
            // decoded.
            cell += static_cast<wchar_t>(c);
        }
    }
    if (!cell.empty() || !row.empty())
        endRow();
}

void CIconKeywordTable::LoadFromResource()
{
    std::string text = LoadResourceData(kIconKeywordResourceId, "CSV");
    std::erase(text, '"');
    LoadCsv(text);
}

int CIconKeywordTable::FindIconId(std::wstring_view text) const
{
    // Only the text is folded, so a keyword with capitals in the table would not match.
    const std::wstring lower = FoldCase(text);
    int result = -1;
    for (const auto& row : m_rows) {
        for (size_t i = 1; i < row.size(); ++i) {
            // An empty keyword would match every text.
            if (!row[i].empty() && lower.find(row[i]) != std::wstring::npos) {
                result = static_cast<int>(std::wcstol(row[0].c_str(), nullptr, 10));
                // This leaves the keyword loop only; later rows are still tried and can replace
                // the result.
                break;
            }
        }
    }
    return result;
}
