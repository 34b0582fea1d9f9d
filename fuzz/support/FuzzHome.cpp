#include "support/TestHome.h"

// Made before the fuzzer starts and removed when it exits, so a long run
// never writes the real log or preferences.
static const CTestHome g_fuzzHome("tw-fuzz-");
