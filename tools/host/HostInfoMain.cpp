/*
 * Loads the first plug-in type of a VST3 bundle, prints what it reports about itself and checks
 * that it gates audio in step with the host. `main` scans, loads, lists and then checks, and stops
 * at the first failure with exit code 1. `runGateCheck` sets a pattern of alternating open and
 * closed steps, renders a constant signal from a known beat and compares the gain at the end of
 * each step with the pattern. It returns an empty string on success and otherwise the reason,
 * which `main` prints.
 */
#include "PluginHost.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

constexpr double checkSampleRate = 48000.0;
constexpr int checkBlockSize = 512;
constexpr double checkBpm = 120.0;
// Two beats at 120 BPM last one second, which holds eight sixteenths, half of the pattern.
constexpr double checkBeats = 2.0;
// A constant input other than zero lets the gain be read back from any output sample by dividing
// by it.
constexpr float checkInput = 0.5f;
constexpr int checkStepsPerBeat = 4; // "1/16"
constexpr int checkNumSteps = 16;

// Starting one sixteenth into bar 3 shows that the pattern follows the host's position: a gate
// running on its own clock from 0 would open where this run expects a closed step.
constexpr double checkStartPpq = 8.25;

// At the end of a step lasting 125 ms the envelope has settled: fully open after a 2 ms attack,
// within a few percent of closed after a 30 ms release.
constexpr float settledOpen = 0.99f;
constexpr float settledClosed = 0.05f;

void print (const juce::String& text) { std::cout << text << std::endl; }
void printError (const juce::String& text) { std::cerr << "kavrel-host-info: " << text << std::endl; }

juce::String yesNo (bool value) { return value ? "yes" : "no"; }

//==============================================================================
void printDescription (const juce::PluginDescription& description, int numTypesFound)
{
    print ("Plug-in types:   " + juce::String (numTypesFound));
    print ("Name:            " + description.name);
    print ("Manufacturer:    " + description.manufacturerName);
    print ("Version:         " + description.version);
    print ("Category:        " + description.category);
    print ("Instrument:      " + yesNo (description.isInstrument));
    print ("Format:          " + description.pluginFormatName);
    print ("Channels:        " + juce::String (description.numInputChannels) + " in, "
           + juce::String (description.numOutputChannels) + " out");
}

void printInstance (juce::AudioPluginInstance& plugin)
{
    print ("MIDI:            input " + yesNo (plugin.acceptsMidi()) + ", output " + yesNo (plugin.producesMidi()));

    const auto& parameters = plugin.getParameters();
    print ("Parameters:      " + juce::String (parameters.size()));

    for (auto* parameter : parameters)
        print ("  " + juce::String (parameter->getParameterIndex()).paddedLeft (' ', 3) + "  "
               + parameter->getName (64).paddedRight (' ', 10) + "  "
               + (parameter->getCurrentValueAsText() + " " + parameter->getLabel()).trimEnd());

    // Optional in JUCE: a plug-in without a bypass parameter returns null here.
    if (auto* bypass = plugin.getBypassParameter())
        print ("Bypass:          parameter " + juce::String (bypass->getParameterIndex()) + " \"" + bypass->getName (64)
               + "\"");
    else
        print ("Bypass:          none");

    print ("Programs:        " + juce::String (plugin.getNumPrograms()));
}

//==============================================================================
/** Gates a constant signal on a rolling transport; returns what went wrong, or nothing. */
juce::String runGateCheck (juce::AudioPluginInstance& plugin, juce::String& summary)
{
    // Typed in as a user would, so the check doesn't depend on what a fresh instance starts with.
    // Every even step is closed, so each sixteenth differs from its neighbours.
    juce::StringPairArray setting;
    setting.set ("Bypass", "Off");
    setting.set ("Rate", "1/16");
    setting.set ("Steps", juce::String (checkNumSteps));
    setting.set ("Depth", "1.000");
    setting.set ("Attack", "2.00");
    setting.set ("Release", "30.00");
    setting.set ("Sync", "Host");

    for (auto n = 1; n <= checkNumSteps; ++n)
        setting.set ("Step " + juce::String (n), n % 2 == 0 ? "0.00" : "1.00");

    for (const auto& name : setting.getAllKeys())
    {
        auto* parameter = kavrel::host::findParameter (plugin, name);

        if (parameter == nullptr)
            return "the plug-in lists no \"" + name + "\" parameter";

        // `setValue` takes a normalised value from 0 to 1, so the plug-in's own text conversion
        // turns "1/16" or "30.00" into one. The ranges needn't be known here.
        parameter->setValue (parameter->getValueForText (setting[name]));
    }

    const auto numSamples = static_cast<int> (checkBeats * 60.0 / checkBpm * checkSampleRate);
    juce::AudioBuffer<float> audio (2, numSamples);

    for (auto ch = 0; ch < audio.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), checkInput, numSamples);

    plugin.prepareToPlay (checkSampleRate, checkBlockSize);
    kavrel::host::HostTransport transport (checkSampleRate, checkBpm, checkStartPpq);
    // Replaces the input in `audio` with the output, so everything below reads what the plug-in
    // produced.
    kavrel::host::processInBlocks (plugin, audio, transport, checkBlockSize);
    plugin.releaseResources();

    auto lowest = 1.0f;
    auto highest = 0.0f;

    for (auto i = 0; i < numSamples; ++i)
    {
        const auto left = audio.getSample (0, i);

        // Both channels got the same input, so they must match exactly. This has to come before
        // the step check, because a NaN would pass both of its comparisons.
        if (!std::isfinite (left) || left != audio.getSample (1, i))
            return "sample " + juce::String (i) + " is not finite or differs between the channels";

        lowest = juce::jmin (lowest, left / checkInput);
        highest = juce::jmax (highest, left / checkInput);
    }

    // 48000 * 60 / 120 / 4 = 6000 samples in a step.
    const auto samplesPerStep = checkSampleRate * 60.0 / checkBpm / checkStepsPerBeat;
    // Beat 8.25 is sixteenth 33 counted from 0, and 33 % 16 = 1, so the run begins on step 2, a
    // closed one.
    const auto firstStep = static_cast<int> (checkStartPpq * checkStepsPerBeat);
    const auto numWholeSteps = static_cast<int> (checkBeats * checkStepsPerBeat);

    for (auto s = 0; s < numWholeSteps; ++s)
    {
        // The last sample of a step is where the envelope has had the most time to settle. The
        // first pass reads sample 5999 on step 2, the eighth reads sample 47999 on step 9.
        const auto lastSample = static_cast<int> ((s + 1) * samplesPerStep) - 1;
        const auto gain = audio.getSample (0, lastSample) / checkInput;
        const auto patternIndex = (firstStep + s) % checkNumSteps;
        // The index counts from 0 and the parameter names from 1, so an even index is an
        // odd-numbered step, which was set to "1.00".
        const auto open = patternIndex % 2 == 0;

        if (open ? gain < settledOpen : gain > settledClosed)
            return "step " + juce::String (patternIndex + 1) + " at beat "
                   + juce::String (checkStartPpq + s / static_cast<double> (checkStepsPerBeat), 2) + " ends at gain "
                   + juce::String (gain, 3) + " but should be " + (open ? "open" : "closed");
    }

    // Filled in only when every step has passed; the caller must not use it after a failure.
    summary = "gain ranges " + juce::String (lowest, 3) + ".." + juce::String (highest, 3) + " over "
              + juce::String (checkBeats, 0) + " beats from beat " + juce::String (checkStartPpq, 2)
              + ", step pattern follows the host position";
    return {};
}
} // namespace

//==============================================================================
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: kavrel-host-info <bundle.vst3>\n"
                     "Loads the VST3 bundle as a DAW would, prints what the host sees and checks that it gates audio."
                  << std::endl;
        return exitUsage;
    }

    // Comes before the plug-in so that it is destroyed after it: JUCE has to be running for as
    // long as an instance exists.
    juce::ScopedJuceInitialiser_GUI juce;

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));

    if (!bundle.exists())
    {
        printError ("no such bundle: " + bundle.getFullPathName());
        return exitFailed;
    }

    // `loadPlugin` scans again by itself; this scan supplies the description and lets an empty
    // bundle be told from a plug-in that fails to load.
    const auto types = kavrel::host::scanBundle (bundle);

    if (types.isEmpty())
    {
        printError ("no VST3 plug-in found in " + bundle.getFullPathName());
        return exitFailed;
    }

    print ("Bundle:          " + bundle.getFullPathName());
    printDescription (*types.getFirst(), types.size());

    juce::String error;
    auto plugin = kavrel::host::loadPlugin (bundle, checkSampleRate, checkBlockSize, error);

    if (plugin == nullptr)
    {
        printError ("the plug-in would not load: " + error);
        return exitFailed;
    }

    printInstance (*plugin);

    juce::String summary;
    const auto failure = runGateCheck (*plugin, summary);

    if (failure.isNotEmpty())
    {
        print ("Gate check:      FAILED (" + failure + ")");
        return exitFailed;
    }

    print ("Gate check:      OK (" + summary + ")");
    return exitOk;
}
