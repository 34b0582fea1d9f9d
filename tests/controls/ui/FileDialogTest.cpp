#include <gtest/gtest.h>

#include <wx/filedlg.h>

#include "controls/ui/FileDialog.h"
#include "support/ui/ModalRecorder.h"

namespace {

// The native chooser only reports a path once a person picked one, so this
// checks what the dialog is opened with and that no choice is no success.
TEST(FileDialogTest, NothingChosenLeavesThePathAsItWas)
{
    CModalRecorder person;
    person.answers.push_back({wxID_OK, {}});
    person.answers.push_back({wxID_CANCEL, {}});

    std::filesystem::path path = "/tmp/export/records.csv";
    EXPECT_FALSE(ShowFileDialog(false, nullptr, L"Export", L"CSV (*.csv)|*.csv||", path, "/tmp/export"));
    EXPECT_FALSE(ShowFileDialog(true, nullptr, L"Import", L"", path, {}));
    EXPECT_EQ(path, std::filesystem::path("/tmp/export/records.csv"));

    ASSERT_EQ(person.shown.size(), 2u);
    EXPECT_EQ(person.shown[0].kind, L"file");
    EXPECT_EQ(person.shown[0].caption, L"Export");
    EXPECT_EQ(person.shown[1].caption, L"Import");
}

} // namespace
