/*
 * Fills buffers with kernel randomness through getrandom, falling back to the /dev/urandom device
 * where that call does not exist. SecureRandomBelow draws from SecureRandomUint32, which in turn
 * draws from SecureRandomBytes. SecureRandomBytes reports failure to its caller; the number
 * functions abort instead.
 */
#include "platform/SecureRandom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

bool ReadUrandom(unsigned char* out, std::size_t length)
{
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (length > 0) {
        const ssize_t got = read(fd, out, length);
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 would be end of file; counting it as failure keeps the loop from spinning.
        if (got <= 0) {
            close(fd);
            return false;
        }
        out += got;
        length -= std::size_t(got);
    }
    close(fd);
    return true;
}

} // namespace

bool SecureRandomBytes(void* data, std::size_t length)
{
    auto* out = static_cast<unsigned char*>(data);
    while (length > 0) {
        const ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Kernels before getrandom still have the device.
            return errno == ENOSYS && ReadUrandom(out, length);
        }
        out += got;
        length -= std::size_t(got);
    }
    return true;
}

std::uint32_t SecureRandomUint32()
{
    std::uint32_t value = 0;
    if (!SecureRandomBytes(&value, sizeof value)) {
        std::fputs("Tarnwick Vault: the system's random source failed\n", stderr);
        std::abort();
    }
    return value;
}

std::uint32_t SecureRandomBelow(std::uint32_t bound)
{
    if (bound <= 1)
        return 0;
    // Reject the top partial block so every value is equally likely.
    const std::uint32_t limit = std::uint32_t(-bound) % bound; // 2^32 mod bound
    // With bound 10 the limit is 4294967296 mod 10 = 6: draws 0 to 5 are thrown away, and the
    // 4294967290 values left give each remainder equally often.
    for (;;) {
        const std::uint32_t value = SecureRandomUint32();
        if (value >= limit)
            return value % bound;
    }
}
