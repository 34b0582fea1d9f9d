#include <benchmark/benchmark.h>

#include "support/PrivateHome.h"

// Benchmarks run in folders of their own, removed at the end with every vault
// and preference they made.
int main(int argc, char** argv)
{
    const CPrivateHome home("tw-bench-");
    if (!home.Ok())
        return 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
