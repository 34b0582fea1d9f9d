#pragma once

#include <filesystem>

// A scratch folder in memory (/dev/shm), for moves across file systems; its
// path is empty when it could not be made. Removed when the object goes.
class CMemoryScratchFolder {
public:
    // True when /dev/shm is a writable file system apart from `other`'s.
    static bool IsApartFrom(const std::filesystem::path& other);

    explicit CMemoryScratchFolder(const char* prefix);
    ~CMemoryScratchFolder();
    CMemoryScratchFolder(const CMemoryScratchFolder&) = delete;
    CMemoryScratchFolder& operator=(const CMemoryScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};
