#pragma once

#include <gtest/gtest.h>

#include <wx/dialog.h>

#include "support/RecordingUIServices.h"
#include "support/ui/EventPump.h"
#include "support/ui/UserInput.h"

// Shows a dialog without a modal loop, so that it can be typed into and its
// buttons clicked for real; the dialog is destroyed after the test.
class CShownDialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (dialog != nullptr)
            dialog->Destroy();
        PumpPending();
    }

    void Open(wxDialog* opened)
    {
        dialog = opened;
        ASSERT_TRUE(ShowAtCorner(dialog));
    }

    CScopedRecordingUI ui;
    wxDialog* dialog = nullptr;
};
