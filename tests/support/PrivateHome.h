#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A HOME, XDG folders and a temporary folder of the process's own, inside one
// fresh folder that goes with everything in it when the object goes. Tests,
// benchmarks and fuzz targets run under one, so none reads or changes the
// real user's files or leaves anything behind.
class CPrivateHome {
public:
    // The folder's name begins with `prefix`, e.g. "tw-test-".
    explicit CPrivateHome(const char* prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_root = pattern;
        const auto home = m_root / "home";
        std::error_code error;
        std::filesystem::create_directories(home / "Documents", error);
        std::filesystem::create_directories(m_root / "run", error);
        std::filesystem::create_directories(m_root / "tmp", error);
        std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all, error);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    }
    ~CPrivateHome()
    {
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }
    CPrivateHome(const CPrivateHome&) = delete;
    CPrivateHome& operator=(const CPrivateHome&) = delete;

    bool Ok() const { return !m_root.empty(); }

private:
    std::filesystem::path m_root;
};
