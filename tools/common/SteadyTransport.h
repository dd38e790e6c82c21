#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <optional>

namespace kavrel::tools
{
/** A DAW's transport in 4/4: playing or stopped at a steady tempo from a start position, moved on
    past each block by advance(). A test can make it answer as a careless host would instead:
    report() sends exactly the values given (a missing tempo, a NaN position) and reportNothing()
    sends no position at all, until the transport is set again. */
class SteadyTransport : public juce::AudioPlayHead
{
public:
    explicit SteadyTransport (double sampleRate = 48000.0, double bpm = 120.0, double startPpq = 0.0)
        : rate (sampleRate), secondsPerSample (1.0 / sampleRate), tempo (bpm)
    {
        locate (startPpq);
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (reported.has_value())
            return *reported;

        const auto ppq = ppqPosition();

        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (tempo);
        info.setTimeSignature (fourFour);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / beatsPerBar) * beatsPerBar);
        // JUCE's VST3 hosting insists on a sample position: counted from beat 0 at the last locate,
        // then on with the samples played.
        const auto samples = anchorSample + samplesSinceAnchor;
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) * secondsPerSample);
        return info;
    }

    /** Where the next block starts, in quarter notes. */
    double ppqPosition() const noexcept
    {
        // Worked out from the samples played since the last locate or tempo change, as a DAW does,
        // so that long runs don't accumulate rounding.
        return anchorPpq + static_cast<double> (samplesSinceAnchor) / rate * tempo / secondsPerMinute;
    }

    double getBpm() const noexcept { return tempo; }
    bool isPlaying() const noexcept { return playing; }

    /** Moves the play position past a block the plug-in has processed; a stopped transport stays put. */
    void advance (int numSamples) noexcept
    {
        if (playing)
            samplesSinceAnchor += numSamples;
    }

    void setPlaying (bool shouldPlay) noexcept
    {
        playing = shouldPlay;
        reported.reset();
    }

    /** A new tempo from the current position on. */
    void setBpm (double bpm) noexcept
    {
        anchorPpq = ppqPosition();
        anchorSample += samplesSinceAnchor;
        samplesSinceAnchor = 0;
        tempo = bpm;
        reported.reset();
    }

    /** Jumps to a position in quarter notes, as a locate or a loop does. */
    void locate (double ppq) noexcept
    {
        anchorPpq = ppq;
        anchorSample = static_cast<juce::int64> (std::llround (ppq * secondsPerMinute / tempo * rate));
        samplesSinceAnchor = 0;
        reported.reset();
    }

    /** Reports exactly this from now on: the transport playing or not, with the tempo and position
        given (whatever they are) or without them. */
    void report (bool playingNow, std::optional<double> bpm, std::optional<double> ppq)
    {
        PositionInfo info;
        info.setIsPlaying (playingNow);

        if (bpm.has_value())
            info.setBpm (*bpm);

        if (ppq.has_value())
            info.setPpqPosition (*ppq);

        reported = juce::Optional<PositionInfo> (info);
    }

    /** Reports no position at all from now on, as a host without a transport does. */
    void reportNothing() { reported = juce::Optional<PositionInfo>(); }

private:
    static constexpr double secondsPerMinute = 60.0;
    static constexpr int beatsPerBar = 4;

    // Made once: a time signature made afresh for every block costs more than the rest of the position.
    static inline const juce::Optional<TimeSignature> fourFour{ TimeSignature{ beatsPerBar, 4 } };

    double rate, secondsPerSample, tempo, anchorPpq = 0.0;
    juce::int64 anchorSample = 0, samplesSinceAnchor = 0;
    bool playing = true;
    std::optional<juce::Optional<PositionInfo>> reported;
};
} // namespace kavrel::tools
