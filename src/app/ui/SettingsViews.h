#pragma once

#include <memory>

#include "app/MainViews.h"

class CMainFrame;
class wxWindow;

// The settings list in the middle column.
class ISettingsListView {
public:
    virtual ~ISettingsListView() = default;
    // Selects the page's row (0 general, 1 sync, 2 account).
    virtual void SelectPage(int page) = 0;
};

// The settings windows live above this library; the program installs their
// maker. Without one the frame shows placeholders.
class ISettingsViews {
public:
    virtual ~ISettingsViews() = default;
    // The settings list (an ISettingsListView) or one of the three pages;
    // null for another kind.
    virtual wxWindow* CreateSettingsPane(PaneKind kind, wxWindow* parent, CMainFrame& frame) = 0;
};

void InstallSettingsViews(std::shared_ptr<ISettingsViews> views);
std::shared_ptr<ISettingsViews> GetSettingsViews();
