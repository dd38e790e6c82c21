#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kavrel::render
{
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
};

/** A few seconds of a sustained stereo chord, so that the gate has something to chop. */
Audio demoSignal (double sampleRate = 48000.0, double seconds = 4.0);

/** The sample rates the renderer accepts, in Hz. */
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;

/** Reads a mono or stereo audio file whole; false and a message when it is missing, unreadable, holds
    no audio, has a rate outside minSampleRate to maxSampleRate, or holds something the renderer
    cannot gate. A file that ends before its header says is read as far as it goes, and `warning`
    (when given) says how much it holds against what its header gives. */
bool readInput (const juce::File& file, Audio& audio, juce::String& error, juce::String* warning = nullptr);

/** The highest rate a FLAC file can be written at, in Hz. */
constexpr double maxFlacSampleRate = 655350.0;

/** Why the output's format cannot hold audio at `sampleRate` (FLAC stops at maxFlacSampleRate);
    nothing when it can. */
juce::String describeUnwritableRate (const juce::File& output, double sampleRate);

/** The writer's format from the output's extension; nullptr for one we do not write. */
std::unique_ptr<juce::AudioFormat> formatForOutput (const juce::File& file);

/** Writes the audio to `destination` in the format `target`'s extension names, at the requested
    sample size (0: the format's best). False and a message naming `target` and the system's reason
    (a full disk, a file-size limit) when the file cannot be written whole. */
bool writeAudioTo (const juce::File& destination, const juce::File& target, const Audio& audio, int requestedBits,
                   juce::String& error);

/** What stops the render from writing over the user's audio: the output or the plot naming the input
    (by any spelling, link or hard link), or the plot naming the output. An error message, or nothing. */
juce::String overwriteDanger (const juce::File& input, const juce::File& output, const juce::File& plot);

/** Why a file the renderer must read cannot be: a folder, missing, or unreadable. */
juce::String describeMissing (const juce::File& file, const juce::String& what);

/** Why a file the renderer must write cannot be: its folder is missing or read-only, or it names a
    folder. Nothing when it can be written. */
juce::String describeUnwritable (const juce::File& file, const juce::String& what);
} // namespace kavrel::render
