/*
 * Ties a forked helper to its parent's life and silences it.
 */
#include "support/ui/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

void DetachChildStreams(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Catches a parent that died before prctl took effect.
    if (getppid() != parent)
        _exit(1);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
}
