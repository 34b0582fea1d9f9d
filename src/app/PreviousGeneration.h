#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Takes a previous-generation installation over into this one, after the
// unlock on a computer not yet set up: its vault, attachments and icons.
//
// With a user directory D of its own, the data goes to D followed by "(v8)"
// and that folder becomes the database folder only once every copy and the
// move of the vault file worked; otherwise the default folder stays in force
// and the person is told. The steps are replaceable for tests.
struct PreviousGenerationSteps {
    // Converts the old vault into the current database file.
    std::function<bool()> importDatabase;
    // The old installation's user directory; empty for the default layout.
    std::function<std::wstring()> readUserDirectory;
    std::function<std::wstring()> readCurrentUser;
    // 0 or an errno value, as CopyFolderTree.
    std::function<int(const std::filesystem::path&, const std::filesystem::path&)> copyTree;
    // Moves the vault file; false when it stayed.
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> moveFile;
};

// The steps on the real files and the current database.
PreviousGenerationSteps RealPreviousGenerationSteps();

// True when the data was taken over whole.
[[nodiscard]] bool ConvertPreviousGeneration(const PreviousGenerationSteps& steps);

inline constexpr wchar_t kConversionFailedText[] =
    L"Your data from the previous version of Tarnwick could not be taken over completely (%s). Your old data is "
    L"left as it was.";
