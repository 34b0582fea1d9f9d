#pragma once

#include <atomic>
#include <memory>

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "controls/ui/IconImageLists.h"

class wxTopLevelWindow;

// What every window reads from the application: the whole-number scale of
// design sizes, the fixed "Open Sans" fonts, the user-interface fonts, the
// locked flag and the shared window placement. Window thread only, but for
// IsLocked, which the phone sync threads read.
class CAppResources {
public:
    static CAppResources& Get();

    // Reads the screen's DPI and the user-interface font setting (key13).
    void Initialise();
    int GetScaleX() const { return m_scaleX; }
    int GetScaleY() const { return m_scaleY; }

    // 8, 10, 12 and 14 points; false when one could not be made.
    bool CreateAppFonts();
    const wxFont& GetFont(int points) const;
    // Fonts of the chosen face at size / 1.2, size and size / 0.8.
    void CreateUIFonts();
    const wxFont& GetUIFontSmall() const { return m_uiFonts[0]; }
    const wxFont& GetUIFont() const { return m_uiFonts[1]; }
    const wxFont& GetUIFontLarge() const { return m_uiFonts[2]; }
    const wxString& GetUIFontFace() const { return m_uiFontFace; }
    int GetUIFontSize() const { return m_uiFontSize; }

    // The record and type icons at 48 and 64 pixels.
    CIconImageLists& GetIconLists() { return m_icons; }
    // Loads them from beside the program and the custom icons folder; shows
    // its own message on failure.
    bool LoadIconImageLists();
    void FreeIconImageLists();

    bool IsLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }

private:
    int m_scaleX = 1;
    int m_scaleY = 1;
    wxFont m_fonts[4];
    wxFont m_uiFonts[3];
    wxString m_uiFontFace = kFontFace;
    int m_uiFontSize = 12;
    std::atomic<bool> m_locked{false};
    CIconImageLists m_icons;

public:
    static constexpr const char* kFontFace = "Open Sans";
};

// A font of the face at a size in tenths of a point.
wxFont MakePointFont(const wxString& face, int tenths);

// The rectangle placed on the display nearest to it (FitRectToArea).
wxRect FitRectToMonitor(const wxRect& rect, int flags);
// The rectangle made to fit whole in the work area of the display nearest
// to it (FitWindowToArea).
wxRect FitWindowToMonitor(const wxRect& rect);
// Moves the window there without raising it.
void MoveWindowIntoMonitor(wxTopLevelWindow* window, const wxRect& rect, int flags);

// One placement shared by every dialog that keeps its place, in the profile
// ("WindowPlacement", "Dialogs"). A restored dialog opens where the stored
// one was and keeps its own size: the dialogs that share the place differ
// in content, and another's size would cut this one or leave empty bands.
void SaveDialogPlacement(wxTopLevelWindow* dialog);
bool RestoreDialogPlacement(wxTopLevelWindow* dialog);
// The stored dialog's rectangle; false when none is stored whole.
bool LoadDialogPlacementRect(wxRect& rect);
// The main window's last place ("MainWindowRect", "Flags", "ShowCmd"); false
// unless all three are stored.
bool LoadMainWindowPlacement(wxRect& rect, int& flags, int& showCmd);
void SaveMainWindowPlacement(const wxRect& rect, int flags, int showCmd);

// The profile store (wxFileConfig under the maker's name).
void InstallProfileStore();
