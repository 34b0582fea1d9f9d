#pragma once

#include "controls/ui/TarnDialogEx.h"

// Offered before the dashboard when the sync method is not cloud sync: ends
// with 1098 (switch to cloud sync), 1092 (limited mode) or Cancel.
class CSwitchToCloudDlg final : public CTarnDialogEx {
public:
    enum { kSwitchId = 1098, kLimitedId = 1092 };

    explicit CSwitchToCloudDlg(wxWindow* parent);
};
