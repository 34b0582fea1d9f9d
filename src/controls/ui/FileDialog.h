#pragma once

#include <filesystem>
#include <string>

class wxWindow;

// An open or save dialog (resizable; saving asks before overwriting; no
// extension is added). `filter` is "description|pattern|..." (trailing "|"
// ignored). `path` gives the proposed file and receives the chosen one; true
// on OK.
bool ShowFileDialog(bool open, wxWindow* parent, const std::wstring& title, const std::wstring& filter,
                    std::filesystem::path& path, const std::filesystem::path& initialFolder);
