#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The rows of an icon list box: per row the owner's object (not owned), a
// text of at most kMaxRowText characters and an image position (-1: none).
class CIconRowRecords {
public:
    static constexpr std::size_t kMaxRowText = 255;

    struct Row {
        void* object = nullptr;
        std::wstring text;
        int imagePosition = -1;
    };

    // Returns the new row's index.
    std::size_t Add(std::wstring_view text, int imagePosition);
    // Each ignores an index outside the rows.
    void SetText(std::size_t index, std::wstring_view text);
    void SetObject(std::size_t index, void* object);
    // Null outside the rows.
    void* GetObject(std::size_t index) const;
    const Row* Get(std::size_t index) const;
    void Clear() { m_rows.clear(); }
    std::size_t GetCount() const { return m_rows.size(); }

private:
    std::vector<Row> m_rows;
};
