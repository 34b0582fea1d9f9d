#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "app/IconListRows.h"
#include "app/ProgramResources.h"
#include "app/ui/AppResources.h"
#include "app/ui/IconImageLists.h"
#include "items/Record.h"
#include "platform/Resources.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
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
        InstallBenchPassword("record list drawing benchmark");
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

} // namespace

BENCHMARK(BM_DrawVisiblePage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
