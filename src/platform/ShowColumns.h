#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The record list's column settings as the previous generation stored them
// with each record type: a count and 15 entries. Only their stored form
// matters now: 96 bytes, little-endian, read and written unchanged.
struct ShowColumnEntry {
    std::int16_t columnId = 0;
    std::int16_t width = 0;
    std::uint8_t visible = 0;
    std::uint8_t flag = 0;

    friend bool operator==(const ShowColumnEntry&, const ShowColumnEntry&) = default;
};

class CShowColumns {
public:
    static constexpr int kMaxColumns = 15;
    static constexpr std::size_t kImageSize = 96;
    static constexpr std::int16_t kMinWidth = 24;
    using Image = std::array<std::uint8_t, kImageSize>;

    // Count 0, every entry zero.
    CShowColumns() = default;
    // Copies `count` entries of the table (at most 15, at most the table's
    // size); the entries after them stay zero.
    CShowColumns(int count, std::span<const ShowColumnEntry> table);

    // The 15 columns a new record type had.
    static CShowColumns Default();

    std::int32_t GetCount() const { return m_count; }
    // Entry 0 to 14; entries past the count are kept as they were read.
    const ShowColumnEntry& GetEntry(int index) const { return m_entries.at(static_cast<std::size_t>(index)); }
    // Widths below 24 become 24.
    void SetWidth(int index, int width);

    // The stored form: count, 15 entries of 6 bytes, 2 reserved bytes.
    Image ToImage() const;
    static CShowColumns FromImage(const Image& image);

    friend bool operator==(const CShowColumns&, const CShowColumns&) = default;

private:
    std::int32_t m_count = 0;
    std::array<ShowColumnEntry, kMaxColumns> m_entries{};
    std::array<std::uint8_t, 2> m_reserved{}; // kept so that an image reads back unchanged
};
