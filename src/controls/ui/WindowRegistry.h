#pragma once

#include <functional>
#include <unordered_map>

#include <wx/weakref.h>
#include <wx/window.h>

#include "platform/Dispatcher.h"
#include "platform/UIServices.h"

// Windows that work from other threads may reach, by number. A worker keeps
// the number, never the window: when its result arrives on the window thread
// the window is looked up again and is simply not found once it has been
// destroyed. Used on the window thread only.
class CWindowRegistry {
public:
    static CWindowRegistry& Get();

    // A new number for the window.
    UIWindowId Register(wxWindow* window);
    // A fixed number (the main frame's), replacing whatever held it.
    void Register(UIWindowId id, wxWindow* window);
    void Unregister(UIWindowId id);
    // The window, or null when it was never registered or is destroyed.
    wxWindow* Find(UIWindowId id) const;
    template <typename Window> Window* FindAs(UIWindowId id) const { return dynamic_cast<Window*>(Find(id)); }
    void Clear();

private:
    std::unordered_map<UIWindowId, wxWeakRef<wxWindow>> m_windows;
    UIWindowId m_nextId = kFirstRegisteredWindowId;

    static constexpr UIWindowId kFirstRegisteredWindowId = 1000;
};

// The main frame's number.
inline constexpr UIWindowId kMainFrameWindowId = 1;

// Posts `action` to the window thread, where it runs with the window
// registered under `id` when that window still exists (and is a `Window`).
template <typename Window> void PostToWindow(UIWindowId id, std::function<void(Window&)> action)
{
    GetDispatcher()->Post([id, action = std::move(action)] {
        if (auto* window = CWindowRegistry::Get().FindAs<Window>(id))
            action(*window);
    });
}
