#pragma once

#include "cloudsync/ShareDialogModels.h"

class wxWindow;

// The received-shares dialog's requests in the program: the share password
// dialog, the cloud client and the current vault.
class CProgramShareActions final : public ISharedSummaryActions {
public:
    // The owner of the password dialog.
    void SetDialogParent(wxWindow* parent) { m_parent = parent; }

    std::optional<std::wstring> AskSharePassword() override;
    ShareImportResult ImportShare(std::int32_t referenceId, std::wstring_view password) override;
    bool DeleteShare(std::int32_t referenceId) override;

private:
    wxWindow* m_parent = nullptr;
};
