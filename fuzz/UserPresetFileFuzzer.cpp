#include "FuzzSupport.h"
#include "PluginProcessor.h"
#include "UserPresetStore.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kavrel::fuzz;

namespace
{
/** The folder the fuzzed file is written to, away from the user's own presets. */
juce::File presetFolder()
{
    static const auto folder = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("kavrel-fuzz-presets-" + juce::String (juce::Time::getHighResolutionTicks()));
        dir.createDirectory();
        return dir;
    }();

    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto file = presetFolder().getChildFile (juce::String ("Fuzzed") + UserPresetStore::fileExtension);

    if (!file.replaceWithData (data, size))
        fail ("could not write the preset file");

    KavrelProcessor processor;
    UserPresetStore store (processor.apvts, presetFolder());
    store.loadUserPreset ("Fuzzed");

    for (auto* parameter : processor.getParameters())
        if (!(parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f))
            fail ("a preset file put a parameter outside its range");

    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (!std::isfinite (processor.apvts.getRawParameterValue (withId->paramID)->load()))
                fail ("a preset file sent NaN or infinity to the audio thread");

    // What the preset left is a state like any other: it restores byte for byte elsewhere.
    const auto saved = save (processor);
    KavrelProcessor fresh;
    fresh.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    if (save (fresh) != saved)
        fail ("the state a preset file left does not restore byte for byte");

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
