#pragma once

#include <memory>

#include <wx/panel.h>

#include "controls/IconListRows.h"
#include "security/ui/SettingsViews.h"

class CIconListCtrl;
class CResourceImageList;
class ISettingsHost;

// The middle column of the Settings view: one two-line row per settings
// page. A click on another row shows its page.
class CSettingsListPane final : public wxPanel, public ISettingsListView {
public:
    enum { kListId = 1144 };

    CSettingsListPane(wxWindow* parent, std::shared_ptr<ISettingsHost> host);
    ~CSettingsListPane() override;

    void SelectPage(int page) override;
    int GetCurrentPage() const { return m_current; }
    CIconListCtrl* GetList() const { return m_list; }
    // What a click on the row does (tests call it as the mouse would).
    void OnRowClicked(int row);

private:
    class CRows final : public IIconListRows {
    public:
        std::size_t GetRowCount() const override;
        bool GetRow(std::size_t row, std::wstring& text, int& imageId) const override;
    };

    std::shared_ptr<ISettingsHost> m_host;
    std::unique_ptr<CResourceImageList> m_images;
    std::unique_ptr<CResourceImageList> m_selectedImages;
    CRows m_rows;
    CIconListCtrl* m_list = nullptr;
    int m_current = -1;
};
