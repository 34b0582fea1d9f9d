/*
 * Creates the folder on construction and deletes its tree on destruction; a non-empty m_path is
 * what marks it as owned.
 */
#include "platform/PrivateFolder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

CPrivateFolder::CPrivateFolder(const std::filesystem::path& parent, std::string_view prefix)
{
    if (parent.empty())
        return;
    std::string pattern = (parent / (std::string(prefix) + ".XXXXXX")).native();
    if (mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
}

CPrivateFolder::~CPrivateFolder()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::filesystem::path CPrivateFolder::Keep()
{
    std::filesystem::path path = std::move(m_path);
    // A moved-from path has no guaranteed content, and the destructor would delete whatever it
    // still named.
    m_path.clear();
    return path;
}
