#pragma once

#include <gtest/gtest.h>

// What a main window with the records view needs in a window test: the
// program's resources and fonts, the icon lists (from the source tree) and
// the fixture's preferences of a new run (no kept search, no filters). Call
// on a fixture vault.
void PrepareRecordsWindows();
// Undoes what PrepareRecordsWindows installed.
void ForgetRecordsWindows();

#include <functional>

class CMainFrame;
class CRecord;
class CRecordDetailsForm;
class CRecordListPane;
// Gives a main window 1024 x 768 at the screen's corner, shows and settles it.
void ShowRecordsFrame(CMainFrame& frame);
CMainFrame* OpenRecordsFrame();
// Selects the first shown record that passes `test`, as a click would, and
// lets the details follow; null when none passes.
CRecord* SelectShownRecord(CRecordListPane& pane, const std::function<bool(const CRecord&)>& test);

// A fixture vault in a shown main window with the records view: its list
// pane and details form; all of it undone after the test.
class RecordsFrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CRecord* Select(const std::function<bool(const CRecord&)>& test) { return SelectShownRecord(*m_pane, test); }

    CMainFrame* m_frame = nullptr;
    CRecordListPane* m_pane = nullptr;
    CRecordDetailsForm* m_form = nullptr;
};
