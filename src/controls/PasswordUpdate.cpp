/*
 * Keeps one program-wide callback in a function-local static, so it exists from its first use on;
 * setting it again replaces the earlier one.
 */
#include "controls/PasswordUpdate.h"

namespace {

std::function<bool()>& Dialog()
{
    static std::function<bool()> showDialog;
    return showDialog;
}

} // namespace

void SetPasswordUpdateDialog(std::function<bool()> showDialog)
{
    Dialog() = std::move(showDialog);
}

bool ShowPasswordUpdateDialog()
{
    const auto& showDialog = Dialog();
    return showDialog ? showDialog() : false;
}
