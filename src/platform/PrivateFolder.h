#pragma once

#include <filesystem>
#include <string_view>

// A folder only the user can enter (0700), made under a unique name
// ("<prefix>.XXXXXX") inside `parent`, and removed with everything in it
// when the object goes unless it was kept.
class CPrivateFolder {
public:
    CPrivateFolder(const std::filesystem::path& parent, std::string_view prefix);
    ~CPrivateFolder();
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    // Empty when the folder could not be made (errno tells why).
    const std::filesystem::path& Path() const { return m_path; }
    // The folder stays; its path is handed over.
    std::filesystem::path Keep();

private:
    std::filesystem::path m_path;
};
