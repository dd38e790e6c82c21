#pragma once

#include "engine/Parameters.h"

#include <cstdint>
#include <vector>

namespace kavrel
{
//==============================================================================
/** One entry of the factory bank: constant data that owns no memory. */
struct FactoryPreset
{
    const char* name;
    int32_t rate;
    int32_t steps;
    float depth;
    float attack;
    float release;
    const char* pattern; // one character per step, repeated to fill sixteen steps
};

/** Applies factory presets to the parameters, telling the host about every write. */
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    /** The 43 factory presets, in bank order. */
    static const std::vector<FactoryPreset>& factory();

    /** The level a pattern character stands for: '#' 1, '+' 0.65, '-' 0.35, anything else 0. */
    static float levelOf (char patternCharacter) noexcept;

    /** Applies bank entry `index`; an index outside the bank does nothing. */
    void loadFactory (int index);

private:
    juce::AudioProcessorValueTreeState& apvts;
};
} // namespace kavrel
