#pragma once

#include <memory>

class CMainFrame;
class ISettingsHost;

// What the pages ask of the program's main frame.
std::shared_ptr<ISettingsHost> MakeFrameSettingsHost(CMainFrame& frame);

// The screenshots of the settings pages.
void RegisterSettingsScreens();
