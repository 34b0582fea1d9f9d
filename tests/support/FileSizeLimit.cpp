/*
 * Lowers the soft file size limit and ignores SIGXFSZ, so a write past the limit fails with EFBIG
 * instead of ending the process; the destructor restores both.
 */
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

CScopedFileSizeLimit::CScopedFileSizeLimit(rlim_t bytes)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &m_oldAction);
    ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
    struct rlimit limit = m_oldLimit;
    // The hard limit stays as it was, since an unprivileged process could not raise it again.
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

CScopedFileSizeLimit::~CScopedFileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
    ::sigaction(SIGXFSZ, &m_oldAction, nullptr);
}
