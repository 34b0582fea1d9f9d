#pragma once

#include <memory>

class CMainFrame;
class wxWindow;

// The account panel of the navigation column.
class IAccountPanel {
public:
    virtual ~IAccountPanel() = default;
    // Reads the account e-mail and the sync method again.
    virtual void RefreshAccountInfo() = 0;
};

// The account windows live above this library (with the unlock and settings
// windows); the program installs their maker. Without one the navigation
// column shows a placeholder and the dialogs are not shown.
class IAccountViews {
public:
    virtual ~IAccountViews() = default;
    // A child of `parent` that also implements IAccountPanel.
    virtual wxWindow* CreateAccountPanel(wxWindow* parent, CMainFrame& frame) = 0;
    virtual void ShowAbout(wxWindow* parent) = 0;
    // 1098 switch to cloud sync, 1092 limited mode, anything else closed.
    virtual int ShowSwitchToCloud(wxWindow* parent) = 0;
};

void InstallAccountViews(std::shared_ptr<IAccountViews> views);
std::shared_ptr<IAccountViews> GetAccountViews();
