#pragma once

// What a main window with the records view needs in a window test: the
// program's resources and fonts, the icon lists (from the source tree), the
// records view's windows, and the fixture's preferences of a new run (no
// kept search, no filters). Call on a fixture vault.
void PrepareRecordsWindows();
// Undoes what PrepareRecordsWindows installed.
void ForgetRecordsWindows();

class CMainFrame;
// Gives a main window 1024 x 768 at the screen's corner, shows and settles it.
void ShowRecordsFrame(CMainFrame& frame);
CMainFrame* OpenRecordsFrame();
