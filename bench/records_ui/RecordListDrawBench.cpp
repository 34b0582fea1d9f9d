#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"
#include "SearchReference.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/frame.h>
#include <wx/dcclient.h>
#include <wx/init.h>

#include "controls/IconListRows.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/IconImageLists.h"
#include "items/Record.h"
#include "platform/Resources.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordListModel.h"
#include "records/ui/RecordListCtrl.h"
#include "storage/DatabaseObj.h"

// What scrolling the record list costs: the texts and the drawing of one
// visible page of rows into a memory DC, on vaults of 1,000 and 100,000
// generated records. A page should cost the same whatever the vault's size.
// Needs a display (xvfb-run).
namespace {

namespace fs = std::filesystem;

constexpr int kListWidth = 320;
constexpr int kListHeight = 640;

class CBenchApp final : public wxApp {
public:
    bool OnInit() override { return true; }
};

// wx starts once, on the first benchmark; the icon lists come from the
// source tree.
void StartWx()
{
    static const bool started = [] {
        static char name[] = "bench_records_ui";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new CBenchApp);
        Require(wxEntryStart(argc, argv) && wxTheApp->CallOnInit());
        InstallResources(GetProgramResources());
        Require(LoadIconImageLists(CAppResources::Get().GetIconLists(), TW_RESOURCES_DIR "/icons", {}));
        return true;
    }();
    (void)started;
}

struct NullHost final : IRecordListHost {
    void ShowRecordDetails(CRecord*) override {}
    void RefreshRecordList() override {}
    void StartSendChanges() override {}
};

// Makes the control's row drawing reachable, as the list's paint calls it.
class CDrawableList final : public CRecordListCtrl {
public:
    using CRecordListCtrl::CRecordListCtrl;
    using CRecordListCtrl::DrawItem;
};

struct Vault {
    std::unique_ptr<CDatabaseObj> db;
    NullHost host;
    CModelRows<CRecordListModel> rows;
    std::unique_ptr<CRecordListModel> model;
    wxFrame* frame = nullptr;
    CDrawableList* list = nullptr;
};

Vault& VaultOf(std::int64_t count)
{
    static std::map<std::int64_t, std::unique_ptr<Vault>> vaults;
    auto& slot = vaults[count];
    if (slot == nullptr) {
        StartWx();
        InstallBenchPassword();
        const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        prefs->SetCategoryFilter(kNoFilterUid);
        prefs->SetTypeFilter(kNoFilterUid);
        slot = std::make_unique<Vault>();
        const fs::path path =
            fs::temp_directory_path() / ("tw-bench-draw-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        slot->db = std::make_unique<CDatabaseObj>(path);
        Require(slot->db->AddDefaultItems());
        realistic::FillVault(*slot->db, std::size_t(count), 5);
        slot->model = std::make_unique<CRecordListModel>(*slot->db, *prefs, slot->host);
        slot->model->Rebuild(nullptr);
        slot->rows.SetModel(slot->model.get());

        auto& resources = CAppResources::Get();
        slot->frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(kListWidth, kListHeight));
        slot->list = new CDrawableList(slot->frame, wxID_ANY, *slot->model);
        slot->list->SetSize(0, 0, kListWidth, kListHeight);
        slot->list->SetItemFont(resources.GetUIFontFace(), resources.GetUIFontSize());
        slot->list->SetImageList(&resources.GetIconLists().GetIconList48());
        slot->list->SetLineCount(3);
        slot->list->SetRows(&slot->rows);
        slot->list->RefreshRows();
    }
    return *slot;
}

// One page of rows at a place that moves through the list, drawn as a paint
// draws them: each row into the page's memory DC.
void BM_DrawVisiblePage(benchmark::State& state)
{
    Vault& vault = VaultOf(state.range(0));
    const int rowHeight = vault.list->GetItemHeight();
    const int page = kListHeight / rowHeight + 1;
    const int count = static_cast<int>(vault.model->Shown().size());
    wxBitmap bitmap(kListWidth, page * rowHeight, 24);
    wxMemoryDC dc(bitmap);
    int top = 0;
    for (auto _ : state) {
        top = (top + 7919) % (count - page);
        for (int i = 0; i < page; ++i)
            vault.list->DrawItem(dc, wxRect(0, i * rowHeight, kListWidth, rowHeight), std::size_t(top + i),
                                 i == page / 2);
    }
    state.counters["rows"] = page;
}

// A keystroke in a shown window: the search, then the list repainted on the
// display, timed to the end of the paint. Typing "a", "ab", then back.
void BM_KeystrokeShownList(benchmark::State& state)
{
    Vault& vault = VaultOf(state.range(0));
    vault.frame->Show();
    int paints = 0;
    auto count = [&](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    };
    vault.list->Bind(wxEVT_PAINT, count);
    wxYield();
    static const wchar_t* const texts[] = {L"a", L"ab", L"a", L""};
    std::size_t next = 0;
    for (auto _ : state) {
        vault.model->Search(texts[next++ % 4]);
        vault.list->RefreshRows();
        vault.list->Update();
    }
    vault.list->Unbind(wxEVT_PAINT, count);
    vault.model->Search(L"");
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
}

// The reference: a lean search for the same words and a lean page paint
// into a shown window of the same size.
void BM_KeystrokeLean_Reference(benchmark::State& state)
{
    Vault& vault = VaultOf(state.range(0));
    std::vector<CRecord*> records;
    const CRecordList& list = vault.db->GetRecordList();
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        records.push_back(list.GetRecordAt(i));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "reference", wxDefaultPosition, wxSize(kListWidth, kListHeight));
    auto* window = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(kListWidth, kListHeight));
    window->SetBackgroundStyle(wxBG_STYLE_PAINT);
    const auto& resources = CAppResources::Get();
    const wxFont font(wxFontInfo(resources.GetUIFontSize()).FaceName(resources.GetUIFontFace()));
    const int rowHeight = vault.list->GetItemHeight();
    window->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(window);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        gc->SetFont(font, *wxBLACK);
        std::wstring text;
        int imageId = 0;
        for (int i = 0; i * rowHeight < kListHeight; ++i) {
            text.clear();
            if (!vault.rows.GetRow(std::size_t(i), text, imageId))
                break;
            gc->DrawText(wxString(text.substr(0, text.find(L'\n'))), 4, i * rowHeight);
        }
    });
    frame->Show();
    wxYield();
    static const char* const words[] = {"a", "ab", "a", ""};
    std::size_t next = 0;
    for (auto _ : state) {
        const char* word = words[next++ % 4];
        if (*word != 0)
            benchmark::DoNotOptimize(LeanSearchCount(records, word));
        window->Refresh();
        window->Update();
    }
    frame->Destroy();
    wxYield();
}

} // namespace

BENCHMARK(BM_KeystrokeShownList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeLean_Reference)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawVisiblePage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
