/*
 * Keeps a musical clock for a play head, counted in quarter notes and samples. The setters only
 * record a requested play state and tempo; advance() adopts both at a block boundary, so
 * getPosition() reports one state and tempo for the whole block. Position moves only through
 * blockProcessed(), not in the device callback, which just outputs silence.
 */
#include "StandaloneTransport.h"

#include <cmath>

namespace kavrel
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr double secondsPerMinute = 60.0;
} // namespace

StandaloneTransport::StandaloneTransport() = default;

//==============================================================================
void StandaloneTransport::setPlaying (bool shouldPlay) noexcept { playRequested.store (shouldPlay, relaxed); }

// Flips the request, not the state in force, so two toggles within one block cancel out.
void StandaloneTransport::togglePlaying() noexcept { setPlaying (!isPlaying()); }

bool StandaloneTransport::isPlaying() const noexcept { return playRequested.load (relaxed); }

void StandaloneTransport::setBpm (double newBpm) noexcept
{
    // NaN or infinity leaves the previous tempo in place; finite values are clamped to the range.
    if (std::isfinite (newBpm))
        requestedBpm.store (juce::jlimit (minBpm, maxBpm, newBpm), relaxed);
}

double StandaloneTransport::getBpm() const noexcept { return requestedBpm.load (relaxed); }

double StandaloneTransport::getPpqPosition() const noexcept { return ppq.load (relaxed); }

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> StandaloneTransport::getPosition() const
{
    const auto quarterNotes = ppq.load (relaxed);
    const auto samples = samplesPlayed.load (relaxed);
    // Counted from zero: with four beats to the bar, 9.5 quarter notes give bar 2, which starts at
    // 8.
    const auto bar = static_cast<int64_t> (std::floor (quarterNotes / beatsPerBar));

    PositionInfo info;
    info.setIsPlaying (playing.load (relaxed));
    info.setBpm (bpm.load (relaxed));
    info.setTimeSignature (TimeSignature{ beatsPerBar, 4 });
    info.setPpqPosition (quarterNotes);
    info.setPpqPositionOfLastBarStart (static_cast<double> (bar * beatsPerBar));
    info.setBarCount (bar);
    info.setTimeInSamples (samples);
    info.setTimeInSeconds (static_cast<double> (samples) / sampleRate.load (relaxed));
    return info;
}

//==============================================================================
void StandaloneTransport::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The rate is a divisor in getPosition() and advance(), so a missing device or unusable rate
    // keeps the last one.
    if (device != nullptr)
        if (const auto rate = device->getCurrentSampleRate(); std::isfinite (rate) && rate > 0.0)
            sampleRate.store (rate, relaxed);

    // No block runs meanwhile: the first one starts with what was asked for so far.
    advance (0);
}

void StandaloneTransport::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                            int numOutputChannels, int numSamples,
                                                            const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);
}

void StandaloneTransport::blockProcessed (int numSamples) noexcept { advance (numSamples); }

void StandaloneTransport::audioDeviceStopped() {}

void StandaloneTransport::advance (int numSamples) noexcept
{
    // The state the finished block ran with decides, together with the request, whether its length
    // counts.
    const auto wasPlaying = playing.load (relaxed);
    const auto nowPlaying = playRequested.load (relaxed);

    // Play starts at bar 1; stop goes back there.
    if (wasPlaying && nowPlaying)
    {
        // Uses the finished block's tempo: 480 samples at 120 BPM and 48000 Hz add 0.02 quarter
        // notes.
        const auto next =
            ppq.load (relaxed) + numSamples * bpm.load (relaxed) / secondsPerMinute / sampleRate.load (relaxed);
        ppq.store (std::isfinite (next) ? next : 0.0, relaxed);
        samplesPlayed.store (samplesPlayed.load (relaxed) + numSamples, relaxed);
    }
    else
    {
        ppq.store (0.0, relaxed);
        samplesPlayed.store (0, relaxed);
    }

    // Stored last, so a new request first takes effect in the next block, and a fresh start
    // reports position 0 there.
    playing.store (nowPlaying, relaxed);
    bpm.store (requestedBpm.load (relaxed), relaxed);
}
} // namespace kavrel
