#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloudsync/Sharing.h"
#include "platform/UIServices.h"

class CRecord;
class CTypeItem;
class wxWindow;

// Which records the share dialog's choice names.
enum class ShareScope { All, CurrentView, Selected };

// What the share dialog gives after OK.
struct ShareDialogResult {
    std::wstring email;
    std::wstring password; // the caller wipes it after use
    bool sendPasswordInEmail = false;
    ShareScope scope = ShareScope::Selected;
};

// The windows and operations of cloud sync, backups and sharing that the
// main frame creates or calls. The code that builds the frame hands it the
// implementation; tests hand it fakes.
class ICloudSyncViews {
public:
    virtual ~ICloudSyncViews() = default;

    // The cloud backups view of the middle column, a child of `parent`.
    virtual wxWindow* CreateBackupView(wxWindow* parent) = 0;
    // Reloads the backup list from the service on a worker; `notify`, when
    // not 0, is the registered window told when it is done.
    virtual void StartBackupListRefresh(UIWindowId notify) = 0;
    // The share dialog; with `single` the choice of records is hidden and
    // "selected" is taken. Nothing when cancelled.
    virtual std::optional<ShareDialogResult> ShowShareDialog(bool single, wxWindow* parent) = 0;
    // The JSON text of a share request: one group of records per type, in
    // the same order. E-mail and password are 8-bit texts.
    virtual std::string BuildShareRequest(std::string_view email, std::string_view password, bool sendPassword,
                                          const std::vector<std::vector<const CRecord*>>& groups,
                                          const std::vector<const CTypeItem*>& types) = 0;
    // False when the reply holds no share.
    virtual bool ParseReceivedShares(const std::string& reply, std::vector<ReceivedShare>& shares) = 0;
    // Tells that records were shared with the person; true when they want
    // to see them.
    virtual bool ShowSharedRecordsAlert(wxWindow* parent) = 0;
    // The received-shares dialog; true when records were saved into the vault.
    virtual bool ShowReceivedShares(wxWindow* parent, const std::vector<ReceivedShare>& shares) = 0;
    // Sends the custom icons waiting for upload.
    virtual int UploadCustomIcons() = 0;
};
