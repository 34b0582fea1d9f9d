#pragma once

#include <string>
#include <string_view>
#include <vector>

// Resource "CSV" 384: icon ids and the lower-case keywords that suggest them.
inline constexpr int kIconKeywordResourceId = 384;

// Suggests a record icon from a description. Each row is an icon id in
// decimal followed by its keywords; filled once, then only read.
class CIconKeywordTable {
public:
    // Replaces the rows with those of the comma-separated text. Line ends
    // inside double quotes belong to the cell; runs of line ends and blank
    // lines end one row only; the last line needs no line end.
    void LoadCsv(std::string_view text);
    // Loads resource 384 with its double quotes removed, so the commas of a
    // quoted field separate keywords. An absent resource leaves it empty.
    void LoadFromResource();

    // The icon of the last row (in table order) one of whose keywords occurs
    // anywhere in the lower-cased text; -1 when none does.
    int FindIconId(std::wstring_view text) const;

    const std::vector<std::vector<std::wstring>>& Rows() const { return m_rows; }

private:
    std::vector<std::vector<std::wstring>> m_rows;
};
