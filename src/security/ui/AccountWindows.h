#pragma once

// Lets the main frame make the account panel and the settings pages, and
// show the about, activation and switch-to-cloud dialogs.
void InstallAccountWindows();

// The screenshots of these windows.
void RegisterAccountScreens();
