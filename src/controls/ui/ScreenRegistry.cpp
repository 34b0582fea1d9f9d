/*
 * Keeps one program-wide list of named screens, each either opened as a window or rendered as a
 * bitmap. The two public functions fill an entry, leave the other kind's callback empty and pass
 * it to Register, which keeps names unique.
 */
#include "controls/ui/ScreenRegistry.h"

#include <wx/bitmap.h>
#include <wx/frame.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/IconScreens.h"

namespace {

std::vector<ScreenEntry>& Screens()
{
    // Created on first use, so registering does not depend on the order of static initialisation.
    static std::vector<ScreenEntry> screens;
    return screens;
}

} // namespace

namespace {

void Register(ScreenEntry screen)
{
    for (ScreenEntry& entry : Screens()) {
        if (entry.name == screen.name) {
            // Overwritten in place, so the screen keeps its position.
            entry = std::move(screen);
            return;
        }
    }
    Screens().push_back(std::move(screen));
}

} // namespace

void RegisterScreen(std::string name, std::function<wxTopLevelWindow*()> open,
                    std::function<std::vector<wxWindow*>(wxTopLevelWindow&)> fresh)
{
    Register({std::move(name), std::move(open), {}, std::move(fresh)});
}

void RegisterScreenPicture(std::string name, std::function<wxBitmap()> render)
{
    Register({std::move(name), {}, std::move(render), {}});
}

const std::vector<ScreenEntry>& RegisteredScreens()
{
    return Screens();
}

void RegisterIconScreens()
{
    // The icon lists are fetched when the picture is rendered, not now.
    RegisterScreenPicture("icon-list", [] { return RenderIconListScreen(CAppResources::Get().GetIconLists()); });
    RegisterScreenPicture("icon-sets", [] { return RenderIconSetsScreen(CAppResources::Get().GetIconLists()); });
}
