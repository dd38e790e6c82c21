#pragma once

#include "CommandLine.h"
#include "engine/PluginProcessor.h"

#include <optional>
#include <ostream>

namespace kavrel::render
{
/** Why a preset named on the command line could not be applied, and the exit code it comes to. */
struct PresetProblem
{
    int exitCode;
    juce::String message;
};

/** Applies --preset or --user-preset to the processor. --preset takes a factory name or number
    first, as it always has, then one of the user's presets; when the name is both, the factory one
    is used and `warnings` says how to reach the user's. A user preset file that exists but cannot be
    read, or is not a complete preset, is a file problem, reported with its path. */
std::optional<PresetProblem> applyPresetChoice (KavrelProcessor& processor, const Settings& settings,
                                                std::ostream& warnings);

/** What --list-presets prints: the factory bank (number, name, rate, steps), then the user
    presets in the processor's folder, marking those --preset cannot reach and those that are damaged. */
juce::String presetListing (KavrelProcessor& processor);
} // namespace kavrel::render
