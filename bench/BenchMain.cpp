#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "FreshProcess.h"
#include "support/TestHome.h"

// Benchmarks run in folders of their own, removed at the end with every vault
// and preference they made.
int main(int argc, char** argv)
{
    // A child started for a figure in a fresh process: it has a home of its
    // own and runs nothing else.
    if (argc > 1 && std::string_view(argv[1]) == fresh::kChildFlag) {
        const CTestHome home("tw-bench-child-");
        int exitCode = 2;
        if (home.IsReady())
            fresh::RunChild(argc, argv, exitCode);
        return exitCode;
    }
    // Ours and each reference are interleaved unless the command line says
    // otherwise, so that a busy machine slows both alike.
    std::vector<char*> args(argv, argv + argc);
    bool interleaving = false;
    for (const std::string_view arg : args)
        interleaving = interleaving || arg.starts_with("--benchmark_enable_random_interleaving");
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleaving)
        args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    args.push_back(nullptr);
    // Flags first: --help and a bad flag end the program here, before any
    // folder is made that its end would have to remove.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    const CTestHome home("tw-bench-");
    if (!home.IsReady())
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
