#include "support/TestHome.h"

// Made before the fuzzer starts and removed when it exits, so a long run
// never writes the real log or preferences.
static const CTestHome g_fuzzHome("tw-fuzz-");

// An input allocates up to a few megabytes. AddressSanitizer holds freed
// memory back for 256 MB of later allocations by default, so every input
// would work in memory never touched before, and the page faults cost more
// than the input; 16 MB still outlasts an input many times over, so a use
// after free within one is caught as before. ASAN_OPTIONS can still set it.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
