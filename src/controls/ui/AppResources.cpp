/*
 * Holds the look values that windows share and keeps window placements between runs. Initialise
 * takes the scale and the chosen font from the screen and the preferences, then builds the
 * interface fonts; the fixed fonts and the icons need their own calls. The fitting functions pick
 * a display and leave the arithmetic to FitRectToArea and FitWindowToArea. Placements go through
 * the global wxConfigBase, so InstallProfileStore has to run first, or wxConfigBase::Get() creates
 * a default store instead.
 */
#include "controls/ui/AppResources.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <wx/app.h>
#include <wx/confbase.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/thread.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "controls/AppMetrics.h"
#include "controls/ImageFolder.h"
#include "controls/ui/ProgramFont.h"
#include "platform/KnownFolders.h"
#include "platform/LogFont.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"

namespace {

// Positions match m_fonts, so the order, the loops over four and the fallback index in GetFont
// change together.
constexpr int kFixedPoints[4] = {8, 10, 12, 14};
constexpr char kPlacementGroup[] = "/WindowPlacement/";
// A placement record: length, flags, show command, two points, the normal
// rectangle; 44 bytes.
constexpr std::size_t kPlacementSize = 44;
// Three four-byte fields and two eight-byte points come first: 12 + 16 = 28, and the rectangle's
// 16 bytes end at 44.
constexpr int kNormalRectOffset = 28;

// Right and bottom lie one past the last pixel, unlike wxRect::GetRight: left 10 and width 100
// give 110, not 109.
ScreenRect ToScreenRect(const wxRect& rect)
{
    return {rect.GetLeft(), rect.GetTop(), rect.GetLeft() + rect.GetWidth(), rect.GetTop() + rect.GetHeight()};
}

wxRect ToWxRect(const ScreenRect& rect)
{
    return {rect.left, rect.top, rect.Width(), rect.Height()};
}

void PutInt(std::array<std::uint8_t, kPlacementSize>& record, std::size_t offset, std::int32_t value)
{
    std::memcpy(record.data() + offset, &value, sizeof value);
}

std::int32_t GetInt(const std::uint8_t* data, std::size_t offset)
{
    // Copied bytewise, so the data needs no alignment; the caller has checked that offset + 4
    // stays within it.
    std::int32_t value = 0;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

} // namespace

CAppResources& CAppResources::Get()
{
    // Built on the first call, by one thread only even when several arrive together, as the
    // threads that read IsLocked may.
    static CAppResources resources;
    return resources;
}

void CAppResources::Initialise()
{
    // Logical DPI as the toolkit reports it; GTK scales its own drawing, so
    // this factor applies to our design constants only.
    const wxSize dpi = wxDisplay(0u).GetPPI();
    m_scaleX = ScaleFromDpi(dpi.GetWidth());
    m_scaleY = ScaleFromDpi(dpi.GetHeight());
    UseProgramFontFamily(kFontFace);
    // Size and face are taken together or not at all; without a usable pair the members keep their
    // values, initially kFontFace and 12.
    LogFont font;
    // The stored record's first field is the size in points; 0: nothing chosen.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetFont(font) && font.height > 0 && !font.GetFaceName().empty()) {
        m_uiFontFace = wxString(font.GetFaceName());
        m_uiFontSize = font.height;
    }
    CreateUIFonts();
}

bool CAppResources::LoadIconImageLists()
{
    const auto programFolder = CAppUtility::GetInstance().GetModulePath().parent_path();
    return ::LoadIconImageLists(m_icons, FindBuiltInIconFolder(programFolder),
                                CAppPrefMgr::GetInstance()->GetIconsFolder());
}

void CAppResources::FreeIconImageLists()
{
    ::FreeIconImageLists(m_icons);
}

wxFont MakePointFont(const wxString& face, int tenths)
{
    // Dividing by 10.0 keeps the fraction: 105 tenths make 10.5 points, where integer division
    // would give 10.
    wxFont font(wxFontInfo(tenths / 10.0).FaceName(face));
    return font;
}

bool CAppResources::CreateAppFonts()
{
    bool made = true;
    // A failure does not end the loop, so the remaining sizes are still made.
    for (int i = 0; i < 4; ++i) {
        m_fonts[i] = MakePointFont(kFontFace, kFixedPoints[i] * 10);
        made = made && m_fonts[i].IsOk();
    }
    return made;
}

const wxFont& CAppResources::GetFont(int points) const
{
    for (int i = 0; i < 4; ++i) {
        if (kFixedPoints[i] == points)
            return m_fonts[i];
    }
    // A size outside the list, such as 9, gets the 12-point font.
    return m_fonts[2];
}

void CAppResources::CreateUIFonts()
{
    // Small, normal, large, in the order the getters index; by the header's ratios a size of 12
    // gives 100, 120 and 150 tenths.
    const std::array<int, 3> tenths = UiFontTenths(m_uiFontSize);
    for (int i = 0; i < 3; ++i)
        m_uiFonts[i] = MakePointFont(m_uiFontFace, tenths[i]);
}

wxRect FitRectToMonitor(const wxRect& rect, int flags)
{
    // The centre decides the display: a rectangle at 1800 and 400 wide has its centre at 2000,
    // past the edge of a 1920-pixel screen. A centre on no display, as after a monitor is
    // unplugged, falls back to the first one.
    int index =
        wxDisplay::GetFromPoint(wxPoint(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2));
    if (index == wxNOT_FOUND)
        index = 0;
    const wxDisplay display(static_cast<unsigned>(index));
    const wxRect area = (flags & kFitWorkArea) != 0 ? display.GetClientArea() : display.GetGeometry();
    return ToWxRect(FitRectToArea(ToScreenRect(rect), ToScreenRect(area), flags));
}

wxRect FitWindowToMonitor(const wxRect& rect)
{
    int index =
        wxDisplay::GetFromPoint(wxPoint(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2));
    if (index == wxNOT_FOUND)
        index = 0;
    // The display is chosen as in FitRectToMonitor, but the area is the work area in every case.
    const wxDisplay display(static_cast<unsigned>(index));
    return ToWxRect(FitWindowToArea(ToScreenRect(rect), ToScreenRect(display.GetClientArea())));
}

void MoveWindowIntoMonitor(wxTopLevelWindow* window, const wxRect& rect, int flags)
{
    window->SetSize(FitRectToMonitor(rect, flags));
}

namespace {

void ForgetPlacements()
{
    // Get(false) does not create a store merely to empty it. DeleteAll drops all entries, not just
    // the placement group.
    if (wxConfigBase* config = wxConfigBase::Get(false); config != nullptr)
        (void)config->DeleteAll();
}

} // namespace

void InstallProfileStore()
{
    const auto path = GetPlacementStorePath();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    auto* config = new wxFileConfig("TarnwickVault", "Fernhollow", wxString(PathToWide(path)), wxString(),
                                    wxCONFIG_USE_LOCAL_FILE);
    // Set hands back the previous store, which the caller then owns; deleting null on the first
    // call does nothing.
    delete wxConfigBase::Set(config);
    static std::once_flag listening;
    // Registered once however often the store is replaced; ForgetPlacements looks up the current
    // store, so no stale pointer is kept.
    std::call_once(listening, [] {
        // The erase removed the file; what the store holds in memory goes
        // too, so that no later flush writes the old placements back.
        CAppPrefMgr::GetInstance()->AddLocalDataEraseListener([] {
            // The store belongs to the window thread, so an erase from another thread queues the
            // work there.
            if (wxIsMainThread())
                ForgetPlacements();
            else if (wxTheApp != nullptr)
                wxTheApp->CallAfter([] { ForgetPlacements(); });
        });
    });
}

void SaveDialogPlacement(wxTopLevelWindow* dialog)
{
    wxConfigBase* config = wxConfigBase::Get();
    if (config == nullptr)
        return;
    const wxRect rect = dialog->GetRect();
    // Zeroed, so the flags and the two points, which are not set below, are stored as 0.
    std::array<std::uint8_t, kPlacementSize> record{};
    PutInt(record, 0, static_cast<std::int32_t>(kPlacementSize));
    PutInt(record, 8, dialog->IsMaximized() ? 3 : 1);
    PutInt(record, kNormalRectOffset, rect.GetLeft());
    PutInt(record, kNormalRectOffset + 4, rect.GetTop());
    // GetRight is the last pixel inside, so 1 is added: left 100 and width 300 give 399, stored as
    // 400, and loading gets 400 - 100 = 300 back.
    PutInt(record, kNormalRectOffset + 8, rect.GetRight() + 1);
    PutInt(record, kNormalRectOffset + 12, rect.GetBottom() + 1);
    wxMemoryBuffer buffer;
    buffer.AppendData(record.data(), record.size());
    config->Write(wxString(kPlacementGroup) + "Dialogs", buffer);
    config->Flush();
}

bool LoadDialogPlacementRect(wxRect& rect)
{
    wxConfigBase* config = wxConfigBase::Get();
    wxMemoryBuffer buffer;
    if (config == nullptr || !config->Read(wxString(kPlacementGroup) + "Dialogs", &buffer) ||
        buffer.GetDataLen() < kPlacementSize)
        return false;
    const auto* data = static_cast<const std::uint8_t*>(buffer.GetData());
    const int left = GetInt(data, kNormalRectOffset);
    const int top = GetInt(data, kNormalRectOffset + 4);
    const int right = GetInt(data, kNormalRectOffset + 8);
    const int bottom = GetInt(data, kNormalRectOffset + 12);
    // Computed in 64 bits because damaged edges could overflow an int: 2000000000 minus
    // -2000000000 is 4000000000, which the check below rejects.
    const std::int64_t width = std::int64_t{right} - left;
    const std::int64_t height = std::int64_t{bottom} - top;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    rect = wxRect(left, top, static_cast<int>(width), static_cast<int>(height));
    return true;
}

bool RestoreDialogPlacement(wxTopLevelWindow* dialog)
{
    wxRect rect;
    if (!LoadDialogPlacementRect(rect))
        return false;
    // Set before the fit, so that the display and position are worked out for the size the dialog
    // will really have.
    rect.SetSize(dialog->GetSize());
    MoveWindowIntoMonitor(dialog, rect, kFitWorkArea);
    return true;
}

bool LoadMainWindowPlacement(wxRect& rect, int& flags, int& showCmd)
{
    wxConfigBase* config = wxConfigBase::Get();
    if (config == nullptr)
        return false;
    wxString text;
    long flagValue = 0;
    long showValue = 0;
    if (!config->Read(wxString(kPlacementGroup) + "MainWindowRect", &text) ||
        !config->Read(wxString(kPlacementGroup) + "Flags", &flagValue) ||
        !config->Read(wxString(kPlacementGroup) + "ShowCmd", &showValue))
        return false;
    long left = 0, top = 0, right = 0, bottom = 0;
    // "100,50,1100,850" becomes a rectangle at 100,50 of 1000 by 800. The outputs are written only
    // after every check has passed.
    const wxArrayString parts = wxSplit(text, ',');
    if (parts.size() != 4 || !parts[0].ToLong(&left) || !parts[1].ToLong(&top) || !parts[2].ToLong(&right) ||
        !parts[3].ToLong(&bottom) || right <= left || bottom <= top)
        return false;
    rect = wxRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top));
    flags = static_cast<int>(flagValue);
    showCmd = static_cast<int>(showValue);
    return true;
}

void SaveMainWindowPlacement(const wxRect& rect, int flags, int showCmd)
{
    wxConfigBase* config = wxConfigBase::Get();
    if (config == nullptr)
        return;
    config->Write(
        wxString(kPlacementGroup) + "MainWindowRect",
        wxString::Format("%d,%d,%d,%d", rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetBottom() + 1));
    config->Write(wxString(kPlacementGroup) + "Flags", static_cast<long>(flags));
    config->Write(wxString(kPlacementGroup) + "ShowCmd", static_cast<long>(showCmd));
    config->Flush();
}
