#pragma once

#include "engine/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

/** What every fuzz target shares: a loud stop on a broken promise, the state a processor saves,
    processors kept for the whole run, and JUCE set up once for it. Included by exactly one source
    file per target. */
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

/** A processor kept for the whole run, brought back to a known state before every input, so that
    an input does what it would do on its own and a kept input reproduces from its file alone.
    Building one is not what makes an input slow, restoring a state is: so the processor is
    restored only when the state it last saved is another one. It is never destroyed, since its
    destructor would run after JUCE's own statics are gone. */
class RunProcessor
{
public:
    KavrelProcessor& processor = *new KavrelProcessor();

    /** A state and the parameter values a processor that restored it plays with. */
    struct Reference
    {
        juce::MemoryBlock chunk;
        std::vector<float> values;
    };

    /** Restores a state, checks that it saves again as it was, and keeps it as a reference. */
    Reference makeReference (const juce::MemoryBlock& chunk)
    {
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

        if (save() != chunk)
            fail ("a reference state does not restore byte for byte");

        return { chunk, values() };
    }

    /** Brings the processor back to what a new instance that restored the reference would be: its
        parameters and tree, the audio side as prepareToPlay leaves it at the rate a new instance
        runs at, no play head, the displays where they start. When the tree is as the reference
        left it (the processor last saved exactly that, and only parameters were written since),
        writing every parameter again is enough. */
    void bringBack (const Reference& reference)
    {
        processor.setPlayHead (nullptr);

        if (lastSaved == reference.chunk)
        {
            // Through the container, as a host would: a host may have written some without telling it.
            const auto& parameters = processor.getParameters();

            for (auto i = 0; i < parameters.size(); ++i)
                parameters[i]->setValueNotifyingHost (reference.values[static_cast<size_t> (i)]);
        }
        else
        {
            processor.setStateInformation (reference.chunk.getData(), static_cast<int> (reference.chunk.getSize()));
            lastSaved = reference.chunk;
        }

        if (values() != reference.values)
            fail ("the processor could not be brought back to its reference: inputs would depend on those before");

        processor.prepareToPlay (44100.0, 4096);
        processor.currentStep.store (0);
        processor.currentBpm.store (120.0f);
    }

    /** Saves the state, as a host does; whatever changes the tree must be followed by a save. */
    juce::MemoryBlock save()
    {
        lastSaved = kavrel::fuzz::save (processor);
        return lastSaved;
    }

private:
    /** The raw values the audio thread reads, looked up once: a lookup by ID for every input
        costs more than comparing the values. */
    static std::vector<std::atomic<float>*> rawValuesOf (KavrelProcessor& owner)
    {
        std::vector<std::atomic<float>*> result;

        for (auto* parameter : owner.getParameters())
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                result.push_back (owner.apvts.getRawParameterValue (withId->paramID));

        return result;
    }

    /** The parameters as a host reads them, then as the audio thread reads them. */
    std::vector<float> values() const
    {
        std::vector<float> result;
        result.reserve (static_cast<size_t> (processor.getParameters().size()) + rawValues.size());

        for (auto* parameter : processor.getParameters())
            result.push_back (parameter->getValue());

        for (auto* raw : rawValues)
            result.push_back (raw->load());

        return result;
    }

    const std::vector<std::atomic<float>*> rawValues = rawValuesOf (processor);
    juce::MemoryBlock lastSaved;
};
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
