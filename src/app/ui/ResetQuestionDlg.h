#pragma once

#include "controls/ui/TarnDialogEx.h"
#include "platform/UIServices.h"

// The reset question: a warning, what the reset does, and buttons that say
// which answer exports first and which erases without a copy. Yes exports
// first, No erases at once, Cancel (the default) does nothing.
class CResetQuestionDlg final : public CTarnDialogEx {
public:
    static constexpr int kExportId = 1301;
    static constexpr int kEraseId = 1302;

    explicit CResetQuestionDlg(wxWindow* parent);
    // What the person chose, once the dialog ended.
    UIAnswer GetAnswer() const;
};
