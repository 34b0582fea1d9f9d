#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

// The image id a file's name gives: the decimal number its name (without
// folder and extension) starts with; 0 when it starts with no digit.
// Numbers beyond the range of int stay at its largest value.
int ParseImageId(std::wstring_view path);

struct ImageFile {
    int id = 0;
    std::filesystem::path path;
};

// The ".png" files (extension in any letter case) of a folder, sub-folders
// skipped, ordered by id and then by name: directory order differs between
// file systems, and the built-in icons must keep their positions. A folder
// that is missing or cannot be read gives no files.
std::vector<ImageFile> ListImageFolder(const std::filesystem::path& folder);

// The folder that holds the built-in icons ("48px" and "64px"): "icons" beside
// the program, else "../share/tarnwick-vault/icons" from the program's folder.
// Empty when neither has a "48px" folder.
std::filesystem::path FindBuiltInIconFolder(const std::filesystem::path& programFolder);
