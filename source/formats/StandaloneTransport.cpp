/*
 * Keeps a musical position for the processor and answers with it or with one worked out from
 * JACK's. The processor asks getPosition for a block's place and then reports the block through
 * blockProcessed, which counts its frames and calls advance. Requests wait in atomics of their own
 * until advance copies them into the values the next block runs at, so a block keeps one state and
 * tempo on the own transport. The device callback sets the frame count back to zero once a cycle,
 * because a JACK position holds for the cycle's start.
 */
#include "formats/StandaloneTransport.h"

#include "engine/GateKernel.h"

#include <cmath>

namespace kavrel
{
namespace
{
// Enough for values that stand alone. The JACK clock's pointer uses the stricter default order, so
// a thread that loads it also sees what was written before it was stored.
constexpr auto relaxed = std::memory_order_relaxed;
using gate::secondsPerMinute;
} // namespace

StandaloneTransport::StandaloneTransport() = default;

//==============================================================================
void StandaloneTransport::setPlaying (bool shouldPlay) noexcept
{
    // playRequested stays as it was while JACK is followed, so the own transport returns to its
    // earlier request when JACK's position is no longer there.
    if (followedJackPosition().has_value())
        jackClock.load()->requestRolling (shouldPlay);
    else
        playRequested.store (shouldPlay, relaxed);
}

void StandaloneTransport::togglePlaying() noexcept { setPlaying (!isPlaying()); }

bool StandaloneTransport::isPlaying() const noexcept
{
    if (const auto jack = followedJackPosition())
        return jack->rolling;

    return playRequested.load (relaxed);
}

//==============================================================================
void StandaloneTransport::setJackClock (JackClock* clockToFollow) noexcept { jackClock.store (clockToFollow); }

void StandaloneTransport::setFollowsJack (bool shouldFollow) noexcept { followJack.store (shouldFollow, relaxed); }

double StandaloneTransport::frameRateOf (const JackPosition& jack, double fallbackSampleRate) noexcept
{
    // The rate is a divisor in the position sums, so zero, negative, infinite and NaN values give
    // way to the fallback.
    return std::isfinite (jack.frameRate) && jack.frameRate > 0.0 ? jack.frameRate : fallbackSampleRate;
}

bool StandaloneTransport::followsJack() const noexcept { return followJack.load (relaxed); }

std::optional<JackPosition> StandaloneTransport::followedJackPosition() const noexcept
{
    if (auto* clock = jackClock.load(); clock != nullptr && followJack.load (relaxed))
        return clock->query();

    return std::nullopt;
}

juce::AudioPlayHead::PositionInfo StandaloneTransport::positionFromJack (const JackPosition& jack,
                                                                         double framesIntoCycle, double ownBpm,
                                                                         double fallbackSampleRate) noexcept
{
    const auto rate = frameRateOf (jack, fallbackSampleRate);
    const auto frame = jack.frame + framesIntoCycle;

    // JACK counts beats of the meter's note value; the play head counts quarter notes.
    const auto quartersPerBeat = jack.hasBarBeatTick ? 4.0 / jack.beatType : 1.0;
    // In 6/8 a beat is 4 / 8 = 0.5 quarters, so 120 beats a minute become 60 quarters.
    const auto quartersPerMinute = jack.hasBarBeatTick ? jack.beatsPerMinute * quartersPerBeat : ownBpm;
    const auto quartersPerFrame = quartersPerMinute / secondsPerMinute / rate;
    const auto meterBeats = jack.hasBarBeatTick ? jack.beatsPerBar : static_cast<double> (beatsPerBar);

    // The master's bar, beat and tick where they make a place; else the frame at the tempo.
    const auto hasPlace = jack.hasBarBeatTick && jack.bar >= 1 && jack.beat >= 1 && std::isfinite (jack.tick);
    // Bars and beats count from 1. In 6/8, bar 2, beat 4, tick 0 is 6 + 3 = 9 beats, or 4.5
    // quarters; a bar lasts 3 quarters, so the last one began at 3 and the bar count is 1.
    const auto beats = static_cast<double> (jack.bar - 1) * jack.beatsPerBar + static_cast<double> (jack.beat - 1)
                       + jack.tick / jack.ticksPerBeat;
    const auto quarterNotes =
        hasPlace ? beats * quartersPerBeat + framesIntoCycle * quartersPerFrame : frame * quartersPerFrame;
    const auto barLength = meterBeats * quartersPerBeat;
    const auto bar = std::isfinite (quarterNotes) ? std::floor (quarterNotes / barLength) : 0.0;

    PositionInfo info;
    info.setIsPlaying (jack.rolling);
    info.setBpm (quartersPerMinute);
    info.setTimeSignature (
        TimeSignature{ juce::roundToInt (meterBeats), juce::roundToInt (jack.hasBarBeatTick ? jack.beatType : 4.0) });
    info.setPpqPosition (std::isfinite (quarterNotes) ? quarterNotes : 0.0);
    info.setPpqPositionOfLastBarStart (bar * barLength);
    info.setBarCount (static_cast<int64_t> (bar));
    info.setTimeInSamples (static_cast<int64_t> (frame));
    info.setTimeInSeconds (frame / rate);
    return info;
}

void StandaloneTransport::setBpm (double newBpm) noexcept
{
    // NaN must be stopped before the limit, as comparisons with it are false and would let it
    // through.
    if (std::isfinite (newBpm))
        requestedBpm.store (juce::jlimit (minBpm, maxBpm, newBpm), relaxed);
}

double StandaloneTransport::getBpm() const noexcept { return requestedBpm.load (relaxed); }

double StandaloneTransport::getPpqPosition() const noexcept { return ppq.load (relaxed); }

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> StandaloneTransport::getPosition() const
{
    if (const auto jack = followedJackPosition())
    {
        // Asked for at frame 0 because jackCourse compares cycle starts; the frames already run
        // are added to its answer below.
        auto info = positionFromJack (*jack, 0.0, requestedBpm.load (relaxed), sampleRate.load (relaxed));
        const auto frameRate = frameRateOf (*jack, sampleRate.load (relaxed));
        const auto frames = static_cast<double> (framesIntoCycle.load (relaxed));
        // At 120 BPM and 48000 Hz, 256 frames into the cycle add 256 * 120 / 60 / 48000, about
        // 0.0107 quarters.
        info.setPpqPosition (jackCourse.quartersAtCycleStart (*jack, info)
                             + frames * *info.getBpm() / secondsPerMinute / frameRate);
        info.setTimeInSamples (*info.getTimeInSamples() + static_cast<int64_t> (frames));
        info.setTimeInSeconds (static_cast<double> (*info.getTimeInSamples()) / frameRate);
        return info;
    }

    const auto quarterNotes = ppq.load (relaxed);
    const auto samples = samplesPlayed.load (relaxed);
    const auto bar = static_cast<int64_t> (std::floor (quarterNotes / beatsPerBar));

    PositionInfo info;
    info.setIsPlaying (playing.load (relaxed));
    // The tempo in force, not the requested one, so that it agrees with the step advance takes
    // after this block.
    info.setBpm (bpm.load (relaxed));
    info.setTimeSignature (TimeSignature{ beatsPerBar, 4 });
    info.setPpqPosition (quarterNotes);
    info.setPpqPositionOfLastBarStart (static_cast<double> (bar * beatsPerBar));
    info.setBarCount (bar);
    info.setTimeInSamples (samples);
    info.setTimeInSeconds (static_cast<double> (samples) / sampleRate.load (relaxed));
    return info;
}

double StandaloneTransport::JackCourse::quartersAtCycleStart (const JackPosition& jack,
                                                              const PositionInfo& reported) noexcept
{
    const auto reportedQuarters = *reported.getPpqPosition();
    const auto reportedQuartersPerFrame = *reported.getBpm() / secondsPerMinute / jack.frameRate;
    // The rounding of a report: one tick of the master's (none for a position counted from frames).
    const auto tick = jack.hasBarBeatTick ? 4.0 / jack.beatType / jack.ticksPerBeat : 0.0;
    constexpr double slack = 1.0e-6;

    // Runs the last position on by the frames JACK has moved. A second call at the same frame adds
    // nothing, so several blocks in one cycle start from the same value.
    const auto predicted = quarters + (jack.frame - frame) * quartersPerFrame;
    // The tempo must match exactly: any change makes the report the new starting point.
    const auto staysOnCourse = onCourse && jack.rolling && reportedQuartersPerFrame == quartersPerFrame
                               && std::abs (reportedQuarters - predicted) <= tick + slack;

    // With ticks of 1/1920 quarter, a prediction of 2.0003 stands against a report of 2.0000 but
    // rises to one of 2.0005, so on course the position does not slip back by a rounding.
    quarters = staysOnCourse ? std::max (predicted, reportedQuarters) : reportedQuarters;
    frame = jack.frame;
    quartersPerFrame = reportedQuartersPerFrame;
    // Numbers that are not finite end the course, so the next report is taken as it stands instead
    // of being compared with them.
    onCourse = jack.rolling && std::isfinite (quarters) && std::isfinite (quartersPerFrame);
    return quarters;
}

//==============================================================================
void StandaloneTransport::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Without a device or a usable rate the last good one stays, 44100 at first; advance divides
    // by it.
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
    // Whether this callback runs before or after the cycle's blocks, the next cycle's count starts
    // from zero.
    framesIntoCycle.store (0, relaxed);

    // JUCE passes null for channels that are not active.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);
}

void StandaloneTransport::blockProcessed (int numSamples) noexcept
{
    framesIntoCycle.store (framesIntoCycle.load (relaxed) + numSamples, relaxed);
    // Runs while JACK is followed too, so the own position and tempo keep up with their requests.
    advance (numSamples);
}

// Position and request are kept: if the transport was playing, the next start goes on from the
// same place.
void StandaloneTransport::audioDeviceStopped() {}

void StandaloneTransport::advance (int numSamples) noexcept
{
    // Both states are needed: the block in which play was asked for still ran stopped, so it adds
    // nothing and the next one starts at exactly 0.
    const auto wasPlaying = playing.load (relaxed);
    const auto nowPlaying = playRequested.load (relaxed);

    // Play starts at bar 1; stop goes back there.
    if (wasPlaying && nowPlaying)
    {
        // Uses the old tempo, which the finished block ran at; 512 frames at 120 BPM and 48000 Hz
        // add about 0.0213 quarters.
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

    // Taken over only after the step above, or the finished block would be counted with the new
    // state and tempo.
    playing.store (nowPlaying, relaxed);
    bpm.store (requestedBpm.load (relaxed), relaxed);
}
} // namespace kavrel
