/*
 * Maps numbers to weak references to windows in one process-wide table, so a lookup gives null
 * rather than a dangling pointer.
 */
#include "controls/ui/WindowRegistry.h"

CWindowRegistry& CWindowRegistry::Get()
{
    static CWindowRegistry registry;
    return registry;
}

UIWindowId CWindowRegistry::Register(wxWindow* window)
{
    // Counts on even after Clear, so an old number is not handed to a newer window.
    const UIWindowId id = m_nextId++;
    Register(id, window);
    return id;
}

void CWindowRegistry::Register(UIWindowId id, wxWindow* window)
{
    m_windows[id] = window;
}

void CWindowRegistry::Unregister(UIWindowId id)
{
    m_windows.erase(id);
}

wxWindow* CWindowRegistry::Find(UIWindowId id) const
{
    const auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : it->second.get();
}

void CWindowRegistry::Clear()
{
    m_windows.clear();
}
