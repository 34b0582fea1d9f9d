#pragma once

#include <filesystem>
#include <utility>
#include <vector>

// The file operations a move of the data folders is made of; each gives 0 or
// an errno value. Tests inject failures through them.
class IDataFileOps {
public:
    virtual ~IDataFileOps() = default;
    virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // A copy of the file or of the folder tree at `to`.
    virtual int Copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // The file, or the folder with everything in it.
    virtual int Remove(const std::filesystem::path& path) = 0;
    // The folder with every missing parent.
    virtual int CreateFolders(const std::filesystem::path& path) = 0;
};

// The file system's own operations.
IDataFileOps& SystemDataFileOps();

// Moves files and folders one at a time and can put all of them back. A move
// never replaces anything at its target; across file systems it copies, then
// removes the source, and a source that could not be removed whole is made
// whole again from the copy before the step fails.
class CDataMove {
public:
    explicit CDataMove(IDataFileOps& ops) : m_ops(ops) {}

    // False when it failed; the source is then as it was and nothing is left
    // at the target.
    [[nodiscard]] bool Move(const std::filesystem::path& from, const std::filesystem::path& to);
    // Moves back everything moved so far, newest first; false when something
    // could not be put back (logged, and the rest is still tried).
    [[nodiscard]] bool Undo();

private:
    IDataFileOps& m_ops;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> m_done;
};
