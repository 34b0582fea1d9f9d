#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"
#include "SearchReference.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "app/DefaultServices.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Edits.h"
#include "controls/ui/IconImageLists.h"
#include "app/ui/MainFrame.h"
#include "controls/ui/WindowServices.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "platform/Resources.h"
#include "records/RecordListModel.h"
#include "records/ui/RecordListCtrl.h"
#include "records/ui/RecordListPane.h"
#include "app/ui/AccountWindows.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

// A keystroke in the search box of the whole main window, as a person types
// it: a real key event from the X server (XTest), the search, the list's
// refresh, timed to the end of the list's paint. Beside it the same keys in a
// lean window: a plain edit whose every change runs a lean search and paints
// a page of first lines. Typing "k", "ke", then erasing back to empty, on
// vaults of 10,000 and 100,000 generated records where "k" matches some of
// the records, not all. Each key is its own figure (the second argument): the
// first key searches every record, the second narrows, the erasures widen.
// Needs a display (xvfb-run), and nothing else using its keyboard focus. Each
// figure is the time from the key reaching the X server to the end of the
// paint; "worst_ms" is the slowest of its run.
namespace {

namespace fs = std::filesystem;

constexpr int kFrameWidth = 1024;
constexpr int kFrameHeight = 768;
// The keys of one round and the search text after each. "k" is a letter the
// generated words of three records in four lack.
constexpr int kKeys[] = {'k', 'e', WXK_BACK, WXK_BACK};
constexpr const wchar_t* kTextAfter[] = {L"k", L"ke", L"k", L""};
constexpr const char* kKeyLabel[] = {"k: search all", "ke: narrow", "k: widen", "empty: all again"};

class CBenchApp final : public wxApp {
public:
    bool OnInit() override { return true; }
};

void Pump()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// Runs events until `done` holds; aborts after a minute, which only a broken
// set-up (no focus, no display) takes.
void PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        Require(std::chrono::steady_clock::now() < deadline);
        Pump();
        if (!done())
            wxMicroSleep(200);
    }
}

void StartWx()
{
    static const bool started = [] {
        static char name[] = "bench_mainwindow";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        setenv("GDK_GL", "disable", 0);
        setenv("NO_AT_BRIDGE", "1", 0);
        wxApp::SetInstance(new CBenchApp);
        Require(wxEntryStart(argc, argv) && wxTheApp->CallOnInit());
        // The program runs inside its event loop; so does the benchmark.
        static wxGUIEventLoop loop;
        static wxEventLoopActivator active(&loop);
        InstallDefaultServices();
        InstallResources(GetProgramResources());
        InstallWindowServices();
        InstallAccountWindows();
        CAppResources::Get().Initialise();
        (void)CAppResources::Get().CreateAppFonts();
        Require(LoadIconImageLists(CAppResources::Get().GetIconLists(), TW_RESOURCES_DIR "/icons", {}));
        return true;
    }();
    (void)started;
}

// In the benchmark's temporary folder, which goes with its home.
fs::path VaultPath(std::int64_t count)
{
    return fs::temp_directory_path() / ("tw-bench-window-" + std::to_string(::getpid())) /
           (std::to_string(count) + ".tdb");
}

// The vault of `count` records open as the current database and a shown main
// window on it; one size at a time, each vault made once and opened again
// when a benchmark of its size comes round.
struct Window {
    std::int64_t count = 0;
    CMainFrame* frame = nullptr;
    CRecordListPane* pane = nullptr;
};

Window& WindowOf(std::int64_t count)
{
    static Window window;
    static std::set<std::int64_t> made;
    if (window.count == count)
        return window;
    StartWx();
    if (window.frame != nullptr) {
        window.frame->Destroy();
        Pump();
        window = {};
    }
    Require(ReleaseCurrentDatabase());
    const fs::path path = VaultPath(count);
    fs::create_directories(path.parent_path());
    SetCurrentDatabasePathProvider([path] { return path; });
    if (made.insert(count).second) {
        std::string error;
        Require(MakeFixtureVault(error));
        const auto db = GetCurrentDatabase();
        realistic::FillVault(*db, std::size_t(count), 5, L'k');
        Require(db->SaveAll());
    } else {
        const auto db = GetCurrentDatabase();
        Require(db->LoadAndApplySort() == CDatabaseObj::kLoadOk);
        db->SetMasterPassword(kFixturePassword);
    }
    window.count = count;
    window.frame = new CMainFrame(CMainFrame::Options{1, 1});
    window.frame->SetSize(kFrameWidth, kFrameHeight);
    window.frame->Move(0, 0);
    window.frame->Show();
    PumpUntil([&] { return window.frame->IsShownOnScreen(); });
    window.pane = dynamic_cast<CRecordListPane*>(window.frame->GetMiddlePane());
    Require(window.pane != nullptr);
    for (int i = 0; i < 20; ++i)
        Pump();
    return window;
}

// Gives the edit the keyboard with its text empty.
template <typename Edit>
void FocusEmpty(wxTopLevelWindow& top, Edit& edit)
{
    top.Raise();
    edit.SetFocus();
    edit.SetValue(wxEmptyString);
    PumpUntil([&] { return wxWindow::FindFocus() == static_cast<wxWindow*>(&edit); });
}

// What a window has painted: how many paints, and the search text of the
// last one.
struct Painted {
    int count = 0;
    std::wstring text;
};

// One key through the X server, then events until the window has finished a
// paint of the key's search text; the seconds from the key's arrival at the
// server to the end of that paint. The simulator waits a fixed while after
// sending, before any of the key is handled here: that wait is not counted.
double TypeKey(wxUIActionSimulator& keys, std::size_t index, const Painted& painted)
{
    const std::wstring expected = kTextAfter[index];
    const int before = painted.count;
    Require(keys.Char(kKeys[index]));
    const auto start = std::chrono::steady_clock::now();
    PumpUntil([&] { return painted.count > before && painted.text == expected; });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration types the whole round, so every key starts from the text
// it meets in use; only the key of the benchmark's second argument is timed.
// `shown` counts the rows after that key.
void TypeRounds(benchmark::State& state, const Painted& painted, const std::function<std::size_t()>& shown)
{
    const auto timed = std::size_t(state.range(1));
    wxUIActionSimulator keys;
    double worst = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        for (std::size_t key = 0; key < std::size(kKeys); ++key) {
            const double seconds = TypeKey(keys, key, painted);
            if (key == timed) {
                state.SetIterationTime(seconds);
                worst = std::max(worst, seconds);
                rows = shown();
            }
        }
    }
    state.SetLabel(kKeyLabel[timed]);
    state.counters["worst_ms"] = worst * 1000;
    state.counters["shown"] = double(rows);
}

void BM_KeystrokeMainWindow(benchmark::State& state)
{
    Window& window = WindowOf(state.range(0));
    CRecordListModel& model = *window.pane->GetModel();
    CRecordListCtrl& list = *window.pane->GetList();
    window.frame->Show();
    FocusEmpty(*window.frame, *window.pane->GetSearch());
    PumpUntil([&] { return model.GetLastSearchText().empty() && !model.IsSearchActive(); });
    Painted painted;
    // Counted after the list's own paint has run.
    auto count = [&](wxPaintEvent& event) {
        event.Skip();
        list.CallAfter([&, text = model.GetLastSearchText()] {
            ++painted.count;
            painted.text = text;
        });
    };
    list.Bind(wxEVT_PAINT, count);
    TypeRounds(state, painted, [&] { return model.Shown().size(); });
    list.Unbind(wxEVT_PAINT, count);
}

// The list's paint alone: the shown list refreshed and painted again, with
// the search empty. Beside it the lean window's page paint.
void BM_RepaintMainWindowList(benchmark::State& state)
{
    Window& window = WindowOf(state.range(0));
    CRecordListCtrl& list = *window.pane->GetList();
    window.frame->Show();
    FocusEmpty(*window.frame, *window.pane->GetSearch());
    int paints = 0;
    auto count = [&](wxPaintEvent& event) {
        event.Skip();
        list.CallAfter([&] { ++paints; });
    };
    list.Bind(wxEVT_PAINT, count);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int before = paints;
        list.Refresh();
        PumpUntil([&] { return paints > before; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    list.Unbind(wxEVT_PAINT, count);
}

void BM_RepaintLean_Reference(benchmark::State& state)
{
    Window& window = WindowOf(state.range(0));
    const wxSize listSize = window.pane->GetList()->GetClientSize();
    const int rowHeight = window.pane->GetList()->GetItemHeight();
    std::vector<std::wstring> names;
    const auto db = GetCurrentDatabase();
    for (std::int32_t i = 0; i * rowHeight < listSize.y && i < db->GetRecordList().GetCount(); ++i)
        names.push_back(db->GetRecordList().GetRecordAt(i)->GetFieldValue(0).GetText());
    window.frame->Hide();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "reference", wxPoint(0, 0), wxSize(kFrameWidth, kFrameHeight));
    auto* page = new wxWindow(frame, wxID_ANY, wxPoint(0, 30), listSize);
    new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(10, 10));
    page->SetBackgroundStyle(wxBG_STYLE_PAINT);
    const auto& resources = CAppResources::Get();
    const wxFont font(wxFontInfo(resources.GetUIFontSize()).FaceName(resources.GetUIFontFace()));
    int paints = 0;
    page->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(page);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        gc->SetFont(font, *wxBLACK);
        for (std::size_t i = 0; i < names.size(); ++i)
            gc->DrawText(wxString(names[i]), 4, int(i) * rowHeight);
        page->CallAfter([&] { ++paints; });
    });
    frame->Show();
    PumpUntil([&] { return frame->IsShownOnScreen() && paints > 0; });
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int before = paints;
        page->Refresh();
        PumpUntil([&] { return paints > before; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    frame->Destroy();
    Pump();
    window.frame->Show();
    Pump();
}

// The reference: a frame of the same size with a plain edit above a plain
// window as tall as the list; each change of the edit runs the lean search
// and paints the window's rows of first lines.
void BM_KeystrokeLean_Reference(benchmark::State& state)
{
    Window& window = WindowOf(state.range(0));
    std::vector<CRecord*> records;
    const auto db = GetCurrentDatabase();
    for (std::int32_t i = 0; i < db->GetRecordList().GetCount(); ++i)
        records.push_back(db->GetRecordList().GetRecordAt(i));
    const wxSize listSize = window.pane->GetList()->GetClientSize();
    const int rowHeight = window.pane->GetList()->GetItemHeight();
    window.frame->Hide();

    auto* frame = new wxFrame(nullptr, wxID_ANY, "reference", wxPoint(0, 0), wxSize(kFrameWidth, kFrameHeight));
    auto* edit = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(listSize.x, 30));
    auto* page = new wxWindow(frame, wxID_ANY, wxPoint(0, 30), listSize);
    page->SetBackgroundStyle(wxBG_STYLE_PAINT);
    const auto& resources = CAppResources::Get();
    const wxFont font(wxFontInfo(resources.GetUIFontSize()).FaceName(resources.GetUIFontFace()));
    std::wstring searched = L"x";
    std::size_t matches = records.size();
    edit->Bind(wxEVT_TEXT, [&](wxCommandEvent&) {
        searched = edit->GetValue().ToStdWstring();
        const std::string word = edit->GetValue().ToStdString();
        matches = word.empty() ? records.size() : std::size_t(LeanSearchCount(records, word));
        page->Refresh();
    });
    Painted painted;
    page->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(page);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        gc->SetFont(font, *wxBLACK);
        for (int i = 0; i * rowHeight < listSize.y && std::size_t(i) < records.size(); ++i) {
            const std::wstring name = records[std::size_t(i)]->GetFieldValue(0).GetText();
            gc->DrawText(wxString(name), 4, i * rowHeight);
        }
        page->CallAfter([&, text = searched] {
            ++painted.count;
            painted.text = text;
        });
    });
    frame->Show();
    PumpUntil([&] { return frame->IsShownOnScreen(); });
    FocusEmpty(*frame, *edit);
    TypeRounds(state, painted, [&] { return matches; });
    frame->Destroy();
    Pump();
    window.frame->Show();
    Pump();
}

} // namespace

BENCHMARK(BM_KeystrokeMainWindow)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_KeystrokeLean_Reference)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_RepaintMainWindowList)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RepaintLean_Reference)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
