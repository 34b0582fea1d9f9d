/*
 * Makes a uniquely named folder in the temporary directory and deletes its tree at the end; if
 * making it fails, the path stays empty and nothing is deleted.
 */
#include "support/ScratchFolder.h"

#include <cstdlib>
#include <string>
#include <system_error>

CScratchFolder::CScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-scratch-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
}

CScratchFolder::~CScratchFolder()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}
