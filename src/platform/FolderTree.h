#pragma once

#include <filesystem>

#include "platform/SystemErrors.h"

// Walks over whole folder trees. Each gives 0, an errno value (SystemErrors.h)
// from the first step that failed, or -1 when a path is empty; a walk that
// stops leaves what it already did.
//
// None of them follows a symbolic link: a link inside a tree is deleted, moved
// or copied as a link, and a target path that is itself a link is refused
// (ELOOP). Relative paths, the root folder and the home folder are refused as
// targets (EINVAL), and so is a destination inside its source.

// Deletes every file of the tree; the folders stay, empty.
[[nodiscard]] int DeleteFolderTree(const std::filesystem::path& folder);

// Copies the tree into the destination (created when missing), replacing
// files of the same name there; the destination's other files stay. Each file
// is written beside its final name and renamed over it, with the source's
// permissions and modification time.
[[nodiscard]] int CopyFolderTree(const std::filesystem::path& source, const std::filesystem::path& destination);

// Moves the files of the folder into the destination (created when missing).
// A file whose name the destination already has stays in the source; a
// subfolder is copied as by CopyFolderTree and stays in the source too.
[[nodiscard]] int MoveFolderTree(const std::filesystem::path& source, const std::filesystem::path& destination);
