#pragma once

// The account panel of the navigation column.
class IAccountPanel {
public:
    virtual ~IAccountPanel() = default;
    // Reads the account e-mail and the sync method again.
    virtual void RefreshAccountInfo() = 0;
};
