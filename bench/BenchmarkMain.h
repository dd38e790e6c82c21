#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace kavrel::bench
{
/** Google Benchmark's main, with JUCE started first: the processor, the editor and the renderer need
    its message manager. `registerMore` adds the benchmarks that can only be named once JUCE runs. */
inline int runBenchmarks (int argc, char** argv, void (*registerMore)() = nullptr)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (registerMore != nullptr)
        registerMore();

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace kavrel::bench
