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

// The rows of a list model that shows a vector (`Shown()`) and builds each
// row's text and icon (`RowText(int)`, `RowIcon(int)`).
template <typename Model> class CModelRows final : public IIconListRows {
public:
    void SetModel(const Model* model) { m_model = model; }
    std::size_t GetRowCount() const override { return m_model != nullptr ? m_model->Shown().size() : 0; }
    bool GetRow(std::size_t row, std::wstring& text, int& imageId) const override
    {
        if (m_model == nullptr || row >= m_model->Shown().size())
            return false;
        text = m_model->RowText(static_cast<int>(row));
        imageId = m_model->RowIcon(static_cast<int>(row));
        return true;
    }

private:
    const Model* m_model = nullptr;
};
