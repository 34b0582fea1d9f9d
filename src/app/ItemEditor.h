#pragma once

#include <functional>

// An editor of the right column (record details, category, type): a view
// mode and an edit mode. Before another item or view is shown the main
// window asks it whether its edits may be left.
class IItemEditor {
public:
    virtual ~IItemEditor() = default;
    virtual bool IsEditing() const = 0;
    // Asks about unsaved edits when editing (Yes saves, No drops them, Cancel
    // stays); false on Cancel or a failed save.
    virtual bool PromptSaveChanges() = 0;
};

// The question every editor asks: message `messageId` with Yes, No and
// Cancel. Yes runs `save` (its result is the answer), No runs `discard`.
bool AskToSaveEdits(int messageId, const std::function<bool()>& save, const std::function<void()>& discard);
