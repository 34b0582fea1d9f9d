#pragma once

// Lets the main frame make the records view's windows.
void InstallRecordsWindows();
