#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string_view>

//==============================================================================
/** The parameter IDs hosts store in their projects: never rename one. */
namespace ParamIDs
{
inline constexpr const char* bypass = "bypass";
inline constexpr const char* rate = "rate";
inline constexpr const char* numSteps = "numSteps";
inline constexpr const char* depth = "depth";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* bpm = "bpm";
inline constexpr const char* sync = "sync";

inline constexpr int numStepParams = 16;

/** "step1" to "step16". */
inline juce::String step (int stepNumber) { return "step" + juce::String (stepNumber); }
} // namespace ParamIDs

//==============================================================================
namespace kavrel
{
/** One division of the beat the steps can run at: its name in the Rate menu and how many steps
    fall on a quarter note. */
struct RateDivision
{
    const char* label;
    float stepsPerBeat;
};

/** The Rate parameter's choices, in their order. */
inline constexpr std::array<RateDivision, 6> rateTable{
    { { "1/4", 1.0f }, { "1/8", 2.0f }, { "1/8T", 3.0f }, { "1/16", 4.0f }, { "1/16T", 6.0f }, { "1/32", 8.0f } }
};

/** The index of the Rate choice with this label. A label that is not in the table does not compile. */
consteval int rateIndex (std::string_view label)
{
    for (size_t index = 0; index < rateTable.size(); ++index)
        if (std::string_view (rateTable[index].label) == label)
            return static_cast<int> (index);

    throw "no Rate choice has this label";
}

// Hosts and preset files store the Rate as the choice's index, so the table's order is part of every
// saved session: moving a choice must not compile.
static_assert (rateIndex ("1/4") == 0 && rateIndex ("1/8") == 1 && rateIndex ("1/8T") == 2 && rateIndex ("1/16") == 3
               && rateIndex ("1/16T") == 4 && rateIndex ("1/32") == 5);

/** The Rate menu's entries, "1/4" to "1/32". */
juce::StringArray rateLabels();

/** The Sync parameter's choices. A playing host's position and tempo lead in both; while it is stopped,
    Host holds the gate open and Manual runs on at the BPM setting. */
inline constexpr std::array<const char*, 2> syncLabels{ "Host", "Manual" };

/** A continuous parameter's range and default, in its own unit. */
struct FloatRange
{
    float minimum, maximum, interval, skew, defaultValue;

    juce::NormalisableRange<float> normalisable() const { return { minimum, maximum, interval, skew }; }
};

inline constexpr FloatRange depthRange{ 0.0f, 1.0f, 0.001f, 1.0f, 1.0f };
inline constexpr FloatRange attackRange{ 0.1f, 100.0f, 0.01f, 0.4f, 2.0f }; // milliseconds
inline constexpr FloatRange releaseRange{ 0.1f, 500.0f, 0.01f, 0.4f, 30.0f }; // milliseconds
inline constexpr FloatRange bpmRange{ 40.0f, 240.0f, 0.1f, 1.0f, 120.0f };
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
