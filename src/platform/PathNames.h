#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Path texts taken apart and put together as texts. The only separator these
// functions know is '/'; they never look at the file system and never fail.
inline constexpr wchar_t kPathSeparator = L'/';

// Appends one separator between a non-empty path that does not end with one
// and a non-empty name that does not begin with one; no separator is ever
// removed, so "dir/" and "/name" give "dir//name".
void AppendPathComponent(std::wstring& path, std::wstring_view name);
std::wstring CombinePath(std::wstring_view folder, std::wstring_view name);

// Replaces the path by the text after its last separator and gives the text
// before it as the folder part; a path without a separator stays whole and
// the folder part is empty.
void SplitPath(std::wstring& path, std::wstring& folder);
std::wstring GetFileNamePart(std::wstring_view path);
std::wstring GetFolderPart(std::wstring_view path);

// The extension dot is the last '.' after the last separator, unless it is the
// text's first character (".profile" has none). The extension excludes it.
std::wstring GetFileExtension(std::wstring_view path);
// Cuts the path at the extension dot. False, and the path unchanged, when it
// has none; an empty path gives true.
bool RemoveExtension(std::wstring& path);

// Conversions between path texts and file-system paths that never throw: the
// file system's bytes are UTF-8 here, and bytes that are not valid UTF-8
// become U+FFFD in the text. (std::filesystem::path's own wide conversion
// depends on the locale and throws in the "C" locale.)
std::filesystem::path WideToPath(std::wstring_view text);
std::wstring PathToWide(const std::filesystem::path& path);

// The program file's full path, read from /proc/self/exe; empty on failure.
std::filesystem::path GetProgramFilePath();
// The folder of the program file, without a trailing separator; empty on
// failure.
void GetProgramFolder(std::filesystem::path& folder);
