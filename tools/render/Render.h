#pragma once

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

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
    juce::File input; // none: the built-in demo signal
    juce::File output;
    juce::File stateFile;
    juce::String preset;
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
};

struct CommandLine
{
    Settings settings;
    bool helpWanted = false;
    juce::String error; // empty when the command line is good
};

CommandLine parseCommandLine (const juce::StringArray& arguments);
juce::String usageText();

//==============================================================================
/** Loads a user preset by name into the processor; returns false when there is none of that name.
    The factory bank is searched first, so a user preset never hides a factory one. */
using UserPresetLoader = std::function<bool (KavrelProcessor&, const juce::String& name)>;

/** The user's own presets, from the same folder the plug-in uses. */
UserPresetLoader userPresetStoreLoader();

/** A factory name, a bank index or a user preset name, applied to the processor; false and an
    error message when nothing of that name exists. */
bool applyPreset (KavrelProcessor& processor, const juce::String& nameOrIndex, const UserPresetLoader& userPresets,
                  juce::String& error);

/** A state chunk saved by a host, applied to the processor; false and a message for a file that
    cannot be read or is not a Kavrel state. */
bool applyStateFile (KavrelProcessor& processor, const juce::File& file, juce::String& error);

/** The command line's single values, written through the host-notifying path. */
void applyOverrides (KavrelProcessor& processor, const Settings& settings);

/** The tempo the transport runs at: --bpm, else the processor's own BPM setting. */
double transportBpm (KavrelProcessor& processor, const Settings& settings);

//==============================================================================
/** A host transport that plays from a start beat at a fixed tempo; the renderer moves it on per block. */
class OfflinePlayHead : public juce::AudioPlayHead
{
public:
    OfflinePlayHead (double sampleRate, double bpm, double startBeat);

    juce::Optional<PositionInfo> getPosition() const override;

    /** Puts the transport at this sample of the render. */
    void moveTo (juce::int64 samplePosition) noexcept { position = samplePosition; }

private:
    double sampleRate, bpm, startBeat;
    juce::int64 position = 0;
};

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
};

/** A few seconds of a sustained stereo chord, so that the gate has something to chop. */
Audio demoSignal (double sampleRate = 48000.0, double seconds = 4.0);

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
int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
         const UserPresetLoader& userPresets = {});
} // namespace kavrel::render
