#include "FuzzSupport.h"
#include "engine/PluginProcessor.h"
#include "engine/StateXml.h"
#include "presets/UserPresetStore.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

// The product's own type.
using kavrel::UserPresetStore;

using namespace kavrel::fuzz;

namespace
{
/** The store's folder, away from the user's own presets. */
juce::File presetFolder()
{
    static const auto folder = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("kavrel-fuzz-presets-" + juce::String (juce::Time::getHighResolutionTicks()));
        kavrel::createFolder (dir);
        return dir;
    }();

    return folder;
}

/** The instance that loads the file and the fresh one the state it leaves must restore into. */
struct Instances
{
    RunProcessor loading, fresh;
    const RunProcessor::Reference newInstance = loading.makeReference (fresh.save());
    UserPresetStore store{ loading.processor.apvts, presetFolder() };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The store refuses a file larger than an int can count.
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;

    static auto& instances = *new Instances();
    auto& processor = instances.loading.processor;

    // The bytes go to the loader that loadUserPreset hands a file's contents to: writing and
    // reading a file for every input would cost more than all the rest.
    instances.loading.bringBack (instances.newInstance);
    instances.store.loadUserPresetData (data, size, "Fuzzed");

    for (auto* parameter : processor.getParameters())
        if (!(parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f))
            fail ("a preset file put a parameter outside its range");

    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (!std::isfinite (processor.apvts.getRawParameterValue (withId->paramID)->load()))
                fail ("a preset file sent NaN or infinity to the audio thread");

    // What the preset left is a state like any other: it restores byte for byte elsewhere.
    const auto saved = instances.loading.save();

    if (saved != instances.newInstance.chunk
        && kavrel::parseParameterXml (reinterpret_cast<const char*> (data), static_cast<int> (size)) == nullptr)
        fail ("a preset file the loader refuses changed the state");

    // A new instance's state is known to restore byte for byte (a reference is checked so).
    if (saved != instances.newInstance.chunk)
    {
        auto& fresh = instances.fresh;
        fresh.bringBack (instances.newInstance);
        fresh.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

        if (fresh.save() != saved)
            fail ("the state a preset file left does not restore byte for byte");
    }

    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (auto ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 256);

    processor.processBlock (buffer, midi);

    for (auto i = 0; i < 256; ++i)
        if (!(buffer.getSample (0, i) >= 0.0f && buffer.getSample (0, i) <= 1.0f))
            fail ("after a preset file the gain is not within 0 and 1");

    return 0;
}
