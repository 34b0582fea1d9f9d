/*
 * Builds a folder tree for the process and points HOME, the XDG variables and TMPDIR into it. The
 * destructor deletes the tree but leaves the variables as set, so the object should outlive all
 * code that uses them.
 */
#include "support/TestHome.h"

#include <cstdlib>
#include <string>

CTestHome::CTestHome(const char* prefix)
{
    // The temporary directory is looked up before TMPDIR changes below, so the root lies in the
    // outer one.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    m_root = pattern;
    const auto home = m_root / "home";
    std::error_code error;
    std::filesystem::create_directories(home / "Documents", error);
    std::filesystem::create_directories(m_root / "tmp", error);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
    setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    std::filesystem::create_directories(m_root / "run", error);
    // The XDG specification wants the runtime folder open to its owner alone, mode 0700.
    std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all, error);
}

CTestHome::~CTestHome()
{
    std::error_code ignored;
    if (!m_root.empty())
        std::filesystem::remove_all(m_root, ignored);
}
