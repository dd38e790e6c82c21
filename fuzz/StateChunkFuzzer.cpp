#include "FuzzSupport.h"
#include "engine/PluginProcessor.h"
#include "engine/StateXml.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The product's own type.
using kavrel::KavrelProcessor;

using namespace kavrel::fuzz;

namespace
{
/** Whether the bytes pass the container's header rules (size, magic number, length): the XML
    inside is left to the processor, since parsing it here could trip over the very faults the
    processor guards against. */
bool passesHeaderRules (const std::uint8_t* data, size_t size)
{
    return size > 8 && juce::ByteOrder::littleEndianInt (data) == kavrel::stateChunkMagicNumber
           && juce::ByteOrder::littleEndianInt (data + 4) != 0;
}

juce::String xmlOf (const juce::MemoryBlock& chunk)
{
    return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8,
                                   static_cast<int> (chunk.getSize()) - 9);
}

void checkChunkFormat (const juce::MemoryBlock& chunk)
{
    const auto* bytes = static_cast<const std::uint8_t*> (chunk.getData());

    if (chunk.getSize() <= 9)
        fail ("the saved chunk is too short to hold any state");

    if (juce::ByteOrder::littleEndianInt (bytes) != kavrel::stateChunkMagicNumber)
        fail ("the saved chunk lacks the magic number");

    if (juce::ByteOrder::littleEndianInt (bytes + 4) != chunk.getSize() - 9 || bytes[chunk.getSize() - 1] != 0)
        fail ("the saved chunk's length field or terminator is wrong");
}

void checkParameters (KavrelProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();

        if (!(value >= 0.0f && value <= 1.0f))
            fail ("a restored parameter is outside its range or not a number");
    }

    for (auto* raw : { ParamIDs::rate, ParamIDs::numSteps, ParamIDs::depth, ParamIDs::attack, ParamIDs::release,
                       ParamIDs::bpm, ParamIDs::sync })
        if (!std::isfinite (processor.apvts.getRawParameterValue (raw)->load()))
            fail ("a restored parameter reaches the audio thread as NaN or infinity");
}

void checkAudio (KavrelProcessor& processor)
{
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (auto block = 0; block < 2; ++block)
    {
        for (auto ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 256);

        processor.processBlock (buffer, midi);

        for (auto ch = 0; ch < 2; ++ch)
            for (auto i = 0; i < 256; ++i)
                if (!(buffer.getSample (ch, i) >= 0.0f && buffer.getSample (ch, i) <= 1.0f))
                    fail ("after a restore the gain is not within 0 and 1");
    }
}

/** The instance that restores the input, the fresh one its saved state must restore into, and
    the states they start from. The input meets a factory preset that sets every step, so that a
    chunk that mentions only some parameters shows whether the others kept their values. */
struct Instances
{
    RunProcessor restoring, fresh;
    const RunProcessor::Reference newInstance = fresh.makeReference (fresh.save());
    const RunProcessor::Reference before = restoring.makeReference (savedWithFactoryPreset (restoring, 22));

    static juce::MemoryBlock savedWithFactoryPreset (RunProcessor& instance, int index)
    {
        instance.processor.presetManager.loadFactory (index);
        return instance.save();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // A host hands over an int's worth of bytes at most.
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;

    static auto& instances = *new Instances();
    auto& processor = instances.restoring.processor;
    const auto& before = instances.before.chunk;

    instances.restoring.bringBack (instances.before);
    processor.setStateInformation (data, static_cast<int> (size));
    const auto saved = instances.restoring.save();

    checkChunkFormat (saved);
    checkParameters (processor);

    if (!passesHeaderRules (data, size) && saved != before)
        fail ("a chunk without a valid header changed the state");

    if (saved != before && kavrel::parseStateChunk (data, static_cast<int> (size)) == nullptr)
        fail ("a chunk the loader refuses changed the state");

    // The state it started from is known to restore byte for byte (a reference is checked so).
    if (saved != before)
    {
        auto& fresh = instances.fresh;
        fresh.bringBack (instances.newInstance);
        fresh.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

        if (const auto again = fresh.save(); again != saved)
        {
            std::fprintf (stderr, "saved:\n%s\nrestored and saved again:\n%s\n", xmlOf (saved).toRawUTF8(),
                          xmlOf (again).toRawUTF8());
            fail ("a saved state does not restore byte for byte into a fresh instance");
        }

        for (auto i = 0; i < processor.getParameters().size(); ++i)
            if (fresh.processor.getParameters()[i]->getValue() != processor.getParameters()[i]->getValue())
                fail ("a fresh instance restored from a saved state plays with other parameter values");
    }

    checkAudio (processor);
    return 0;
}
