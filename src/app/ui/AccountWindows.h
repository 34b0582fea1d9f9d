#pragma once

// The activation dialog, and the account check before a switch to cloud sync.
void InstallAccountWindows();
// CheckActivation shows the activation dialog from now on; once activated, a
// cloud sync starts in the main window.
void InstallActivationDialog();

// The screenshots of these windows.
void RegisterAccountScreens();
