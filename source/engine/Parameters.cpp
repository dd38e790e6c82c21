/*
 * Builds the parameter set the processor's value tree is constructed from, and writes single
 * values back as host-visible edits. Ranges, defaults and IDs come from the headers; the layout
 * pairs them up. The processor later looks up its raw values by these same IDs, so an ID missing
 * here would give it a null pointer.
 */
#include "engine/Parameters.h"

namespace kavrel
{
namespace
{
// The 1 is JUCE's version hint, which Audio Unit builds use to order parameters.
juce::ParameterID versioned (const juce::String& id) { return { id, 1 }; }

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const juce::String& id, const juce::String& name,
                                                           const FloatRange& range, float defaultValue,
                                                           const juce::AudioParameterFloatAttributes& attributes = {})
{
    return std::make_unique<juce::AudioParameterFloat> (versioned (id), name, range.normalisable(), defaultValue,
                                                        attributes);
}
} // namespace

juce::StringArray rateLabels()
{
    juce::StringArray labels;

    // Keeps the table's order, because the choice's index picks the entry in rateTable when a
    // block is run.
    for (const auto& rate : rateTable)
        labels.add (rate.label);

    return labels;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto milliseconds = juce::AudioParameterFloatAttributes().withLabel ("ms");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterBool> (versioned (ParamIDs::bypass), "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (versioned (ParamIDs::rate), "Rate", rateLabels(),
                                                              defaultRateIndex));
    layout.add (std::make_unique<juce::AudioParameterInt> (versioned (ParamIDs::numSteps), "Steps", minSteps, maxSteps,
                                                           defaultSteps));
    layout.add (floatParameter (ParamIDs::depth, "Depth", depthRange, depthRange.defaultValue));
    // The skew of 0.4 widens the low end: the default 2 ms sits about a fifth of the way along 0.1
    // to 100.
    layout.add (floatParameter (ParamIDs::attack, "Attack", attackRange, attackRange.defaultValue, milliseconds));
    layout.add (floatParameter (ParamIDs::release, "Release", releaseRange, releaseRange.defaultValue, milliseconds));
    layout.add (floatParameter (ParamIDs::bpm, "BPM", bpmRange, bpmRange.defaultValue));
    // Index 1 is what the processor reads as manual sync.
    layout.add (std::make_unique<juce::AudioParameterChoice> (versioned (ParamIDs::sync), "Sync",
                                                              juce::StringArray{ syncLabels[0], syncLabels[1] }, 0));

    // IDs count from 1 and the pattern from 0: "step2" takes defaultPattern[1], a closed step.
    for (auto n = 1; n <= ParamIDs::numStepParams; ++n)
        layout.add (floatParameter (ParamIDs::step (n), "Step " + juce::String (n), stepLevelRange,
                                    defaultPattern[static_cast<size_t> (n - 1)]));

    return layout;
}

void writeWithGesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    parameter.beginChangeGesture();
    // The host takes normalised values: 140 on the BPM range of 40 to 240 is sent as 0.5.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    parameter.endChangeGesture();
}
} // namespace kavrel
