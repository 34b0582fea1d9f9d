#pragma once

#include <cstddef>
#include <string>

// Where an icon list control takes its rows from: the count, then each row
// only when it is drawn, so long lists cost nothing until shown.
class IIconListRows {
public:
    virtual ~IIconListRows() = default;
    virtual std::size_t GetRowCount() const = 0;
    // The row's text (lines joined by kRowLineSeparator) and image id; false
    // when the row cannot be read, and the row is then not drawn.
    virtual bool GetRow(std::size_t row, std::wstring& text, int& imageId) const = 0;
};
