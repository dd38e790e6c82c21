#pragma once

#include <string>
#include <vector>

/** 32-bit floating-point WAV files, read and written without JUCE, so that what the host programs
    compare is the bits a file holds and not what a shared reader makes of them. */
namespace kavrel::hosts
{
struct FloatAudio
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    int numChannels() const { return static_cast<int> (channels.size()); }
    int numFrames() const { return channels.empty() ? 0 : static_cast<int> (channels.front().size()); }
};

/** Writes IEEE float samples, interleaved; false when the file cannot be written. */
bool writeFloatWav (const std::string& path, const FloatAudio& audio);

/** Reads a WAV of 32-bit float samples (plain or extensible header); false, with a reason in
    `error`, for anything else. */
bool readFloatWav (const std::string& path, FloatAudio& audio, std::string& error);
} // namespace kavrel::hosts
