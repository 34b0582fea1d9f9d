#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/ExchangeCommands.h"
#include "controls/MainCommands.h"
#include "controls/WorkerRegistry.h"
#include "app/ui/MainFrame.h"
#include "exchange/ui/ExchangeDialogs.h"
#include "exchange/ui/WindowExchange.h"
#include "fixture/FixtureVault.h"
#include "items/RecordList.h"
#include "items/Uid.h"
#include "records/ui/RecordsWindowSetup.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"
#include "support/ui/EventPump.h"
#include "support/ui/UserInput.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Names the file where the person would pick it in the file dialog.
class CNamedFile final : public IFileChooser {
public:
    explicit CNamedFile(fs::path file) : m_file(std::move(file)) {}
    bool ChooseFile(bool open, const std::wstring&, const std::wstring&, fs::path& path, const fs::path&) override
    {
        opened.push_back(open);
        path = m_file;
        return true;
    }
    std::vector<bool> opened;

private:
    fs::path m_file;
};

// Lets each modal dialog open for real and hands it to the next step,
// which runs inside the dialog's own loop as the person would act there.
class CDialogDriver final : public wxModalDialogHook {
public:
    using Step = std::function<void(wxDialog&)>;
    CDialogDriver() { Register(); }
    ~CDialogDriver() override { Unregister(); }
    std::deque<Step> steps;
    int unexpected = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (steps.empty()) {
            ++unexpected;
            return wxID_CANCEL;
        }
        Step step = std::move(steps.front());
        steps.pop_front();
        dialog->CallAfter([dialog, step] {
            if (PumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 10s))
                step(*dialog);
            if (dialog->IsModal())
                dialog->EndModal(wxID_CANCEL); // a step that failed must not leave the test hanging
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

void Type(wxTextCtrl* edit, const char* text)
{
    ASSERT_TRUE(TypeInto(edit, text));
}

void Click(wxWindow* target)
{
    ASSERT_TRUE(ClickMiddle(target));
    SettleDisplay();
}

int LiveRecords()
{
    const auto db = GetCurrentDatabase();
    const auto lock = db->Lock();
    return db->GetRecordList().CountMatching(kNoFilterUid, kNoFilterUid);
}

void Command(CMainFrame& frame, int command)
{
    wxCommandEvent event(wxEVT_MENU, WindowIdOfCommand(command));
    event.SetEventObject(&frame);
    EXPECT_TRUE(frame.ProcessWindowEvent(event));
}

// The round trip a new person tries first: all records out to a protected
// archive and back in, through the dialogs the program shows.
class ExchangeRoundTripTest : public RecordsFrameTest {
protected:
    void SetUp() override
    {
        InstallExchangeWindows();
        CMainFrame::SetFileChooser(chooser);
        RecordsFrameTest::SetUp();
    }
    void TearDown() override
    {
        EXPECT_TRUE(PumpUntil([] { return !GetWorkerRegistry().IsAnyRunning(); }));
        RecordsFrameTest::TearDown();
        CMainFrame::SetFileChooser(nullptr);
        InstallExchange(nullptr);
        InstallImportPasswordPrompt(nullptr);
    }

    CScratchFolder folder;
    std::shared_ptr<CNamedFile> chooser = std::make_shared<CNamedFile>(folder / "x.stwx.zip");
    CScopedRecordingUI ui;
};

} // namespace

TEST_F(ExchangeRoundTripTest, ArchiveExportedFromTheMenuImportsBackWithItsSummary)
{
    CMainFrame* frame = m_frame;
    const int before = LiveRecords();
    ASSERT_GT(before, 0);

    // Export: a weak password is refused in the open dialog, then a good one.
    CDialogDriver driver;
    std::wstring exportCaption;
    bool attachmentsShown = true;
    driver.steps.push_back([&](wxDialog& dialog) {
        auto& exportDlg = dynamic_cast<CGetExportPasswordDlg&>(dialog);
        exportCaption = exportDlg.GetTitle().ToStdWstring();
        attachmentsShown = exportDlg.GetAttachmentsBox()->IsShown();
        Type(exportDlg.GetPasswordEdit(), "aaaa");
        Type(exportDlg.GetConfirmEdit(), "aaaa");
        Click(exportDlg.FindWindow(wxID_OK));
        ASSERT_TRUE(exportDlg.IsShown());
        Type(exportDlg.GetPasswordEdit(), "Harbour 7");
        Type(exportDlg.GetConfirmEdit(), "Harbour 7");
        Click(exportDlg.FindWindow(wxID_OK));
    });
    ui->answers = {UIAnswer::Ok, UIAnswer::Ok, UIAnswer::No}; // the refusal, "completed", no mail
    Command(*frame, cmd::kExportTwx);
    EXPECT_EQ(exportCaption, L"Export STWX");
    EXPECT_FALSE(attachmentsShown);
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{11, 19, 0}));
    EXPECT_EQ(ui->messages.back().args.at(0),
              L"Do you want to email this file to " + std::wstring(kFixtureEmail) + L"?");
    ASSERT_TRUE(fs::is_regular_file(folder / "x.stwx.zip"));

    // Import: a wrong password is refused in the open dialog, the right one
    // opens the archive; the summary counts what was read and added.
    bool overwriteShown = false;
    bool stayedOpen = false;
    long selected = 0;
    std::vector<std::vector<std::wstring>> cells;
    std::wstring summaryCaption, recordsLine;
    std::size_t names = 0;
    driver.steps.push_back([&](wxDialog& dialog) {
        auto& importDlg = dynamic_cast<CGetImportPasswordDlg&>(dialog);
        EXPECT_EQ(importDlg.GetPromptText()->GetLabel(), kStwxImportPrompt);
        overwriteShown = importDlg.GetOverwriteBox()->IsShown();
        Type(importDlg.GetPasswordEdit(), "harbour 7");
        Click(importDlg.FindWindow(wxID_OK));
        stayedOpen = importDlg.IsShown();
        ASSERT_TRUE(stayedOpen);
        long from = 0, to = 0;
        importDlg.GetPasswordEdit()->GetSelection(&from, &to);
        selected = to - from;
        Type(importDlg.GetPasswordEdit(), "Harbour 7");
        Click(importDlg.FindWindow(wxID_OK));
    });
    driver.steps.push_back([&](wxDialog& dialog) {
        auto& summary = dynamic_cast<CConfirmationDlg&>(dialog);
        summaryCaption = summary.GetTitle().ToStdWstring();
        recordsLine = summary.GetRecordsLine()->GetLabel().ToStdWstring();
        names = summary.GetNamesList()->GetCount();
        wxListCtrl* table = summary.GetCountsList();
        for (long row = 0; row < table->GetItemCount(); ++row) {
            cells.emplace_back();
            for (int column = 0; column < table->GetColumnCount(); ++column)
                cells.back().push_back(table->GetItemText(row, column).ToStdWstring());
        }
        Click(summary.GetNoButton());
    });
    Command(*frame, cmd::kImportTwx);
    EXPECT_TRUE(PumpUntil([] { return !GetWorkerRegistry().IsRunning(WorkerKind::Import); }, 60s));
    SettleDisplay();

    EXPECT_TRUE(driver.steps.empty());
    EXPECT_EQ(driver.unexpected, 0);
    EXPECT_EQ(chooser->opened, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{11, 19, 0, 12}));
    EXPECT_TRUE(overwriteShown); // the archive is of this account
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(selected, 9); // the refused text, ready to be typed over
    EXPECT_EQ(summaryCaption, L"Import Summary");
    ASSERT_FALSE(cells.empty());
    const std::wstring count = std::to_wstring(before);
    EXPECT_EQ(cells[0], (std::vector<std::wstring>{L"Records", count, count, L"0"}));
    EXPECT_EQ(recordsLine, count + L" record(s) were imported.");
    EXPECT_EQ(names, std::size_t(before));
    // What the summary says is what the vault now holds: a copy of each.
    EXPECT_EQ(LiveRecords(), 2 * before);
    EXPECT_FALSE(frame->IsBusy());
}
