#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace kavrel::bench
{
/** Google Benchmark's main, with JUCE started first: the processor, the editor and the renderer need
    its message manager. */
inline int runBenchmarks (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace kavrel::bench
