#pragma once

#include <sys/resource.h>

#include <csignal>

// Files of this process whose writes fail beyond a small size, as on a full
// disk, until the object goes.
class CScopedFileSizeLimit {
public:
    explicit CScopedFileSizeLimit(rlim_t bytes);
    ~CScopedFileSizeLimit();
    CScopedFileSizeLimit(const CScopedFileSizeLimit&) = delete;
    CScopedFileSizeLimit& operator=(const CScopedFileSizeLimit&) = delete;

private:
    struct rlimit m_oldLimit {};
    struct sigaction m_oldAction {};
};
