#pragma once

// Lets the main frame make the records view's windows and the dashboard.
void InstallRecordsWindows();
