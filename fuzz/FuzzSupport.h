#pragma once

#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

/** What every fuzz target shares: a loud stop on a broken promise, the state a processor saves,
    and JUCE set up once for the whole run. Included by exactly one source file per target. */
namespace kavrel::fuzz
{
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz target: %s\n", what);
    std::abort();
}

inline juce::MemoryBlock save (KavrelProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}
} // namespace kavrel::fuzz

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter container starts a timer, which needs the message manager. JUCE stays up until
    // the process ends: shutting it down from a static destructor would run after JUCE's own
    // statics are gone.
    juce::initialiseJuce_GUI();
    return 0;
}
