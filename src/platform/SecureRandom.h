#pragma once

#include <cstddef>
#include <cstdint>

// The kernel's cryptographic random source. Keys, tokens, nonces and
// generated passwords come from here, never from a seeded generator.

// Fills `data` with random bytes; false only when the kernel offers no
// random source at all.
[[nodiscard]] bool SecureRandomBytes(void* data, std::size_t length);

// A random number, uniform over its range. A machine without a working
// random source cannot make secrets safely, so these end the process
// rather than hand out predictable numbers.
std::uint32_t SecureRandomUint32();
// Uniform in [0, bound), without modulo bias; 0 when bound is 0.
std::uint32_t SecureRandomBelow(std::uint32_t bound);
