/*
 * Stores the main window's rectangle and state through the global wxConfig object and reads them
 * back, along with the dialogs' shared rectangle. Rectangles travel as packed bytes: saving packs
 * them, and loading reads the raw bytes first and then unpacks them. A load gives a whole result
 * or nothing, so callers never see a half-filled placement.
 */
#include "app/ui/MainWindowPlacement.h"

#include <wx/config.h>
#include <wx/gdicmn.h>

namespace {

constexpr wchar_t kSection[] = L"/WindowPlacement/";

// The leading slash in the section makes the path absolute, so the config object's current path
// has no effect.
wxString Key(const wchar_t* name)
{
    return wxString(kSection) + name;
}

std::optional<std::vector<std::uint8_t>> ReadBinary(const wchar_t* name)
{
    wxConfigBase* config = wxConfigBase::Get();
    wxMemoryBuffer buffer;
    if (config == nullptr || !config->Read(Key(name), &buffer))
        return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(buffer.GetData());
    return std::vector<std::uint8_t>(data, data + buffer.GetDataLen());
}

} // namespace

std::optional<MainWindowPlacement> LoadMainWindowPlacement()
{
    wxConfigBase* config = wxConfigBase::Get();
    const auto bytes = ReadBinary(L"MainWindowRect");
    MainWindowPlacement placement;
    // Each read fails on a missing key, and one failure drops the whole placement, even when the
    // rectangle itself was found.
    if (config == nullptr || !bytes || !config->Read(Key(L"Flags"), &placement.flags) ||
        !config->Read(Key(L"ShowCmd"), &placement.showCmd))
        return std::nullopt;
    const auto rect = UnpackWindowRect(*bytes);
    if (!rect)
        return std::nullopt;
    placement.rect = *rect;
    return placement;
}

void SaveMainWindowPlacement(const wxRect& normal, bool maximized)
{
    wxConfigBase* config = wxConfigBase::Get();
    if (config == nullptr || normal.IsEmpty())
        return;
    // wxRect's right and bottom are the last pixels inside, while the packed edges lie one past
    // them: left 100 and width 800 give GetRight() 899, stored as 900.
    const auto bytes =
        PackWindowRect({normal.GetLeft(), normal.GetTop(), normal.GetRight() + 1, normal.GetBottom() + 1});
    wxMemoryBuffer buffer;
    buffer.AppendData(bytes.data(), bytes.size());
    config->Write(Key(L"MainWindowRect"), buffer);
    config->Write(Key(L"Flags"), 0L);
    config->Write(Key(L"ShowCmd"), maximized ? kShowMaximized : kShowNormal);
    // Writes the values out now instead of when the config object is destroyed.
    config->Flush();
}

std::optional<WindowRect> LoadDialogPlacementRect()
{
    const auto bytes = ReadBinary(L"Dialogs");
    return bytes ? DialogPlacementRect(*bytes) : std::nullopt;
}
