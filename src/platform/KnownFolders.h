#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The user's folders, found the XDG way. None of them is ever the current
// folder: a lookup that cannot give an absolute path fails.
enum class ShellFolder { Documents };

// The folder's path, created when missing. On failure the out path stays as it
// was and two entries go to the log (error marker, then "code ---> message").
[[nodiscard]] bool GetSpecialFolderPath(ShellFolder folder, std::filesystem::path& path);
[[nodiscard]] bool GetDocumentsFolder(std::filesystem::path& path);

// The same lookup without the log entries: for the log itself, which must not
// write to itself while it is finding its own file. Gives the errno value of
// the failure, 0 on success.
int LookUpSpecialFolder(ShellFolder folder, std::filesystem::path& path);

// $HOME when it is an absolute path, else the password database's entry for
// the user; empty when neither gives an absolute path.
std::filesystem::path GetHomeFolder();
// $XDG_CONFIG_HOME when it is absolute, else the home folder's ".config";
// empty without a home folder.
std::filesystem::path GetXdgConfigHome();
// The windows' placement store, "Fernhollow/TarnwickVault.profile" in the
// config folder; empty without one.
std::filesystem::path GetPlacementStorePath();

// XDG_DOCUMENTS_DIR of a user-dirs.dirs text: "$HOME/..." relative to the home
// folder, or an absolute path; the shell escapes of double-quoted text are
// undone. Nothing when the text has no usable entry.
std::optional<std::filesystem::path> ParseUserDirsEntry(std::string_view content, std::string_view key,
                                                        const std::filesystem::path& home);
