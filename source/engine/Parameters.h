#pragma once

#include "engine/GateKernel.h"
#include "engine/ParameterIDs.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParamIDs
{
/** "step1" to "step16". */
inline juce::String step (int stepNumber) { return stepPrefix + juce::String (stepNumber); }
} // namespace ParamIDs

//==============================================================================
namespace kavrel
{
/** The Rate menu's entries, "1/4" to "1/32". */
juce::StringArray rateLabels();

/** A continuous parameter's range and default, in its own unit. */
struct FloatRange
{
    float minimum, maximum, interval, skew, defaultValue;

    juce::NormalisableRange<float> normalisable() const { return { minimum, maximum, interval, skew }; }
};

inline constexpr FloatRange depthRange{ 0.0f, 1.0f, 0.001f, 1.0f, 1.0f };
inline constexpr FloatRange attackRange{ 0.1f, 100.0f, 0.01f, 0.4f, 2.0f }; // milliseconds
inline constexpr FloatRange releaseRange{ 0.1f, 500.0f, 0.01f, 0.4f, 30.0f }; // milliseconds
// The BPM setting starts at the tempo the gate gives a host that reports none.
inline constexpr FloatRange bpmRange{ 40.0f, 240.0f, 0.1f, 1.0f, static_cast<float> (gate::fallbackBpm) };
inline constexpr FloatRange stepLevelRange{ 0.0f, 1.0f, 0.01f, 1.0f, 1.0f }; // the default per step: below

inline constexpr int minSteps = 2;
inline constexpr int maxSteps = ParamIDs::numStepParams;
inline constexpr int defaultSteps = maxSteps;
inline constexpr int defaultRateIndex = rateIndex ("1/16");

/** The step levels of a parameter set that no preset has touched. */
inline constexpr std::array<float, ParamIDs::numStepParams> defaultPattern{ 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f,
                                                                            0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f,
                                                                            1.0f, 1.0f, 0.0f, 1.0f };

/** The 24 parameters, in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Writes a plain value as an edit a host records: inside a change gesture, with the host told. */
void writeWithGesture (juce::RangedAudioParameter& parameter, float plainValue);

/** The state property that names the preset the setting came from. */
inline const juce::Identifier presetNameProperty{ "presetName" };

/** The preset name of a setting that belongs to no preset. */
inline const juce::String customPresetName{ "Custom" };
} // namespace kavrel
