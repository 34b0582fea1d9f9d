/*
 * Renders two off-screen pictures of the icon controls and writes them as PNG. The list picture
 * sets up a real list control in a frame that is never shown, feeds it made-up rows, then calls
 * its row drawing directly on a memory DC, so no paint event is needed. The grid picture needs no
 * window: it draws the images of both icon lists straight into a bitmap.
 */
#include "controls/ui/IconScreens.h"

#include <string>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "controls/ui/IconImageLists.h"
#include "controls/ui/IconListCtrl.h"
#include "platform/PathNames.h"

namespace {

constexpr int kSampleRows = 40;

// Sample records of the kinds the built-in types hold.
class CSampleRows : public IIconListRows {
public:
    std::size_t GetRowCount() const override { return kSampleRows; }
    // Rows repeat the eight samples: row 10 shows sample 10 % 8 = 2. U+00AF parts the lines of a
    // row, and some samples have an empty or absent line so that those cases are drawn too.
    bool GetRow(std::size_t row, std::wstring& text, int& imageId) const override
    {
        static const struct {
            const wchar_t* text;
            int icon;
        } samples[] = {
            {L"Home router\u00AFadmin\u00AFLast changed 3 months ago", 21},
            {L"Travel card\u00AF**** 4821\u00AFExpires 09/29", 3},
            {L"Savings account\u00AF0042 7781 19\u00AFBranch: Harbour Street", 2},
            {L"Office door\u00AF\u00AFCombination", 22},
            {L"Passport\u00AFP1234567\u00AFRenew in 2031", 24},
            {L"Workshop server\u00AFroot\u00AF10.0.0.12", 21},
            {L"Car insurance\u00AFPolicy 88-2219", 34},
            {L"Library membership\u00AF556102", 35},
        };
        const auto& sample = samples[row % std::size(samples)];
        text = sample.text;
        imageId = sample.icon;
        return true;
    }
};

} // namespace

wxBitmap RenderIconListScreen(const CIconImageLists& lists)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "icon-list", wxDefaultPosition, wxSize(420, 400));
    CSampleRows rows;
    auto* list = new CIconListCtrl(frame, wxID_ANY, wxDefaultPosition, frame->GetClientSize());
    list->SetImageList(&lists.GetIconList48());
    list->SetItemFont("Open Sans", 10);
    list->SetLineCount(3);
    list->SetRows(&rows);
    // Must follow SetRows: a row added after check mode is turned on has no mark, and
    // ToggleItemCheck would then return false.
    list->ToggleCheckMode();
    for (const std::size_t row : {3u, 4u, 6u})
        (void)list->ToggleItemCheck(row);
    list->SelectRow(4);
    list->ScrollToRow(2);

    const int width = 420;
    const int height = 400;
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    int y = 0;
    // Starts at the first row scrolled into view and stops at the bitmap's bottom edge; the last
    // row may be cut off.
    for (std::size_t row = list->GetVisibleRowsBegin(); row < rows.GetRowCount() && y < height; ++row) {
        const wxRect rect(0, y, width, list->GetItemHeight());
        list->DrawRow(dc, rect, row, 0, list->IsSelected(row));
        y += rect.height;
    }
    dc.SelectObject(wxNullBitmap);
    // The list does not own `rows`, and Destroy may delete the frame only later, so the pointer is
    // cleared before `rows` goes out of scope.
    list->SetRows(nullptr);
    frame->Destroy();
    return bitmap;
}

wxBitmap RenderIconSetsScreen(const CIconImageLists& lists)
{
    constexpr int kColumns = 22;
    const CResourceImageList* sets[] = {&lists.GetIconList48(), &lists.GetIconList64()};
    const int count = lists.GetBuiltInIconCount();
    // Rounds up, so a part-filled last row still gets its height: 23 icons take (23 + 21) / 22 = 2
    // rows.
    const int rowsPerSet = (count + kColumns - 1) / kColumns;
    int height = 0;
    for (const auto* set : sets)
        height += rowsPerSet * (set->GetSize() + 8) + 16;
    const int width = kColumns * (64 + 8) + 16;

    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    int top = 8;
    for (const auto* set : sets) {
        const int cell = set->GetSize() + 8;
        for (int i = 0; i < count; ++i) {
            // An id without an image leaves its cell blank. Both sets step 72 pixels across, so an
            // icon keeps its column: icon 25 is in column 3, at x = 8 + 3 * 72 = 224.
            if (const CResourceImage* image = set->FindById(i))
                image->Draw(dc, wxRect(8 + (i % kColumns) * (64 + 8), top + (i / kColumns) * cell, cell, cell));
        }
        top += rowsPerSet * cell + 16;
    }
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

bool SaveScreenPng(const wxBitmap& bitmap, const std::filesystem::path& path)
{
    // SaveFile needs the PNG handler to be registered first.
    EnsurePngHandler();
    return bitmap.IsOk() && bitmap.ConvertToImage().SaveFile(wxString(PathToWide(path)), wxBITMAP_TYPE_PNG);
}
