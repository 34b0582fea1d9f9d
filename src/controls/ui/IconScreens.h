#pragma once

#include <filesystem>

#include <wx/bitmap.h>

class CIconImageLists;

// Pictures of the icon views for the screens tool: "icon-list" is a list of
// three-line rows in check mode with a selection, scrolled; "icon-sets" is the
// grid of every built-in icon at 48 and 64 pixels.
wxBitmap RenderIconListScreen(const CIconImageLists& lists);
wxBitmap RenderIconSetsScreen(const CIconImageLists& lists);

[[nodiscard]] bool SaveScreenPng(const wxBitmap& bitmap, const std::filesystem::path& path);
