/*
 * Shows the settings pages as rows of an icon list and tells the host which one was clicked. One
 * fixed table drives it: a position in the table is at once the row, the image id and the page
 * number handed to the host. A click goes through OnRowClicked to the host, while SelectPage moves
 * the highlight from outside without calling the host.
 */
#include "security/ui/SettingsListPane.h"

#include <iterator>

#include <wx/sizer.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/IconListCtrl.h"
#include "controls/ui/ResourceImage.h"
#include "security/SettingsHost.h"

namespace {

struct PageRow {
    const wchar_t* text;
    int image;
    int selectedImage;
};

// The order is a contract with SelectPage and ShowSettingsPage: 0 general, 1 sync, 2 account.
// U+00AF stands between a row's title and its description.
constexpr PageRow kPages[] = {
    {L"General Settings\u00AFSet security and other general settings", 376, 377},
    {L"Sync Settings\u00AFSet sync - cloud, local wifi or no sync", 378, 379},
    {L"Account Settings\u00AFView your Tarnwick account details", 374, 375},
};
constexpr int kImageSize = 48;
constexpr double kRowFontPoints = 12;

} // namespace

std::size_t CSettingsListPane::CRows::GetRowCount() const
{
    return std::size(kPages);
}

// Past the last row it returns false and leaves both outputs untouched.
bool CSettingsListPane::CRows::GetRow(std::size_t row, std::wstring& text, int& imageId) const
{
    if (row >= std::size(kPages))
        return false;
    text = kPages[row].text;
    imageId = static_cast<int>(row);
    return true;
}

CSettingsListPane::CSettingsListPane(wxWindow* parent, std::shared_ptr<ISettingsHost> host)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_host(std::move(host)),
      m_images(std::make_unique<CResourceImageList>(kImageSize)),
      m_selectedImages(std::make_unique<CResourceImageList>(kImageSize))
{
    SetBackgroundColour(*wxWHITE);
    // Both lists file a page's picture under the same id, its row number, so the one id from
    // GetRow fits either: row 1 finds 378 in the plain list and 379 in the selected one.
    for (std::size_t i = 0; i < std::size(kPages); ++i) {
        (void)m_images->AddFromResource(kPages[i].image, static_cast<int>(i));
        (void)m_selectedImages->AddFromResource(kPages[i].selectedImage, static_cast<int>(i));
    }
    m_list = new CIconListCtrl(this, kListId);
    m_list->SetItemFont(CAppResources::kFontFace, kRowFontPoints);
    m_list->SetLineCount(2);
    m_list->SetImageList(m_images.get());
    m_list->SetSelectedImageList(m_selectedImages.get());
    m_list->SetRows(&m_rows);
    m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) { OnRowClicked(event.GetSelection()); });

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);
}

// Members are destroyed before the base class deletes its child windows, so without this the list
// would still hold the address of a dead m_rows.
CSettingsListPane::~CSettingsListPane()
{
    // The list draws from the images until it goes.
    m_list->SetRows(nullptr);
}

void CSettingsListPane::SelectPage(int page)
{
    if (page < 0 || page >= static_cast<int>(std::size(kPages)))
        return;
    m_list->SelectRow(static_cast<std::size_t>(page));
    // Remembered here too, so that a later click on this row counts as the current one and does
    // not reach the host.
    m_current = page;
}

void CSettingsListPane::OnRowClicked(int row)
{
    if (row < 0 || row == m_current) {
        // Outside the rows or the current one: the selection stays put.
        if (m_current >= 0)
            m_list->SelectRow(static_cast<std::size_t>(m_current));
        return;
    }
    // Set before the call, so GetCurrentPage already gives the new page while the host is showing
    // it.
    m_current = row;
    m_host->ShowSettingsPage(row);
}
