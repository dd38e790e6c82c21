#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** kavrel-render: runs the plug-in's own processor over an audio file, offline. */
namespace kavrel::render
{
/** What the program returns to the shell. */
enum ExitCode
{
    exitSuccess = 0,
    exitFailure = 1, // a file that is missing, unreadable or cannot be written
    exitUsage = 2 // a command line the program does not accept: an option, a value, a preset name
};

/** Everything the command line asks for. An unset value leaves the processor's own setting. */
struct Settings
{
    juce::File input; // none: the built-in demo signal; in a batch, the first input
    juce::Array<juce::File> inputs; // every input, in the order given
    juce::File output;
    juce::File stateFile;
    juce::String preset;
    juce::String userPreset; // --user-preset: only the user's own presets are searched
    std::optional<double> bpm;
    std::optional<int> rate; // index into the rate choices
    std::optional<int> steps;
    std::optional<float> depth;
    std::optional<float> attack;
    std::optional<float> release;
    std::optional<int> sync; // 0 Host, 1 Manual
    double startBeat = 0.0;
    int blockSize = 512;
    int bitDepth = 0; // 0: the output format's best
    juce::File plot;
    int plotWidth = 1200;
    int plotHeight = 600;
    bool quiet = false;
    bool listPresets = false; // --list-presets: print the presets and render nothing

    // A batch: several inputs, or one rendered through every factory preset, into an output folder.
    bool batch = false;
    bool everyPreset = false;
    int jobs = 0; // files rendered at once; 0: one per core
    juce::String format; // the outputs' type ("wav", "aiff", "flac"); empty: each input's own
};

struct CommandLine
{
    Settings settings;
    bool helpWanted = false;
    juce::String error; // empty when the command line is good
};

CommandLine parseCommandLine (const juce::StringArray& arguments);
juce::String usageText();

/** A whole number as the command line reads one: "12x", "4.5" and "" are none. */
std::optional<int> parseInteger (const juce::String& text);
} // namespace kavrel::render
