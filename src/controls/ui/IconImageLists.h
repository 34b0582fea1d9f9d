#pragma once

#include <filesystem>

#include "controls/ui/ResourceImage.h"

// The record and type icons at 48 and 64 pixels: the built-in ones (ids 0 to
// 329, at their own positions), then the user's custom icons.
class CIconImageLists {
public:
    static constexpr int kRequiredIcons = 330;

    CResourceImageList& GetIconList48() { return m_icons48; }
    CResourceImageList& GetIconList64() { return m_icons64; }
    const CResourceImageList& GetIconList48() const { return m_icons48; }
    const CResourceImageList& GetIconList64() const { return m_icons64; }
    int GetBuiltInIconCount() const { return m_nBuiltInIcons; }

private:
    friend bool LoadIconImageLists(CIconImageLists&, const std::filesystem::path&, const std::filesystem::path&);

    CResourceImageList m_icons48{48};
    CResourceImageList m_icons64{64};
    int m_nBuiltInIcons = 0;
};

// Loads the lists afresh: builtInFolder holds "48px" and "64px"
// (FindBuiltInIconFolder); the custom icons folder may be empty. Message 33
// when the 48-pixel folder is missing, 34 when fewer than 330 icons were
// loaded; both return false.
[[nodiscard]] bool LoadIconImageLists(CIconImageLists& lists, const std::filesystem::path& builtInFolder,
                                      const std::filesystem::path& customFolder);
// Empties both lists (at exit and before reloads).
void FreeIconImageLists(CIconImageLists& lists);
