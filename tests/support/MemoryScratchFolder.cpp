/*
 * Makes a uniquely named folder under /dev/shm and deletes it with its contents at the end.
 */
#include "support/MemoryScratchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

bool CMemoryScratchFolder::IsApartFrom(const std::filesystem::path& other)
{
    struct stat memory {};
    struct stat disk {};
    // Differing device numbers mean separate file systems, between which a plain rename fails with
    // EXDEV.
    return stat("/dev/shm", &memory) == 0 && stat(other.c_str(), &disk) == 0 && memory.st_dev != disk.st_dev &&
           access("/dev/shm", W_OK) == 0;
}

CMemoryScratchFolder::CMemoryScratchFolder(const char* prefix)
{
    std::string pattern = std::string("/dev/shm/") + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
    if (mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
}

CMemoryScratchFolder::~CMemoryScratchFolder()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}
