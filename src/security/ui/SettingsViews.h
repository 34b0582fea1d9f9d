#pragma once

// The settings list in the middle column.
class ISettingsListView {
public:
    virtual ~ISettingsListView() = default;
    // Selects the page's row (0 general, 1 sync, 2 account).
    virtual void SelectPage(int page) = 0;
};
