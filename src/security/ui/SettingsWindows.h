#pragma once

#include <memory>

class CMainFrame;
class ISettingsHost;

// Lets the main frame make the settings list and the three settings pages.
void InstallSettingsWindows();

// What the pages ask of the program's main frame.
std::shared_ptr<ISettingsHost> MakeFrameSettingsHost(CMainFrame& frame);

// The screenshots of the settings pages.
void RegisterSettingsScreens();
