#pragma once

#include <filesystem>

#include "platform/UIServices.h"

// Silent deletes and moves of whole files and folder trees, without a
// recycle bin and without asking anything. The owner window is accepted for
// the callers' sake; nothing is shown.
//
// Neither follows a symbolic link: a link met inside a tree is removed or
// moved as a link, and a path that is itself a link names the link. Empty and
// relative paths, the root folder and the home folder are refused.

// Deletes the file or the folder with everything in it. True when all of it
// is gone; false when the path does not exist, is refused, or something in it
// could not be removed (what could be removed is gone).
[[nodiscard]] bool ShellFileOperation(const std::filesystem::path& path, UIWindowId owner = 0);

// Moves the file or folder into the destination folder, which is created
// (one level) when missing. Files of the same name at the destination are
// replaced and folders of the same name are merged. True when everything was
// moved.
[[nodiscard]] bool ShellMoveFiles(const std::filesystem::path& source, const std::filesystem::path& destinationFolder,
                                  UIWindowId owner = 0);
