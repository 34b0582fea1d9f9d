#pragma once

#include <wx/frame.h>

#include "app/StartupServices.h"

class wxStaticText;

// A plain main window standing in until the real one is built: the product
// and version as its title, the account e-mail and the number of records,
// and what is to come.
class CStartupFrame final : public wxFrame, public IStartupFrame {
public:
    CStartupFrame();
    ~CStartupFrame() override;

    void ShowAndFocus() override;
    void StartCloudSync(bool full) override;
    void StartWiFiSync() override;
    void ResetIdleTimer() override;

    wxString GetSummaryText() const;

private:
    wxStaticText* m_summary = nullptr;
};

// Makes the stand-in, registered as the main frame.
IStartupFrame* MakeStartupFrame();
