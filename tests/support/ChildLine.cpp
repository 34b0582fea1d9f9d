/*
 * Reads one line from a pipe, polling before each read so that a silent writer cannot block it
 * past the deadline.
 */
#include "support/ChildLine.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

std::string ReadChildLine(int fd, std::chrono::seconds guard)
{
    const auto deadline = std::chrono::steady_clock::now() + guard;
    std::string line;
    while (line.size() < 4096) {
        // Recomputed each round, so interrupted calls and slow bytes share one deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        // One byte at a time leaves whatever follows the line end in the pipe.
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}
