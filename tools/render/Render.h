#pragma once

#include "AudioFiles.h"
#include "CommandLine.h"
#include "engine/PluginProcessor.h"

#include <functional>
#include <ostream>
#include <vector>

namespace kavrel::render
{
/** A state chunk saved by a host, applied to the processor; false and a message for a file that
    cannot be read or is not a Kavrel state. */
bool applyStateFile (KavrelProcessor& processor, const juce::File& file, juce::String& error);

/** The command line's single values, written through the host-notifying path. */
void applyOverrides (KavrelProcessor& processor, const Settings& settings);

/** The tempo the transport runs at: --bpm, else the processor's own BPM setting. */
double transportBpm (KavrelProcessor& processor, const Settings& settings);

//==============================================================================
/** The gated audio and the gain the gate applied at every sample. */
struct Rendered
{
    juce::AudioBuffer<float> output;
    std::vector<float> gain;
};

/** Runs the processor (already set up) over the whole signal in blocks, with the transport playing.
    The gain comes from a second processor with the same state fed with ones. `progress` is told the
    fraction done after each block. */
Rendered renderThrough (KavrelProcessor& processor, const Audio& input, double bpm, double startBeat, int blockSize,
                        const std::function<void (double)>& progress = {});

//==============================================================================
/** The whole program: parses the arguments, renders, writes the files, reports. */
int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err);
} // namespace kavrel::render
