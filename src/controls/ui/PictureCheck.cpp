/*
 * Compares two pictures of equal size and reports how much differs and where. Outside the moving
 * regions each pixel must match within a tolerance per colour channel. Inside them only the
 * majority colour of each row counts, plus the border pixels of a framed region. Both passes add
 * to one Differences, whose count and bounding rectangle SamePicture turns into a message.
 */
#include "controls/ui/PictureCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <wx/image.h>

namespace {

struct Pixels {
    const unsigned char* data;
    int width;
    // Three bytes a pixel, rows without padding: in an image 10 wide, pixel (2, 1) starts at byte
    // 3 * (10 + 2) = 36. The cast comes first so that the product is not computed in int.
    const unsigned char* At(int x, int y) const { return data + 3 * (static_cast<std::size_t>(y) * width + x); }
};

bool Alike(const unsigned char* p, const unsigned char* q)
{
    return std::abs(p[0] - q[0]) <= kRenderTolerance && std::abs(p[1] - q[1]) <= kRenderTolerance &&
           std::abs(p[2] - q[2]) <= kRenderTolerance;
}

std::uint32_t Colour(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// The colour of more than half the pixels of row `y` from `x`, `width` long.
std::optional<std::uint32_t> RowMajority(const Pixels& image, int x, int y, int width)
{
    // Boyer-Moore's vote, then a count of its candidate.
    std::uint32_t candidate = 0;
    int votes = 0;
    // Colours A A B A C give votes 1, 2, 1, 2, 1 and leave A as the candidate. Colours are matched
    // exactly here, without the tolerance.
    for (int i = 0; i < width; ++i) {
        const std::uint32_t colour = Colour(image.At(x + i, y));
        if (votes == 0)
            candidate = colour;
        votes += colour == candidate ? 1 : -1;
    }
    // The vote always leaves some candidate, even without a majority, so it must be counted: A A B
    // B leaves A with 2 of 4, and 2 * 2 <= 4 returns nothing.
    int count = 0;
    for (int i = 0; i < width; ++i)
        count += Colour(image.At(x + i, y)) == candidate ? 1 : 0;
    if (2 * count <= width)
        return std::nullopt;
    return candidate;
}

bool AlikeColours(std::uint32_t a, std::uint32_t b)
{
    const unsigned char p[3] = {static_cast<unsigned char>(a >> 16), static_cast<unsigned char>(a >> 8),
                                static_cast<unsigned char>(a)};
    const unsigned char q[3] = {static_cast<unsigned char>(b >> 16), static_cast<unsigned char>(b >> 8),
                                static_cast<unsigned char>(b)};
    return Alike(p, q);
}

class Differences {
public:
    void Add(const wxRect& rect, long pixels)
    {
        // The first difference sets the rectangle, later ones stretch it: pixels (2, 3) and (5, 3)
        // give x 2 to 5.
        m_where = m_count == 0 ? rect : m_where.Union(rect);
        m_count += pixels;
    }
    long Count() const { return m_count; }
    const wxRect& Where() const { return m_where; }

private:
    long m_count = 0;
    wxRect m_where;
};

// What stays in a moving region: each row's filling colour, and a framed
// region's frame.
void CompareRegion(const Pixels& a, const Pixels& b, const wxRect& rect, bool framed, Differences& found)
{
    for (int y = rect.y; y <= rect.GetBottom(); ++y) {
        const auto first = RowMajority(a, rect.x, y, rect.width);
        const auto second = RowMajority(b, rect.x, y, rect.width);
        // A row without a majority colour in either picture passes. A differing one counts with
        // its full width, as single pixels cannot be told apart here.
        if (first && second && !AlikeColours(*first, *second))
            found.Add(wxRect(rect.x, y, rect.width, 1), rect.width);
    }
    if (!framed)
        return;
    const auto compare = [&](int x, int y) {
        if (!Alike(a.At(x, y), b.At(x, y)))
            found.Add(wxRect(x, y, 1, 1), 1);
    };
    for (int x = rect.x; x <= rect.GetRight(); ++x) {
        compare(x, rect.y);
        // In a region one pixel high the top and bottom edges are the same row, which is compared
        // once.
        if (rect.height > 1)
            compare(x, rect.GetBottom());
    }
    // The corners were compared with the top and bottom edges, so the sides leave them out.
    for (int y = rect.y + 1; y < rect.GetBottom(); ++y) {
        compare(rect.x, y);
        if (rect.width > 1)
            compare(rect.GetRight(), y);
    }
}

} // namespace

// Both images must have the same size, since the loops take their bounds from `a` alone;
// SamePicture checks that first. Without differences `where` comes back empty.
long DifferingPixels(const wxImage& a, const wxImage& b, const std::vector<MovingRegion>& moving, wxRect& where)
{
    const Pixels p{a.GetData(), a.GetWidth()};
    const Pixels q{b.GetData(), b.GetWidth()};
    const wxRect whole(0, 0, a.GetWidth(), a.GetHeight());
    std::vector<MovingRegion> regions;
    // Clipped to the picture, so that CompareRegion never reads outside the pixel data; a region
    // wholly outside is dropped.
    for (const MovingRegion& region : moving)
        if (const wxRect inside = region.rect.Intersect(whole); !inside.IsEmpty())
            regions.push_back({inside, region.framed});
    Differences found;
    const auto rowBytes = static_cast<std::size_t>(a.GetWidth()) * 3;
    for (int y = 0; y < a.GetHeight(); ++y) {
        // Most rows are alike byte for byte.
        if (std::memcmp(p.At(0, y), q.At(0, y), rowBytes) == 0)
            continue;
        for (int x = 0; x < a.GetWidth(); ++x) {
            // Pixels in a moving region are passed over here and left to CompareRegion below.
            if (Alike(p.At(x, y), q.At(x, y)) ||
                std::any_of(regions.begin(), regions.end(),
                            [x, y](const MovingRegion& r) { return r.rect.Contains(x, y); }))
                continue;
            found.Add(wxRect(x, y, 1, 1), 1);
        }
    }
    for (const MovingRegion& region : regions)
        CompareRegion(p, q, region.rect, region.framed, found);
    where = found.Where();
    return found.Count();
}

// `why` is written only when the result is false.
bool SamePicture(const wxImage& fresh, const wxImage& committed, const std::vector<MovingRegion>& moving,
                 std::string& why)
{
    // Must come before DifferingPixels, which relies on equal sizes.
    if (fresh.GetSize() != committed.GetSize()) {
        why = "size " + std::to_string(fresh.GetWidth()) + "x" + std::to_string(fresh.GetHeight()) + " against " +
              std::to_string(committed.GetWidth()) + "x" + std::to_string(committed.GetHeight());
        return false;
    }
    wxRect where;
    if (const long off = DifferingPixels(fresh, committed, moving, where); off > 0) {
        // The ranges include both ends, as GetRight and GetBottom name the last pixel inside: x 2
        // with width 4 reads 2..5.
        why = std::to_string(off) + " pixels differ, within x " + std::to_string(where.x) + ".." +
              std::to_string(where.GetRight()) + ", y " + std::to_string(where.y) + ".." +
              std::to_string(where.GetBottom());
        return false;
    }
    return true;
}
