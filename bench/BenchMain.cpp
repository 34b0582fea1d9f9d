#include <benchmark/benchmark.h>

#include "support/TestHome.h"

// Benchmarks run in folders of their own, removed at the end with every vault
// and preference they made.
int main(int argc, char** argv)
{
    const CTestHome home("tw-bench-");
    if (!home.IsReady())
        return 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
