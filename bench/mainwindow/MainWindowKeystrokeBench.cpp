#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"
#include "FreshProcess.h"
#include "SearchReference.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "app/DefaultServices.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Edits.h"
#include "controls/ui/IconImageLists.h"
#include "controls/ui/ResourceImage.h"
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
// refresh, timed to the end of the list's paint. Beside it, in the same
// iterations, the same keys in a lean window: a plain edit whose every
// change runs the same search on one thread (narrowing when the text extends
// the last one, every record again otherwise, the whole list collected again
// for the empty box) and paints a page of the found records as the list draws
// its rows (an icon, the first two lines, a separator, a mark).
// Typing "k", "ke", then erasing back to empty, on vaults of 10,000 and
// 100,000 generated records where "k" matches some of the records, not all.
// Each key is its own figure (the second argument): the first key searches
// every record, the second narrows, the erasures widen. Each figure is the
// time from the key reaching the X server to the end of the paint, with the
// process's CPU time beside it (every thread's); the counters give the
// medians and the worst of ours and of the reference, and their ratio.
// Needs a display (xvfb-run), and nothing else using its keyboard focus.
namespace {

namespace fs = std::filesystem;

constexpr int kFrameWidth = 1024;
constexpr int kFrameHeight = 768;
// The keys of one round and the search text after each. "k" is a letter the
// generated words of three records in four lack.
constexpr int kKeys[] = {'k', 'e', WXK_BACK, WXK_BACK};
constexpr const wchar_t* kTextAfter[] = {L"k", L"ke", L"k", L""};
// The list's plain star mark, drawn by the reference as each row's icon and mark.
constexpr int kLeanRowImage = 453;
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

// Windows that draw the current vault's records go before it does.
std::function<void()> g_beforeVaultChange;

Window& WindowOf(std::int64_t count)
{
    static Window window;
    static std::set<std::int64_t> made;
    if (window.count == count)
        return window;
    StartWx();
    if (g_beforeVaultChange)
        g_beforeVaultChange();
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

double CpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One key's figures, in seconds.
struct KeyTime {
    double wall = 0;
    double cpu = 0;
};

// One key through the X server, then events until the window has finished a
// paint of the key's search text; the seconds from the key's arrival at the
// server to the end of that paint. The simulator waits a fixed while after
// sending, before any of the key is handled here: that wait is not counted.
KeyTime TypeKey(wxUIActionSimulator& keys, std::size_t index, const Painted& painted)
{
    const std::wstring expected = kTextAfter[index];
    const int before = painted.count;
    Require(keys.Char(kKeys[index]));
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    PumpUntil([&] { return painted.count > before && painted.text == expected; });
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds() - cpu};
}

// A window the keys go to: the main window or the lean one.
struct Typed {
    wxTopLevelWindow* top = nullptr;
    wxWindow* editWindow = nullptr;
    Painted painted;
    std::function<std::size_t()> shown;
    // Events until the window has nothing left to do after a round.
    std::function<void()> settle;
    std::vector<double> wall;
    std::vector<double> cpu;
    std::size_t rows = 0;
};

// Types the whole round into `typed`, so that every key starts from the text
// it meets in use; only the key `timed` counts.
void TypeRound(wxUIActionSimulator& keys, Typed& typed, std::size_t timed)
{
    typed.top->Raise();
    typed.editWindow->SetFocus();
    PumpUntil([&] { return wxWindow::FindFocus() == typed.editWindow; });
    for (std::size_t key = 0; key < std::size(kKeys); ++key) {
        const KeyTime time = TypeKey(keys, key, typed.painted);
        if (key == timed) {
            typed.wall.push_back(time.wall);
            typed.cpu.push_back(time.cpu);
            typed.rows = typed.shown();
        }
    }
    typed.settle();
}

double Worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The reference's window: a frame of the same size with a plain edit above
// a plain window as tall as the list.
struct LeanWindow {
    wxFrame* frame = nullptr;
    wxTextCtrl* edit = nullptr;
    wxWindow* page = nullptr;
    std::vector<CRecord*> shown;
    std::string searched;
    std::vector<CRecord*> found;
    // Where its paints are counted while a benchmark types.
    Painted* painted = nullptr;
};

// The same search as the program's on one thread: a text that extends the
// last one searches what it found, another searches every live record, and
// the empty box collects every live record again.
void LeanSearchKey(LeanWindow& lean, const std::string& word)
{
    if (word.empty()) {
        lean.shown.clear();
        const CRecordList& list = GetCurrentDatabase()->GetRecordList();
        for (std::int32_t i = 0; i < list.GetCount(); ++i)
            if (CRecord* record = list.GetRecordAt(i); record != nullptr && !record->IsDeleted())
                lean.shown.push_back(record);
        lean.searched.clear();
        lean.found.clear();
        return;
    }
    std::vector<CRecord*> from;
    if (!lean.searched.empty() && word.starts_with(lean.searched)) {
        from = std::move(lean.found);
    } else {
        const CRecordList& list = GetCurrentDatabase()->GetRecordList();
        for (std::int32_t i = 0; i < list.GetCount(); ++i)
            if (CRecord* record = list.GetRecordAt(i); record != nullptr && !record->IsDeleted())
                from.push_back(record);
    }
    lean.found = LeanSearch(from, word);
    lean.searched = word;
    lean.shown = lean.found;
}

// What a row of the list draws, without its layout rules: its background,
// an icon, the first two lines of the row's text, a separator and a mark.
class LeanRowPainter {
public:
    LeanRowPainter(wxSize listSize, int rowHeight) : m_listSize(listSize), m_rowHeight(rowHeight)
    {
        const auto& resources = CAppResources::Get();
        m_font = wxFont(wxFontInfo(resources.GetUIFontSize()).FaceName(resources.GetUIFontFace()));
        m_secondFont = wxFont(wxFontInfo(resources.GetUIFontSize() / 1.2).FaceName(resources.GetUIFontFace()));
        m_markSize = int(resources.GetScaleX() * 24);
        (void)m_icon->LoadFromResource(kLeanRowImage, kLeanRowImage, m_markSize);
    }

    void Paint(wxWindow& page, const std::vector<CRecord*>& rows) const
    {
        wxPaintDC dc(&page);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        const wxBitmap* bitmap = m_icon->GetBitmap();
        for (int i = 0; i * m_rowHeight < m_listSize.y && std::size_t(i) < rows.size(); ++i) {
            const CRecord& record = *rows[std::size_t(i)];
            const int y = i * m_rowHeight;
            gc->SetPen(*wxTRANSPARENT_PEN);
            gc->SetBrush(*wxWHITE_BRUSH);
            gc->DrawRectangle(0, y, m_listSize.x, m_rowHeight);
            if (bitmap != nullptr)
                gc->DrawBitmap(*bitmap, 4, y + 4, m_markSize, m_markSize);
            gc->SetFont(m_font, *wxBLACK);
            gc->DrawText(wxString(record.GetFieldDisplayText(0, true)), m_markSize + 8, y + 2);
            gc->SetFont(m_secondFont, *wxLIGHT_GREY);
            gc->DrawText(wxString(record.GetFieldDisplayText(1, true)), m_markSize + 8, y + m_rowHeight / 2);
            gc->SetBrush(*wxLIGHT_GREY_BRUSH);
            gc->DrawRectangle(0, y + m_rowHeight - 1, m_listSize.x, 1);
            if (bitmap != nullptr)
                gc->DrawBitmap(*bitmap, m_listSize.x - m_markSize - 4, y + 4, m_markSize, m_markSize);
        }
    }

private:
    wxSize m_listSize;
    int m_rowHeight = 0;
    wxFont m_font;
    wxFont m_secondFont;
    int m_markSize = 0;
    std::shared_ptr<CResourceImage> m_icon = std::make_shared<CResourceImage>();
};

LeanWindow& LeanOf(Window& window)
{
    static LeanWindow lean;
    static std::int64_t madeFor = 0;
    if (lean.frame != nullptr && madeFor == window.count)
        return lean;
    g_beforeVaultChange = [] {
        if (lean.frame == nullptr)
            return;
        lean.frame->Destroy();
        Pump();
        lean = {};
    };
    g_beforeVaultChange();
    madeFor = window.count;
    const wxSize listSize = window.pane->GetList()->GetClientSize();
    const int rowHeight = window.pane->GetList()->GetItemHeight();
    lean.frame = new wxFrame(nullptr, wxID_ANY, "reference", wxPoint(0, 0), wxSize(kFrameWidth, kFrameHeight));
    lean.edit = new wxTextCtrl(lean.frame, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(listSize.x, 30));
    lean.page = new wxWindow(lean.frame, wxID_ANY, wxPoint(0, 30), listSize);
    lean.page->SetBackgroundStyle(wxBG_STYLE_PAINT);
    LeanSearchKey(lean, "");
    lean.edit->Bind(wxEVT_TEXT, [](wxCommandEvent&) {
        LeanSearchKey(lean, lean.edit->GetValue().ToStdString());
        lean.page->Refresh();
    });
    lean.page->Bind(wxEVT_PAINT, [painter = LeanRowPainter(listSize, rowHeight)](wxPaintEvent&) {
        painter.Paint(*lean.page, lean.shown);
        if (lean.painted != nullptr)
            lean.page->CallAfter([text = lean.edit->GetValue().ToStdWstring()] {
                if (lean.painted == nullptr)
                    return;
                ++lean.painted->count;
                lean.painted->text = text;
            });
    });
    lean.frame->Show();
    PumpUntil([&] { return lean.frame->IsShownOnScreen(); });
    return lean;
}

// Ours and the reference in turns, a whole round each per iteration; the
// time is ours.
void BM_Keystroke(benchmark::State& state)
{
    const auto timed = std::size_t(state.range(1));
    Window& window = WindowOf(state.range(0));
    LeanWindow& lean = LeanOf(window);
    CRecordListModel& model = *window.pane->GetModel();
    CRecordListCtrl& list = *window.pane->GetList();
    window.frame->Raise();
    FocusEmpty(*window.frame, *window.pane->GetSearch());
    PumpUntil([&] { return model.GetLastSearchText().empty() && !model.IsSearchActive(); });
    Typed ours;
    ours.top = window.frame;
    ours.editWindow = window.pane->GetSearch();
    ours.shown = [&] { return model.Shown().size(); };
    ours.settle = [&] { PumpUntil([&] { return !window.pane->IsTypingPausePending(); }); };
    // Counted after the list's own paint has run.
    auto count = [&](wxPaintEvent& event) {
        event.Skip();
        list.CallAfter([&, text = model.GetLastSearchText()] {
            ++ours.painted.count;
            ours.painted.text = text;
        });
    };
    list.Bind(wxEVT_PAINT, count);
    Typed reference;
    reference.top = lean.frame;
    reference.editWindow = lean.edit;
    reference.shown = [&] { return lean.shown.size(); };
    reference.settle = [] { Pump(); };
    lean.edit->ChangeValue(wxEmptyString);
    LeanSearchKey(lean, "");
    lean.painted = &reference.painted;
    wxUIActionSimulator keys;
    bool oursFirst = true;
    for (auto _ : state) {
        Typed* const order[] = {oursFirst ? &ours : &reference, oursFirst ? &reference : &ours};
        for (Typed* typed : order)
            TypeRound(keys, *typed, timed);
        oursFirst = !oursFirst;
        state.SetIterationTime(ours.wall.back());
        // The same search finds the same records.
        if (ours.rows != reference.rows) {
            state.SkipWithError("the reference found other records");
            break;
        }
    }
    lean.painted = nullptr;
    list.Unbind(wxEVT_PAINT, count);
    window.frame->Raise();
    state.SetLabel(kKeyLabel[timed]);
    const double oursMs = fresh::Median(ours.wall) * 1000;
    const double referenceMs = fresh::Median(reference.wall) * 1000;
    state.counters["ours_ms"] = oursMs;
    state.counters["ours_worst_ms"] = Worst(ours.wall) * 1000;
    state.counters["ours_cpu_ms"] = fresh::Median(ours.cpu) * 1000;
    state.counters["ours_cpu_worst_ms"] = Worst(ours.cpu) * 1000;
    state.counters["ref_ms"] = referenceMs;
    state.counters["ref_worst_ms"] = Worst(reference.wall) * 1000;
    state.counters["ref_cpu_ms"] = fresh::Median(reference.cpu) * 1000;
    state.counters["ratio"] = referenceMs > 0 ? oursMs / referenceMs : 0;
    state.counters["shown"] = double(ours.rows);
}

// What the main window does in the three seconds after an erase, once the
// list has painted the erased text: how often the list paints, how much of
// it (pixels of the update regions, per paint), and the process's CPU time
// beside that of three seconds without a key. Besides the details and filter
// counts that follow the pause in typing, none of it is work the person
// asked for.
void BM_AfterErase(benchmark::State& state)
{
    Window& window = WindowOf(state.range(0));
    CRecordListModel& model = *window.pane->GetModel();
    CRecordListCtrl& list = *window.pane->GetList();
    window.frame->Raise();
    FocusEmpty(*window.frame, *window.pane->GetSearch());
    Painted painted;
    double area = 0;
    auto count = [&](wxPaintEvent& event) {
        event.Skip();
        const wxRect box = list.GetUpdateRegion().GetBox();
        area += double(box.width) * double(box.height);
        list.CallAfter([&, text = model.GetLastSearchText()] {
            ++painted.count;
            painted.text = text;
        });
    };
    list.Bind(wxEVT_PAINT, count);
    wxUIActionSimulator keys;
    int paints = 0;
    double pixels = 0;
    double cpu = 0;
    double idle = 0;
    // Three seconds in an event loop of its own that sleeps until an event
    // comes, as the program's does; the same with no key before is what
    // waiting itself costs.
    const auto pumpThreeSeconds = [] {
        wxGUIEventLoop loop;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
        timer.StartOnce(3000);
        loop.Run();
    };
    for (auto _ : state) {
        const double idleBefore = CpuSeconds();
        pumpThreeSeconds();
        idle += CpuSeconds() - idleBefore;
        for (std::size_t key = 0; key < 2; ++key)
            (void)TypeKey(keys, key, painted);
        (void)TypeKey(keys, 2, painted);
        const int before = painted.count;
        const double areaBefore = area;
        const double cpuBefore = CpuSeconds();
        pumpThreeSeconds();
        cpu += CpuSeconds() - cpuBefore;
        paints += painted.count - before;
        pixels += area - areaBefore;
        (void)TypeKey(keys, 3, painted);
        PumpUntil([&] { return !window.pane->IsTypingPausePending(); });
    }
    list.Unbind(wxEVT_PAINT, count);
    const double rounds = double(state.iterations());
    state.counters["paints"] = paints / rounds;
    state.counters["px_per_paint"] = paints > 0 ? pixels / paints : 0;
    state.counters["cpu_ms"] = cpu / rounds * 1000;
    state.counters["idle_cpu_ms"] = idle / rounds * 1000;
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
    std::vector<CRecord*> rows;
    const auto db = GetCurrentDatabase();
    for (std::int32_t i = 0; i * rowHeight < listSize.y && i < db->GetRecordList().GetCount(); ++i)
        rows.push_back(db->GetRecordList().GetRecordAt(i));
    window.frame->Hide();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "reference", wxPoint(0, 0), wxSize(kFrameWidth, kFrameHeight));
    auto* page = new wxWindow(frame, wxID_ANY, wxPoint(0, 30), listSize);
    new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(10, 10));
    page->SetBackgroundStyle(wxBG_STYLE_PAINT);
    const LeanRowPainter painter(listSize, rowHeight);
    int paints = 0;
    page->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        painter.Paint(*page, rows);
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

} // namespace

BENCHMARK(BM_Keystroke)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3}})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_AfterErase)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintMainWindowList)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RepaintLean_Reference)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
