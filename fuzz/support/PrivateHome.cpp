#include "support/PrivateHome.h"

// Set up before the fuzzer starts and removed when it exits, so a long run
// never writes the real log or preferences.
static const CPrivateHome g_privateHome("tw-fuzz-");
