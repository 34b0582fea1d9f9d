#include "controls/ui/CachedLook.h"

#include <vector>

#include <wx/event.h>
#include <wx/graphics.h>

namespace {

// Theme changes reach the top-level windows, not always their children: a
// filter of every event counts them.
std::uint64_t g_themeChanges = 1;

class CThemeChangeCount final : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_SYS_COLOUR_CHANGED)
            ++g_themeChanges;
        return Event_Skip;
    }
};

} // namespace

const wxVisualAttributes& CCachedLook::Get(const std::function<wxVisualAttributes()>& read) const
{
    // Installed for the life of the program, on the window thread.
    static const bool counting = [] {
        wxEvtHandler::AddFilter(new CThemeChangeCount);
        return true;
    }();
    (void)counting;
    if (!m_look || m_theme != g_themeChanges) {
        m_look = read();
        m_theme = g_themeChanges;
    }
    return *m_look;
}

namespace {

struct CachedFont {
    wxFont font;
    wxColour colour;
    wxGraphicsFont made;
};

} // namespace

void SetCachedFont(wxGraphicsContext& gc, const wxFont& font, const wxColour& colour)
{
    // Windows belong to the main thread, and a window uses a handful of fonts.
    static std::vector<CachedFont> fonts;
    constexpr std::size_t kMostFonts = 64;
    for (const CachedFont& kept : fonts)
        if (kept.colour == colour && kept.font == font) {
            gc.SetFont(kept.made);
            return;
        }
    if (fonts.size() >= kMostFonts)
        fonts.clear();
    fonts.push_back({font, colour, gc.CreateFont(font, colour)});
    gc.SetFont(fonts.back().made);
}
