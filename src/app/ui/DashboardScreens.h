#pragma once

#include "records/ui/DashboardView.h"

class CDashboard;
class CMainFrame;

// The dashboard in a main window as the Dashboard entry shows it: in the
// middle column across the content, the right column hidden, navigation
// mode 1. For the screens tool and the window tests, until the frame's view
// switching does it.
CDashboard* PlaceDashboard(CMainFrame& frame, DashboardLinks links = {});

// Runs the window thread until the dashboard's workers have delivered: the
// statistics, then the password review (or until `guard` passes).
void SettleDashboard(CDashboard& dashboard);

// "dashboard" (with the fixture's cached statistics and backups), its
// "dashboard-loading" state and "dashboard-local" (without cloud).
void RegisterDashboardScreens();
