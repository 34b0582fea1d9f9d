#pragma once

// Installs the window-free services the program starts with: the cloud
// client (also as the core's cloud account), exchange with its import
// password prompt, and phone sync. Until their subsystems are built these
// are the offline stand-ins: nothing is sent, and what is missing says so.
void InstallDefaultServices();
