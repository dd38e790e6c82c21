#include "FuzzSupport.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kavrel::fuzz;

namespace
{
/** Whether the bytes pass the container's header rules (size, magic number, length): the XML
    inside is left to the processor, since parsing it here could trip over the very faults the
    processor guards against. */
bool passesHeaderRules (const std::uint8_t* data, size_t size)
{
    return size > 8 && juce::ByteOrder::littleEndianInt (data) == 0x21324356u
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

    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // A host hands over an int's worth of bytes at most.
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;

    KavrelProcessor processor;
    processor.presetManager.loadFactory (static_cast<int> (size % 43));
    const auto before = save (processor);

    processor.setStateInformation (data, static_cast<int> (size));
    const auto saved = save (processor);

    checkChunkFormat (saved);
    checkParameters (processor);

    if (!passesHeaderRules (data, size) && saved != before)
        fail ("a chunk without a valid header changed the state");

    KavrelProcessor fresh;
    fresh.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    if (const auto again = save (fresh); again != saved)
    {
        std::fprintf (stderr, "saved:\n%s\nrestored and saved again:\n%s\n", xmlOf (saved).toRawUTF8(),
                      xmlOf (again).toRawUTF8());
        fail ("a saved state does not restore byte for byte into a fresh instance");
    }

    for (auto i = 0; i < processor.getParameters().size(); ++i)
        if (fresh.getParameters()[i]->getValue() != processor.getParameters()[i]->getValue())
            fail ("a fresh instance restored from a saved state plays with other parameter values");

    checkAudio (processor);
    return 0;
}
