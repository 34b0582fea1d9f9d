/*
 * Builds the dashboard page from nested sizers and white framed blocks, and carries texts, figures
 * and visibility from the model into the widgets. The constructor creates the widgets first and
 * then starts the model, which writes back through the private IDashboardPanel setters; those that
 * change text or visibility lay the page out again. Clicks go the other way: OnButton either tells
 * the model or posts one of the callbacks in m_links. The window registers under an id, and the
 * model's lookup and the posted actions both use that id instead of a pointer, so they can find
 * out that the window is gone.
 */
#include "records/ui/Dashboard.h"

#include <functional>

#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ControlLook.h"
#include "controls/ui/PercentIndicator.h"
#include "controls/ui/ResourceImage.h"
#include "controls/ui/ScrollBars.h"
#include "controls/ui/WindowRegistry.h"
#include "records/DashboardTexts.h"
#include "records/ui/GraphCtrl.h"

namespace {

using look::kAccent;
using look::kAccentText;
using look::kText;
const wxColour kGrey = look::kSecondaryText;
const wxColour kBlockFrame(211, 211, 211);

// A white block framed in light grey (the view's group boxes).
class CBlockPanel final : public wxPanel {
public:
    explicit CBlockPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
    {
        SetBackgroundColour(*wxWHITE);
        // With this style wx does not erase the background first, so the paint handler has to fill
        // the whole client area itself. wxAutoBufferedPaintDC also requires it.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            dc.SetPen(wxPen(kBlockFrame));
            // The transparent brush leaves only the outline to be drawn over the white just
            // cleared.
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(GetClientRect());
        });
    }
};

// The label belongs to its wx parent. Callers keep the pointer only to change the text later.
wxStaticText* MakeText(wxWindow* parent, wxWindowID id, const wxString& text, int points, const wxColour& colour,
                       long style = 0)
{
    auto* label = new wxStaticText(parent, id, text, wxDefaultPosition, wxDefaultSize, style);
    // The application keeps 8, 10, 12 and 14 points; the view's own font is 9.
    label->SetFont(points == 9 ? ControlFont(9) : CAppResources::Get().GetFont(points));
    label->SetForegroundColour(colour);
    return label;
}

} // namespace

CDashboard::CDashboard(wxWindow* parent, DashboardLinks links)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_NONE),
      m_links(std::move(links)), m_scale(CAppResources::Get().GetScaleX())
{
    SetBackgroundColour(*wxWHITE);
    SetFont(CAppResources::Get().GetFont(10));
    // A horizontal rate of 0 turns sideways scrolling off; one vertical step is 10 scaled pixels,
    // so 20 at a scale of 2.
    SetScrollRate(0, 10 * m_scale);
    ShowScrollBarAlways(*this);
    // Registration has to come before the model is made, because the lambda below copies the value
    // of the id at that moment.
    m_windowId = CWindowRegistry::Get().Register(this);
    // The base IDashboardPanel is private, so the conversion works only inside this class.
    // std::make_unique could not do it from `*this`, hence the named reference.
    IDashboardPanel& panel = *this;
    // The model gets a way to look the window up, not a pointer to it. The lookup gives null when
    // no dashboard is found under the id, and its caller has to handle that.
    m_model = std::make_unique<CDashboardModel>(panel, [id = m_windowId]() -> IDashboardResults* {
        auto* dashboard = CWindowRegistry::Get().FindAs<CDashboard>(id);
        return dashboard != nullptr ? &dashboard->GetModel() : nullptr;
    });

    const int gap = 16 * m_scale;
    auto* root = new wxBoxSizer(wxVERTICAL);
    root->Add(MakeText(this, kStatsHeadingId, "Stats", 12, kText), 0, wxLEFT | wxRIGHT | wxTOP, 20 * m_scale);
    root->AddSpacer(8 * m_scale);
    m_statsBlock = MakeStatsBlock();
    root->Add(m_statsBlock, 0, wxEXPAND | wxLEFT | wxRIGHT, 20 * m_scale);
    m_lower = new wxBoxSizer(wxHORIZONTAL);
    m_healthBlock = MakeHealthBlock();
    m_backupBlock = MakeBackupBlock();
    m_lower->Add(m_healthBlock, 1, wxEXPAND);
    m_lower->AddSpacer(gap);
    m_lower->Add(m_backupBlock, 1, wxEXPAND);
    root->Add(m_lower, 0, wxEXPAND | wxALL, 20 * m_scale);
    SetSizer(root);
    Bind(wxEVT_BUTTON, &CDashboard::OnButton, this);

    // This must stay after the blocks and SetSizer: the setters the model may call use m_graph,
    // m_counts, m_rings and the other widgets without a null check.
    m_model->InitialUpdate();
    FitInside();
}

// The body runs before the members are destroyed, so the id is already out of the registry when
// m_model goes away.
CDashboard::~CDashboard()
{
    CWindowRegistry::Get().Unregister(m_windowId);
}

// The graph takes all the spare width, while the column of count boxes keeps to the width it
// needs, at least 180 scaled pixels.
wxWindow* CDashboard::MakeStatsBlock()
{
    auto* block = new wxPanel(this, wxID_ANY);
    block->SetBackgroundColour(*wxWHITE);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* graphFrame = new CBlockPanel(block);
    m_graph = new CGraphCtrl(graphFrame, kGraphId, wxDefaultPosition, wxSize(440 * m_scale, 200 * m_scale));
    auto* graphSizer = new wxBoxSizer(wxVERTICAL);
    graphSizer->Add(m_graph, 1, wxEXPAND | wxALL, 8 * m_scale);
    graphFrame->SetSizer(graphSizer);
    row->Add(graphFrame, 1, wxEXPAND);
    row->AddSpacer(16 * m_scale);

    auto* boxes = new wxBoxSizer(wxVERTICAL);
    static constexpr int kIcons[] = {426, 428, 427};
    static constexpr const char* kLabels[] = {"Categories", "Types", "Records"};
    static constexpr int kCountIds[] = {kCategoriesId, kTypesId, kRecordsId};
    // One index ties the arrays together: 0 is icon 426, "Categories" and kCategoriesId. SetCounts
    // fills m_counts in the same order, so a change here needs the same change there.
    for (std::size_t i = 0; i < 3; ++i) {
        auto* box = new CBlockPanel(block);
        CResourceImage icon;
        // When the icon cannot be loaded the picture gets an empty bitmap, and the box still shows
        // its count and label.
        auto* picture = new wxStaticBitmap(box, 1210 + static_cast<int>(i),
                                           icon.LoadFromResource(kIcons[i], kIcons[i], 40 * m_scale) ? *icon.GetBitmap()
                                                                                                     : wxBitmap());
        // Until the figures come: loading, not zero.
        m_counts[i] = MakeText(box, kCountIds[i], "...", 12, kText, wxALIGN_RIGHT);
        auto* texts = new wxBoxSizer(wxVERTICAL);
        texts->Add(m_counts[i], 0, wxALIGN_RIGHT);
        texts->Add(MakeText(box, 1261 + static_cast<int>(i), kLabels[i], 10, kGrey), 0, wxALIGN_RIGHT);
        auto* inner = new wxBoxSizer(wxHORIZONTAL);
        inner->Add(picture, 0, wxALIGN_CENTER_VERTICAL | wxALL, 10 * m_scale);
        inner->AddStretchSpacer();
        inner->Add(texts, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 14 * m_scale);
        box->SetSizer(inner);
        box->SetMinSize(wxSize(180 * m_scale, -1));
        // The border applies only to the sides named in the flags. The first box names none, so
        // its top lines up with the graph's frame, and the others keep 8 scaled pixels above them.
        boxes->Add(box, 1, wxEXPAND | (i > 0 ? wxTOP : 0), 8 * m_scale);
    }
    row->Add(boxes, 0, wxEXPAND);
    block->SetSizer(row);
    return block;
}

wxWindow* CDashboard::MakeHealthBlock()
{
    auto* block = new CBlockPanel(this);
    const int pad = 16 * m_scale;
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(MakeText(block, 1216, "Tarnwick Feedback", 12, kText), 0, wxLEFT | wxRIGHT | wxTOP, pad);
    column->AddSpacer(6 * m_scale);
    column->Add(new wxStaticLine(block, 1114), 0, wxEXPAND | wxLEFT | wxRIGHT, pad);
    static constexpr const char* kTitles[] = {"Repeated Passwords", "Weak Passwords", "Old Passwords"};
    static constexpr int kRingIds[] = {kRepeatedRingId, kWeakRingId, kOldRingId};
    static constexpr int kResultIds[] = {kRepeatedResultId, kWeakResultId, kOldResultId};
    static constexpr int kFixIds[] = {kRepeatedFixId, kWeakFixId, kOldFixId};
    // Each pass makes one row: ring, title over result, and button. The index is the row number
    // that SetHealthRow takes later: 0 repeated, 1 weak, 2 old.
    for (std::size_t i = 0; i < 3; ++i) {
        m_rings[i] = new CPercentIndicator(block, kRingIds[i], wxDefaultPosition, wxSize(56 * m_scale, 56 * m_scale));
        auto* texts = new wxBoxSizer(wxVERTICAL);
        // The title ids fall between the result ids: 1199, 1201 and 1203 beside 1200, 1202 and
        // 1204.
        texts->Add(MakeText(block, 1199 + 2 * static_cast<int>(i), kTitles[i], 10, kText));
        m_results[i] = MakeText(block, kResultIds[i], kCalculatingText, 9, kGrey);
        texts->Add(m_results[i], 0, wxTOP, 2 * m_scale);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(m_rings[i], 0, wxALIGN_CENTER_VERTICAL);
        row->Add(texts, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 12 * m_scale);
        row->Add(new CColorBGButton(block, kFixIds[i], "View & Fix", wxDefaultPosition,
                                    wxSize(96 * m_scale, 30 * m_scale), kAccent, kAccentText),
                 0, wxALIGN_CENTER_VERTICAL);
        column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, pad);
    }
    m_advanced = new CColorBGButton(block, kAdvancedId, "Advanced Analysis", wxDefaultPosition,
                                    wxSize(160 * m_scale, 32 * m_scale), kAccent, kAccentText);
    column->Add(m_advanced, 0, wxALL, pad);
    block->SetSizer(column);
    return block;
}

wxWindow* CDashboard::MakeBackupBlock()
{
    auto* block = new CBlockPanel(this);
    const int pad = 16 * m_scale;
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxBoxSizer(wxHORIZONTAL);
    title->Add(MakeText(block, 1205, "Tarnwick Backup", 12, kText), 0, wxALIGN_CENTER_VERTICAL);
    title->AddStretchSpacer();
    title->Add(new CColorBGButton(block, kBackupViewId, "View", wxDefaultPosition, wxSize(80 * m_scale, 30 * m_scale),
                                  kAccent, kAccentText),
               0, wxALIGN_CENTER_VERTICAL);
    column->Add(title, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, pad);
    column->AddSpacer(6 * m_scale);
    column->Add(new wxStaticLine(block, 1115), 0, wxEXPAND | wxLEFT | wxRIGHT, pad);
    // The placeholder stands until SetBackups replaces it; the lines below start out empty.
    m_backupHeading = MakeText(block, kBackupHeadingId, "Loading backups...", 10, kText);
    column->Add(m_backupHeading, 0, wxLEFT | wxRIGHT | wxTOP, pad);
    m_backupLines = MakeText(block, kBackupLinesId, wxEmptyString, 9, kGrey);
    column->Add(m_backupLines, 0, wxEXPAND | wxALL, pad);
    block->SetSizer(column);
    return block;
}

void CDashboard::StartStatsThread(bool notify)
{
    m_model->StartStatsThread(notify);
}

void CDashboard::OnButton(wxCommandEvent& event)
{
    // The views open after the click is over (opening one destroys this
    // dashboard, and the button with it), and only while this dashboard is
    // still shown: a second click opens nothing more.
    const auto open = [this](std::function<void()> action) {
        PostToWindow<CDashboard>(m_windowId, [action = std::move(action)](CDashboard&) { action(); });
    };
    switch (event.GetId()) {
    case kRepeatedFixId:
    case kWeakFixId:
    case kOldFixId:
        // `show` is a copy, and the posted action holds its own. The view change can destroy this
        // dashboard and m_links with it, so the running function must not live there. An empty
        // callback makes the click do nothing. The mode is the distance from the first id plus
        // one: 1098 gives 1, 1099 gives 2 and 1100 gives 3.
        if (const auto show = m_links.showRecordsView)
            open([show, mode = event.GetId() - kRepeatedFixId + 1] { (void)show(mode); });
        break;
    case kBackupViewId:
        if (const auto show = m_links.showBackupView)
            open([show] { show(true); });
        break;
    case kAdvancedId:
        m_model->OnAdvancedAnalysis();
        break;
    default:
        event.Skip();
    }
}

// Layout places the children for their new sizes, and FitInside then sets the scroll range from
// the sizer. Anything that changes a text or hides a block needs both.
void CDashboard::Relayout()
{
    Layout();
    FitInside();
}

void CDashboard::SetGraphData(const std::vector<std::string>& labels, const std::vector<int>& values)
{
    m_graph->SetData(labels, values);
}

void CDashboard::SetGraphMessage(const std::wstring& text)
{
    m_graph->SetMessage(text);
}

// The labels are laid out again because a number such as 12345 is wider than the "..." it
// replaces.
void CDashboard::SetCounts(std::int64_t categories, std::int64_t types, std::int64_t records)
{
    const std::int64_t counts[] = {categories, types, records};
    for (std::size_t i = 0; i < 3; ++i)
        m_counts[i]->SetLabel(wxString::Format("%lld", static_cast<long long>(counts[i])));
    Relayout();
}

// `row` must be 0, 1 or 2; it indexes both arrays without a check.
void CDashboard::SetHealthRow(int row, const std::wstring& text, int percent, int count)
{
    const auto i = static_cast<std::size_t>(row);
    m_results[i]->SetLabel(text);
    m_rings[i]->SetValues(percent, count);
    Relayout();
}

void CDashboard::ShowAdvancedAnalysis(bool show)
{
    m_advanced->Show(show);
    Relayout();
}

void CDashboard::SetBackups(const std::wstring& heading, const std::wstring& lines)
{
    m_backupHeading->SetLabel(heading);
    m_backupLines->SetLabel(lines);
    Relayout();
}

void CDashboard::LayoutWithoutCloud()
{
    // With the statistics and the backups hidden, the health block is all
    // there is: no heading over it, and the width of the pane is its own.
    wxWindowUpdateLocker freeze(this);
    // No member keeps the heading, so it is found by its id among the children.
    if (wxWindow* heading = FindWindow(kStatsHeadingId))
        heading->Hide();
    // Items are hidden by position here. In the root sizer 0 is the heading and 1 the spacer below
    // it; in m_lower 0 is the health block, 1 the gap and 2 the backup block. Adding an item in
    // front of these shifts the numbers. The std::size_t selects the overload that takes an index.
    GetSizer()->Hide(std::size_t{1});
    m_statsBlock->Hide();
    m_lower->Hide(m_backupBlock);
    m_lower->Hide(std::size_t{1});
    Relayout();
}
