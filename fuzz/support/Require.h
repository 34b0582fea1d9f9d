#pragma once

#include <cstdlib>

// A property every input must keep; the fuzzer reports the input that broke it.
inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}
