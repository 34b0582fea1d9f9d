/*
 * Turns the answer to a save question into whether the caller may leave, first running the
 * callback, if any, for it.
 */
#include "app/ItemEditor.h"

#include "platform/UIServices.h"

bool AskToSaveEdits(int messageId, const std::function<bool()>& save, const std::function<void()>& discard)
{
    switch (GetUIServices()->ShowMessage(messageId, UIButtons::YesNoCancel, {})) {
    case UIAnswer::Yes:
    case UIAnswer::Ok:
        return save();
    case UIAnswer::No:
        discard();
        return true;
    case UIAnswer::Cancel:
        break;
    }
    return false;
}
