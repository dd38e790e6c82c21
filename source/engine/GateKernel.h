#pragma once

#include <cmath>

/** The per-sample arithmetic of the step gate, free of JUCE so it can be tested and measured alone. */
namespace kavrel::gate
{
inline constexpr double secondsPerMinute = 60.0;

/** The tempo, in quarter notes a minute, the gate counts a playing host at when it gives none. */
inline constexpr double fallbackBpm = 120.0;

/** Where a block sits on the musical timeline and how the pattern is laid over it. */
struct StepClock
{
    double startBeat = 0.0; // position of the block's first sample, in quarter notes
    double beatsPerSample = 0.0; // > 0
    double stepsPerBeat = 4.0;
    int numSteps = 16; // 2..16
};

/** floor (beat * stepsPerBeat): the number of whole steps since beat 0. */
inline double stepNumberAt (double beat, double stepsPerBeat) noexcept { return std::floor (beat * stepsPerBeat); }

/** The pattern index (0..numSteps-1) of a step number, negative ones wrapped into range. The remainder
    is taken in double precision, where it is exact for any step number, however far out on the
    timeline; a step number that is not finite plays the first step. */
inline int patternIndexOf (double stepNumber, int numSteps) noexcept
{
    const auto index = std::fmod (stepNumber, static_cast<double> (numSteps));

    if (std::isnan (index))
        return 0;

    return static_cast<int> (index < 0.0 ? index + numSteps : index);
}

/** The gain a step's level asks for: depth scales how far a closed step attenuates. */
inline float stepTarget (float level, float depth) noexcept { return 1.0f - (1.0f - level) * depth; }

/** One-pole coefficient for a time constant in milliseconds, in single precision. */
inline float smoothingCoefficient (float timeMs, float sampleRate) noexcept
{
    return std::exp (-1.0f / (timeMs * 0.001f * sampleRate));
}

/** The coefficient of the last block, kept so that a block whose time constant and sample rate
    did not change skips the exponential. */
class CachedCoefficient
{
public:
    float get (float timeMs, float sampleRate) noexcept
    {
        if (timeMs != lastTimeMs || sampleRate != lastSampleRate)
        {
            lastTimeMs = timeMs;
            lastSampleRate = sampleRate;
            value = smoothingCoefficient (timeMs, sampleRate);
        }

        return value;
    }

private:
    float lastTimeMs = -1.0f, lastSampleRate = -1.0f, value = 0.0f;
};

//==============================================================================
namespace detail
{
/** The beat a sample of the block falls on. */
inline double beatOfSample (const StepClock& clock, int sample) noexcept
{
    return clock.startBeat + sample * clock.beatsPerSample;
}

inline double stepNumberOfSample (const StepClock& clock, int sample) noexcept
{
    return stepNumberAt (beatOfSample (clock, sample), clock.stepsPerBeat);
}

/** The first sample after `first` whose step number differs from `stepNumber`, or numSamples.
    The step number never decreases along a block, so the estimate from the step length is
    confirmed with two exact evaluations and, only when rounding fooled it, found by bisection. */
inline int endOfStep (const StepClock& clock, int first, double stepNumber, int numSamples) noexcept
{
    // NaN, from a clock a nonsense sample rate made infinite, counts as one step like any other:
    // were it unequal to itself, a block ending on it would never reach its end.
    const auto isSameStep = [&] (int sample)
    {
        const auto number = stepNumberOfSample (clock, sample);
        return number == stepNumber || (std::isnan (number) && std::isnan (stepNumber));
    };

    // Most blocks lie inside one step; one comparison settles that, and a doubtful rounding falls to the exact test.
    if (beatOfSample (clock, numSamples - 1) * clock.stepsPerBeat < stepNumber + 1.0) [[likely]]
        return numSamples;

    if (isSameStep (numSamples - 1))
        return numSamples;

    const auto estimate =
        std::ceil (((stepNumber + 1.0) / clock.stepsPerBeat - clock.startBeat) / clock.beatsPerSample);

    if (estimate > first && estimate < numSamples) // false for NaN, which goes straight to the search
    {
        const auto guess = static_cast<int> (estimate);

        if (isSameStep (guess - 1) && !isSameStep (guess))
            return guess;
    }

    auto lo = first; // known to be in the step
    auto hi = numSamples - 1; // known to be past it

    while (hi - lo > 1)
    {
        const auto mid = lo + (hi - lo) / 2;
        (isSameStep (mid) ? lo : hi) = mid;
    }

    return hi;
}

template <int numChannels>
inline void multiply (float* const* channels, int begin, int end, float gain) noexcept
{
    for (auto ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = channels[ch];

        for (auto i = begin; i < end; ++i)
            samples[i] *= gain;
    }
}

/** gain = update (gain) sample by sample from `begin`, until an update leaves the gain where it was:
    from there on it stays. Returns the first sample not yet gated. */
template <int numChannels, typename Update>
inline int glide (float* const* channels, int begin, int end, float& gain, const Update& update) noexcept
{
    auto g = gain; // kept apart from the samples it is written into
    auto i = begin;

    while (i < end)
    {
        const auto next = update (g);

        for (auto ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= next;

        ++i;
        const auto settled = next == g;
        g = next;

        if (settled)
            break;
    }

    gain = g;
    return i;
}

/** The one-pole envelope over one step: gain = target + (gain - target) * coefficient per sample.
    The envelope never crosses its target within a step, so the coefficient chosen on the first
    sample holds for the whole run (at the target itself both give the target). */
template <int numChannels>
inline void smoothAndApply (float* const* channels, int begin, int end, float target, float attackCoeff,
                            float releaseCoeff, float& gain) noexcept
{
    const auto coeff = gain < target ? attackCoeff : releaseCoeff;

    // A closed step's update is exactly gain * coeff: the same samples, sooner.
    const auto settled =
        target == 0.0f
            ? glide<numChannels> (channels, begin, end, gain, [coeff] (float g) noexcept { return g * coeff; })
            : glide<numChannels> (channels, begin, end, gain,
                                  [coeff, target] (float g) noexcept { return target + (g - target) * coeff; });

    multiply<numChannels> (channels, settled, end, gain);
}
} // namespace detail

/** Gates up to two channels in place from the levels of the pattern's steps; returns the pattern
    index of the last sample. A gain that is not finite restarts from the first sample's target. */
inline int runGate (float* const* channels, int numChannels, int numSamples, const StepClock& clock,
                    const float* levels, float depth, float attackCoeff, float releaseCoeff, float& gain) noexcept
{
    auto index = 0;

    for (auto first = 0; first < numSamples;)
    {
        const auto stepNumber = detail::stepNumberOfSample (clock, first);
        const auto end = detail::endOfStep (clock, first, stepNumber, numSamples);
        index = patternIndexOf (stepNumber, clock.numSteps);
        const auto target = stepTarget (levels[index], depth);

        if (!std::isfinite (gain))
            gain = target;

        if (numChannels > 1)
            detail::smoothAndApply<2> (channels, first, end, target, attackCoeff, releaseCoeff, gain);
        else
            detail::smoothAndApply<1> (channels, first, end, target, attackCoeff, releaseCoeff, gain);

        first = end;
    }

    return index;
}

/** The open gate of a stopped transport: the gain glides to 1 with the release time constant. */
inline void runOpen (float* const* channels, int numChannels, int numSamples, float releaseCoeff, float& gain) noexcept
{
    if (!std::isfinite (gain))
        gain = 1.0f;

    if (numChannels >= 2)
        detail::smoothAndApply<2> (channels, 0, numSamples, 1.0f, releaseCoeff, releaseCoeff, gain);
    else
        detail::smoothAndApply<1> (channels, 0, numSamples, 1.0f, releaseCoeff, releaseCoeff, gain);
}
} // namespace kavrel::gate
